#include "game/GlDrawCount.h"

#include <GL/glew.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <type_traits>

namespace {

std::atomic<int64_t> drawsMade{0};
std::atomic<int64_t> verticesDrawn{0};

// What a draw of these arguments asks the driver for: its vertices (or indices), times its instances. A
// multi-draw's arrays and an indirect draw's buffer are not read: they count as draws alone.
void count(int64_t vertices)
{
    drawsMade.fetch_add(1, std::memory_order_relaxed);
    verticesDrawn.fetch_add(vertices, std::memory_order_relaxed);
}

// One of GLEW's draw pointers: its driver function kept, a counting one in its place. vertices gives what
// a draw of these arguments asks for (null: the draw counts alone).
template <auto* Slot, auto vertices = nullptr>
struct CountedDraw
{
    using Pointer = std::remove_reference_t<decltype(*Slot)>;
    static inline Pointer driver = nullptr;

    template <typename... Args>
    static void GLAPIENTRY counted(Args... args)
    {
        if constexpr (std::is_same_v<decltype(vertices), std::nullptr_t>)
            count(0);
        else
            count(vertices(args...));
        driver(args...);
    }
    // After a glewInit: the slot holds the new context's driver function (or null when it has none).
    static void install()
    {
        const Pointer counting = &counted;
        if (*Slot == counting || *Slot == nullptr)
            return;
        driver = *Slot;
        *Slot = counting;
    }
};

// What the draws of a 3.3 context ask for, by their arguments.
int64_t rangeVertices(GLenum, GLuint, GLuint, GLsizei count, GLenum, const void*)
{
    return count;
}
int64_t arraysInstancedVertices(GLenum, GLint, GLsizei count, GLsizei instances)
{
    return int64_t(count) * instances;
}
int64_t elementsInstancedVertices(GLenum, GLsizei count, GLenum, const void*, GLsizei instances)
{
    return int64_t(count) * instances;
}
int64_t baseVertexVertices(GLenum, GLsizei count, GLenum, const void*, GLint)
{
    return count;
}
int64_t rangeBaseVertexVertices(GLenum, GLuint, GLuint, GLsizei count, GLenum, const void*, GLint)
{
    return count;
}
int64_t instancedBaseVertexVertices(GLenum, GLsizei count, GLenum, const void*, GLsizei instances, GLint)
{
    return int64_t(count) * instances;
}

template <typename... Draws>
void installAll()
{
    (Draws::install(), ...);
}

} // namespace

int64_t glDrawsMade()
{
    return drawsMade.load(std::memory_order_relaxed);
}

int64_t glVerticesDrawn()
{
    return verticesDrawn.load(std::memory_order_relaxed);
}

// The link gives the program's own calls of these to the __wrap_ functions (tests/CMakeLists.txt).
extern "C" {
void __real_glDrawArrays(GLenum mode, GLint first, GLsizei count);
void __real_glDrawElements(GLenum mode, GLsizei count, GLenum type, const void* indices);
GLenum __real_glewInit();

void __wrap_glDrawArrays(GLenum mode, GLint first, GLsizei count)
{
    ::count(count);
    __real_glDrawArrays(mode, first, count);
}

void __wrap_glDrawElements(GLenum mode, GLsizei count, GLenum type, const void* indices)
{
    ::count(count);
    __real_glDrawElements(mode, count, type, indices);
}

GLenum __wrap_glewInit()
{
    const GLenum result = __real_glewInit();
    // Every draw entry point of GL 1.2 to 4.6 and of the extensions that add draws to a 3.3 context; those
    // a 3.3 context has count their vertices as well.
    installAll<
        CountedDraw<&__glewDrawRangeElements, &rangeVertices>,
        CountedDraw<&__glewDrawArraysInstanced, &arraysInstancedVertices>,
        CountedDraw<&__glewDrawElementsInstanced, &elementsInstancedVertices>,
        CountedDraw<&__glewDrawElementsBaseVertex, &baseVertexVertices>,
        CountedDraw<&__glewDrawRangeElementsBaseVertex, &rangeBaseVertexVertices>,
        CountedDraw<&__glewDrawElementsInstancedBaseVertex, &instancedBaseVertexVertices>,
        CountedDraw<&__glewMultiDrawArrays>, CountedDraw<&__glewMultiDrawElements>,
        CountedDraw<&__glewMultiDrawElementsBaseVertex>, CountedDraw<&__glewDrawArraysIndirect>,
        CountedDraw<&__glewDrawElementsIndirect>, CountedDraw<&__glewMultiDrawArraysIndirect>,
        CountedDraw<&__glewMultiDrawElementsIndirect>, CountedDraw<&__glewDrawArraysInstancedBaseInstance>,
        CountedDraw<&__glewDrawElementsInstancedBaseInstance>,
        CountedDraw<&__glewDrawElementsInstancedBaseVertexBaseInstance>, CountedDraw<&__glewDrawTransformFeedback>,
        CountedDraw<&__glewDrawTransformFeedbackStream>, CountedDraw<&__glewDrawTransformFeedbackInstanced>,
        CountedDraw<&__glewDrawTransformFeedbackStreamInstanced>, CountedDraw<&__glewDrawArraysInstancedARB>,
        CountedDraw<&__glewDrawElementsInstancedARB>, CountedDraw<&__glewDrawArraysInstancedEXT>,
        CountedDraw<&__glewDrawElementsInstancedEXT>, CountedDraw<&__glewMultiDrawArraysIndirectCount>,
        CountedDraw<&__glewMultiDrawElementsIndirectCount>, CountedDraw<&__glewMultiDrawArraysIndirectCountARB>,
        CountedDraw<&__glewMultiDrawElementsIndirectCountARB>, CountedDraw<&__glewMultiDrawArraysEXT>,
        CountedDraw<&__glewMultiDrawElementsEXT>, CountedDraw<&__glewDrawRangeElementsEXT>>();
    return result;
}

// A draw function looked up by its name would be called past both counts: the program's own lookups of a
// draw end the test program with a line. (GLEW's and SDL's lookups are their libraries' own, not wrapped.)
using GlFunction = void (*)();
void* __real_SDL_GL_GetProcAddress(const char* name);
GlFunction __real_glXGetProcAddress(const unsigned char* name);
GlFunction __real_glXGetProcAddressARB(const unsigned char* name);

static void refuseDrawLookup(const char* name)
{
    if (name && (std::strncmp(name, "glDraw", 6) == 0 || std::strncmp(name, "glMultiDraw", 11) == 0) &&
        std::strncmp(name, "glDrawBuffer", 12) != 0) {
        std::fprintf(stderr, "GlDrawCount: %s looked up by name, past the count of draws\n", name);
        std::abort();
    }
}

void* __wrap_SDL_GL_GetProcAddress(const char* name)
{
    refuseDrawLookup(name);
    return __real_SDL_GL_GetProcAddress(name);
}

GlFunction __wrap_glXGetProcAddress(const unsigned char* name)
{
    refuseDrawLookup(reinterpret_cast<const char*>(name));
    return __real_glXGetProcAddress(name);
}

GlFunction __wrap_glXGetProcAddressARB(const unsigned char* name)
{
    refuseDrawLookup(reinterpret_cast<const char*>(name));
    return __real_glXGetProcAddressARB(name);
}
}
