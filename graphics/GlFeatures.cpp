/*
 * Asks the current GL context what it offers: probe looks up each extension name through
 * hasGlExtension, which walks the context's list again on every call, and then reads the texture
 * size limit.
 */
#include "graphics/GlFeatures.h"

#include <GL/glew.h>

#include <cstring>

bool hasGlExtension(const char* name)
{
    // A core context lists its extensions one by one; the single string of older contexts is gone.
    GLint count = 0;
    // If the query fails, count keeps its 0, the loop is skipped and the answer is false.
    glGetIntegerv(GL_NUM_EXTENSIONS, &count);
    for (GLint i = 0; i < count; i++) {
        const GLubyte* extension = glGetStringi(GL_EXTENSIONS, GLuint(i));
        if (extension && std::strcmp(reinterpret_cast<const char*>(extension), name) == 0)
            return true;
    }
    return false;
}

GlFeatures GlFeatures::probe()
{
    GlFeatures features;
    features.textureStorage = hasGlExtension("GL_ARB_texture_storage");
    features.bindlessTextures =
        hasGlExtension("GL_ARB_bindless_texture") && hasGlExtension("GL_NV_vertex_attrib_integer_64bit");
    features.conservativeDepth = hasGlExtension("GL_ARB_conservative_depth");
    GLint maxSize = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
    // A failed query or a negative answer both end as 0.
    features.maxTextureSize = maxSize > 0 ? int(maxSize) : 0;
    return features;
}
