// graphics/GlFeatures.h
// The OpenGL features beyond the 3.3 core profile that the system uses when the driver offers them,
// found once from the context's extension list and limits. Without them the 3.3 path runs: plain texture binding
// and mutable texture storage.
// Threads: main thread, with the GL context current.
#pragma once

struct GlFeatures
{
    // Immutable texture storage (GL_ARB_texture_storage): glTexStorage2D and glTexStorage3D.
    bool textureStorage = false;
    // Bindless textures: GL_ARB_bindless_texture together with GL_NV_vertex_attrib_integer_64bit, the
    // pair the voxel volumes' shaders need.
    bool bindlessTextures = false;
    // Conservative depth (GL_ARB_conservative_depth): a fragment program may promise to write no depth
    // nearer than its triangle's, so that the depth test can run before it.
    bool conservativeDepth = false;
    // The largest side of a 2D texture (GL_MAX_TEXTURE_SIZE); 0 when the context gives none.
    int maxTextureSize = 0;

    // Reads the extension list of the current context.
    static GlFeatures probe();
};

// True when the current context lists the extension of exactly that name.
bool hasGlExtension(const char* name);
