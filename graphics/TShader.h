// graphics/TShader.h
// One GLSL program built from one or more source texts. Each text carries both stages in "#ifdef VERTEX"
// and "#ifdef FRAGMENT" sections and is written with "attribute", "varying" and "gl_FragColor"; the
// shader rewrites it into a vertex and a fragment text for "#version 330", switches existing "#define"
// lines on request, numbers the sources with "#line" so that compiler messages name the file, compiles,
// links, and keeps tables of the program's attribute and uniform locations by name. The renderer loads
// its programs through loadShaderSource (graphics/ShaderSource.h); the editor, the interface and the text
// drawing use the built-in programs. Every shader alive is on one list, for hot reload.
// Cost: lookups by name (and the setters by name) are linear over short tables; draws use the six cached
// standard locations.
// Threads: main thread only, with the GL context current.
#pragma once
#include "core/containers/TArray.h"
#include "core/text/TString.h"

#include <cstdint>

class TInputStream;
struct TColor;
struct TMat3;
struct TMat4;
struct TVec2;
struct TVec3;
struct TVec4;

struct TShaderLocation
{
    TString name;
    int32_t location;
};

// The locations of the uniforms every draw may set; -1 when the program does not use one.
struct TShaderStandardLocations
{
    int uViewMatrix = -1;
    int uProjectionMatrix = -1;
    int uModelMatrix = -1;
    int uVpMatrix = -1;
    int uMvpMatrix = -1;
    int uPixelSize = -1;
};

class TShader
{
public:
    // No GL objects yet; joins the list of living shaders.
    TShader();
    // Releases the GL objects and leaves the list.
    ~TShader();
    TShader(const TShader&) = delete;
    TShader& operator=(const TShader&) = delete;

    // Deletes the program and its shaders, empties the location tables and both texts. The source names,
    // the reload list, the file key and the load time stay, so that reload can build the program again.
    void release();
    // release, then forgets the reload list, the file key and the load time.
    void clear();

    // Adds a source: each "NAME=VALUE" word of defines rewrites the first "#define NAME" line of the text
    // (NAME as a whole word) to "#define NAME VALUE" (defines never add lines); then the text goes into
    // both stages behind a "#line 1 <22220 + source number>" line, its sections switched on or off and
    // its keywords rewritten for each stage. The name is recorded as name, or name(defines).
    void addSource(const TString& name, const char* text, const TString& defines);
    // Adds a file under its path and remembers it for hot reload. False, with no message, when it cannot
    // be read (an include the caller may do without).
    bool addSourceFile(const TString& path, const TString& defines);
    // Adds size bytes of in under name.
    void addSourceFromStream(const TString& name, TInputStream& in, int size, const TString& defines);
    // Compiles both stages and links them. On failure: the stage's or the link's message naming the last
    // source, the driver's log with source numbers turned into names, false, and no program or shaders
    // left. On success the location tables are filled.
    bool compile();
    // addSource, then compile.
    bool loadFromText(const TString& name, const char* text, const TString& defines);
    // addSourceFromStream, then compile.
    bool loadFromStream(const TString& name, TInputStream& in, int size, const TString& defines);
    // Remembers the file for hot reload, adds it and compiles. Prints "Cannot find shader file" and
    // answers false when it cannot be read.
    bool loadFile(const TString& path, const TString& defines);

    // The built-in programs, under the names "TShader::loadUnlit", "TShader::loadLit" and
    // "TShader::loadPost", from "shaders/unlit.glsl", "shaders/lit.glsl" and "shaders/fullscreen.glsl" on disk
    // or else built in (graphics/ShaderSource.h); whether the program compiled shows in getProgram.
    // Unlit: uMvpMatrix; aPosition (vec3 when dimensions is 3, else vec2); with texture aTexCoord and
    // uTexture; with vertexColor aColor; with uniformColor uColor. White, times what is switched on.
    void loadUnlit(int dimensions, bool texture, bool vertexColor, bool uniformColor);
    // Lit: uMvpMatrix, uModelMatrix, uLightDir; aPosition, aNormal; colour from aColor and uColor as
    // switched on, lit as light = 0.5 + 0.5 * clamp(-dot(normal, uLightDir), 0, 1), rgb * light + light^100,
    // per vertex with vertexLighting, else per fragment on the normalised normal.
    void loadLit(bool texture, bool vertexColor, bool uniformColor, bool vertexLighting);
    // Post: a full-screen pass over uTexture (with uPixelSize, vTexCoord, aPosition and aTexCoord in
    // clip space); body is the inside of the fragment stage's main function.
    void loadPost(const char* body);

    // Makes the program current unless it already is through a shader in the same GL context.
    void bind();
    static void unbind();

    // Exact names; -1 when absent. A uniform array is found under its bare name.
    int getAttributeLocation(const char* name) const;
    int getUniformLocation(const char* name) const;

    // Single values: nothing for location -1; the program is made current first and stays current.
    void setUniformInt(int location, int value);
    void setUniformUint(int location, unsigned int value);
    void setUniformFloat(int location, float value);
    void setUniformVec2(int location, const TVec2& value);
    void setUniformVec3(int location, const TVec3& value);
    void setUniformVec4(int location, const TVec4& value);
    void setUniformColor(int location, const TColor& value);
    void setUniformMat3(int location, const TMat3& value);
    void setUniformMat4(int location, const TMat4& value);
    // Arrays: the caller passes a valid location with the program current.
    void setUniformFloatArray(int location, const float* values, int count);
    void setUniformVec4Array(int location, const TVec4* values, int count);
    void setUniformMat4Array(int location, const TMat4* values, int count);
    // The same by uniform name, looked up in the table filled at compile (an array under its bare name). A
    // name the program does not use sets nothing, as GL does for location -1; so do the arrays by name,
    // which also make the program current first.
    void setUniformInt(const char* name, int value);
    void setUniformUint(const char* name, unsigned int value);
    void setUniformFloat(const char* name, float value);
    void setUniformVec2(const char* name, const TVec2& value);
    void setUniformVec3(const char* name, const TVec3& value);
    void setUniformVec4(const char* name, const TVec4& value);
    void setUniformColor(const char* name, const TColor& value);
    void setUniformMat3(const char* name, const TMat3& value);
    void setUniformMat4(const char* name, const TMat4& value);
    void setUniformVec4Array(const char* name, const TVec4* values, int count);
    void setUniformMat4Array(const char* name, const TMat4* values, int count);

    // True when a file the program was loaded from (loadFile and addSourceFile) changed after the load.
    bool isOutOfDate() const;
    // Builds the program again from its files with the defines each was added with (missing includes are
    // skipped); nothing for a shader not loaded with loadFile.
    void reload();
    // Reloads every living shader that is out of date.
    static void reloadChanged();

    unsigned int getProgram() const { return mProgram; }
    unsigned int getVertexShader() const { return mVertexShader; }
    unsigned int getFragmentShader() const { return mFragmentShader; }
    const TShaderStandardLocations& getStandardLocations() const { return mStandard; }
    const TArray<TShaderLocation, 8>& getAttributes() const { return mAttributes; }
    const TArray<TShaderLocation, 8>& getUniforms() const { return mUniforms; }
    // The stage texts as assembled (with their "#version" lines once compiled).
    const TString& getVertexText() const { return mVertexText; }
    const TString& getFragmentText() const { return mFragmentText; }
    // Source names in the order added; "<generated>" goes first at each compile, so that source number
    // 22220 + i names entry i.
    const TArray<TString, 4>& getSourceNames() const { return mSourceNames; }

    // Adds the text of path (disk, else built in) followed by tail under name and compiles. False, with
    // the reason printed, when the text cannot be had or does not compile. TTextRenderer's program is one.
    bool loadBuiltIn(const TString& name, const TString& path, const TString& tail, const TString& defines);

    // A stage's whole text from its assembled sources: "#version 330", then every "#extension" line of
    // the sources (each left as an empty line where it stood), then for the fragment stage the output
    // glFragColor unless the text declares "layout(location=0) out" itself, then the sources.
    static TString stageText(const TString& body, bool fragment);

private:
    // Every source number in the log replaced by its source's name.
    TString translateLog(const char* log) const;
    void collectLocations();
    // Deletes what a failed build made and zeroes the names, so that release never deletes them again.
    void deleteObjects();

    unsigned int mVertexShader = 0;
    unsigned int mFragmentShader = 0;
    unsigned int mProgram = 0;
    TArray<TString> mReloadList;  // "path defines" of each file added with addSourceFile
    TString mFileKey;             // "path defines" of the loadFile file; empty otherwise
    int64_t mLoadTime = 0;        // calendar seconds of the last loadFile or reload
    TArray<TShaderLocation, 8> mAttributes;
    TArray<TShaderLocation, 8> mUniforms;
    TArray<TString, 4> mSourceNames;
    TString mVertexText;
    TString mFragmentText;
    TShaderStandardLocations mStandard;
    TShader* mNext = nullptr;  // the list of living shaders
};
