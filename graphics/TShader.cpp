#include "graphics/TShader.h"

#include "core/files/FileSystem.h"
#include "core/memory/Memory.h"
#include "core/system/OperatingSystem.h"
#include "core/system/Print.h"
#include "core/streams/TFileInputStream.h"
#include "core/streams/TInputStream.h"
#include "graphics/ShaderSource.h"
#include "platform/TWindow.h"

#include <GL/glew.h>

#include <cstring>

namespace {

// Every living shader, newest first, for reloadChanged.
TShader* g_shaderList = nullptr;
// The program last made current through a shader, so that binding it again costs nothing, and the GL
// context it was made current in: a new context starts with no program current, and its programs may
// get the names of the old one's.
unsigned int g_currentProgram = 0;
unsigned int g_currentProgramContext = 0;

// The number the first source carries in "#line"; source i (counting "<generated>" as 0) is 22220 + i.
constexpr int firstSourceNumber = 22220;
constexpr int logSize = 1000;

bool isNameEnd(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\0';
}

// The first "#define NAME" line whose name is NAME itself (not a longer name that begins with it)
// becomes "#define NAME VALUE", up to its line end.
TString applyDefine(const TString& text, const TString& name, const TString& value)
{
    const TString key = "#define " + name;
    const int keyLength = key.length();
    const char* chars = text.c_str();
    int at = text.find(key, 0, true);
    while (at != -1 && !isNameEnd(chars[at + keyLength]))
        at = text.find(key, at + keyLength, true);
    if (at == -1)
        return text;
    const int lineEnd = text.find("\n", at, true);
    if (lineEnd == -1)
        return text;
    return text.substr(0, at) + key + " " + value + text.substr(lineEnd);
}

// The whole file as text; false when it cannot be read.
bool readTextFile(const TString& path, TString& text)
{
    TFileInputStream in(path.c_str());
    const int32_t size = in.size();
    if (!in.isOpen() || size < 0)
        return false;
    char* buffer = static_cast<char*>(memAlloc(uint64_t(size) + 1));
    if (!buffer)
        return false;
    const bool read = in.read(buffer, uint64_t(size));
    buffer[size] = '\0';
    if (read)
        text = TString(buffer);
    memFree(buffer);
    return read;
}

// The first word of a "path defines" entry, and the defines after its blank.
TString entryPath(const TString& entry)
{
    return entry.token(0);
}

TString entryDefines(const TString& entry)
{
    const int blank = entry.find(" ", 0, true);
    return blank == -1 ? TString() : entry.substr(blank + 1);
}

TString readLog(unsigned int object, bool isProgram)
{
    char log[logSize + 1] = {};
    GLsizei length = 0;
    if (isProgram)
        glGetProgramInfoLog(object, logSize, &length, log);
    else
        glGetShaderInfoLog(object, logSize, &length, log);
    return TString(log);
}

// Creates and compiles one stage; 0 when it does not compile, with its log in log.
unsigned int compileStage(GLenum stage, const TString& text, TString& log)
{
    const unsigned int shader = glCreateShader(stage);
    const char* source = text.c_str();
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    GLint compiled = GL_FALSE;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &compiled);
    if (compiled == GL_TRUE)
        return shader;
    log = readLog(shader, false);
    glDeleteShader(shader);
    return 0;
}

} // namespace

TShader::TShader()
{
    mNext = g_shaderList;
    g_shaderList = this;
}

TShader::~TShader()
{
    release();
    for (TShader** link = &g_shaderList; *link; link = &(*link)->mNext) {
        if (*link == this) {
            *link = mNext;
            break;
        }
    }
}

void TShader::release()
{
    if (mProgram) {
        if (mVertexShader)
            glDetachShader(mProgram, mVertexShader);
        if (mFragmentShader)
            glDetachShader(mProgram, mFragmentShader);
    }
    deleteObjects();
    mAttributes.clear();
    mUniforms.clear();
    mVertexText = "";
    mFragmentText = "";
    mStandard = TShaderStandardLocations();
}

void TShader::clear()
{
    release();
    mReloadList.clear();
    mFileKey = "";
    mLoadTime = 0;
}

void TShader::deleteObjects()
{
    if (mVertexShader)
        glDeleteShader(mVertexShader);
    if (mFragmentShader)
        glDeleteShader(mFragmentShader);
    if (mProgram)
        glDeleteProgram(mProgram);
    mVertexShader = 0;
    mFragmentShader = 0;
    mProgram = 0;
}

void TShader::addSource(const TString& name, const char* text, const TString& defines)
{
    TString source(text);
    const int wordCount = defines.tokenCount();
    for (int i = 0; i < wordCount; i++) {
        const TString word = defines.token(i);
        const int equals = word.find("=", 0, true);
        if (equals != -1)
            source = applyDefine(source, word.substr(0, equals), word.substr(equals + 1));
    }

    const TString vertex = source.replace("#ifdef VERTEX", "#if 1", true)
                               .replace("#ifdef FRAGMENT", "#if 0", true)
                               .replace("varying ", "out ", true)
                               .replace("attribute ", "in ", true);
    const TString fragment = source.replace("#ifdef VERTEX", "#if 0", true)
                                 .replace("#ifdef FRAGMENT", "#if 1", true)
                                 .replace("varying ", "in ", true)
                                 .replace("gl_FragColor", "glFragColor", true);

    mSourceNames.append(defines.length() > 0 ? name + "(" + defines + ")" : name);
    const TString line = TString("#line 1 ") + (firstSourceNumber + mSourceNames.count()) + "\n";
    mVertexText += line + vertex;
    mFragmentText += line + fragment;
}

bool TShader::addSourceFile(const TString& path, const TString& defines)
{
    mReloadList.append(path + " " + defines);
    TString text;
    if (!readTextFile(path, text))
        return false;
    addSource(path, text.c_str(), defines);
    return true;
}

void TShader::addSourceFromStream(const TString& name, TInputStream& in, int size, const TString& defines)
{
    const int count = size > 0 ? size : 0;
    char* buffer = static_cast<char*>(memAlloc(uint64_t(count) + 1));
    if (!buffer)
        return;
    std::memset(buffer, 0, size_t(count) + 1);
    in.readData(buffer, uint64_t(count));  // a short stream leaves zeros, which end the text
    addSource(name, buffer, defines);
    memFree(buffer);
}

TString TShader::stageText(const TString& body, bool fragment)
{
    // GLSL allows "#extension" only before the first declaration, and the includes' declarations come
    // before a main file's own "#extension" line; so every such line moves up behind "#version", and an
    // empty line takes its place, so that the "#line" numbering of the rest stays true. A line moved out
    // of an "#if" applies whatever the condition: sources ask for optional extensions with "enable",
    // which a driver without the extension only warns about.
    TString extensions;
    TString rest;
    int start = 0;
    const int length = body.length();
    while (start < length) {
        int end = body.find("\n", start, true);
        end = end == -1 ? length : end + 1;
        TString line = body.substr(start, end);
        TString directive = line;
        directive.trim();
        if (directive.startsWith("#extension", true)) {
            extensions += directive + "\n";
            rest += "\n";
        } else {
            rest += line;
        }
        start = end;
    }
    TString text = "#version 330\n" + extensions;
    if (fragment && !body.contains("layout(location=0) out", true))
        text += "layout(location=0) out vec4 glFragColor;\n";
    return text + rest;
}

bool TShader::compile()
{
    mSourceNames.insert(0, "<generated>");
    mVertexText = stageText(mVertexText, false);
    mFragmentText = stageText(mFragmentText, true);
    const TString& lastName = mSourceNames[mSourceNames.count() - 1];

    TString log;
    mVertexShader = compileStage(GL_VERTEX_SHADER, mVertexText, log);
    if (!mVertexShader) {
        printText("Failed to compile vertex shader: " + lastName + "\n");
        printText(translateLog(log.c_str()) + "\n");
        deleteObjects();
        return false;
    }
    mFragmentShader = compileStage(GL_FRAGMENT_SHADER, mFragmentText, log);
    if (!mFragmentShader) {
        printText("Failed to compile fragment shader " + lastName + "\n");
        printText(translateLog(log.c_str()) + "\n");
        deleteObjects();
        return false;
    }

    mProgram = glCreateProgram();
    glAttachShader(mProgram, mVertexShader);
    glAttachShader(mProgram, mFragmentShader);
    glLinkProgram(mProgram);
    // A program that fails to link draws nothing, or whatever the driver makes of it: it is not kept.
    GLint linked = GL_FALSE;
    glGetProgramiv(mProgram, GL_LINK_STATUS, &linked);
    if (linked != GL_TRUE) {
        printText("Failed to link shader program " + lastName + "\n");
        printText(translateLog(readLog(mProgram, true).c_str()) + "\n");
        deleteObjects();
        return false;
    }
    collectLocations();
    return true;
}

bool TShader::loadFromText(const TString& name, const char* text, const TString& defines)
{
    addSource(name, text, defines);
    return compile();
}

bool TShader::loadFromStream(const TString& name, TInputStream& in, int size, const TString& defines)
{
    addSourceFromStream(name, in, size, defines);
    return compile();
}

bool TShader::loadFile(const TString& path, const TString& defines)
{
    mFileKey = path + " " + defines;
    mLoadTime = getCurrentTime();
    TString text;
    if (!readTextFile(path, text)) {
        printText("Cannot find shader file " + path + "\n");
        return false;
    }
    addSource(path, text.c_str(), defines);
    return compile();
}

void TShader::loadUnlit(int dimensions, bool texture, bool vertexColor, bool uniformColor)
{
    TString defines;
    if (dimensions == 3)
        defines += "DIM3=1 ";
    if (texture)
        defines += "TEXTURE=1 ";
    if (vertexColor)
        defines += "VCOLOR=1 ";
    if (uniformColor)
        defines += "UCOLOR=1 ";
    loadBuiltIn("TShader::loadUnlit", "shaders/unlit.glsl", "", defines);
}

void TShader::loadLit(bool texture, bool vertexColor, bool uniformColor, bool vertexLighting)
{
    TString defines;
    if (texture)
        defines += "TEXTURE=1 ";
    if (vertexColor)
        defines += "VCOLOR=1 ";
    if (uniformColor)
        defines += "UCOLOR=1 ";
    if (vertexLighting)
        defines += "VERTEX_LIGHTING=1 ";
    loadBuiltIn("TShader::loadLit", "shaders/lit.glsl", "", defines);
}

void TShader::loadPost(const char* body)
{
    loadBuiltIn("TShader::loadPost", "shaders/fullscreen.glsl", TString(body) + "\n}\n#endif \n", "");
}

bool TShader::loadBuiltIn(const TString& name, const TString& path, const TString& tail, const TString& defines)
{
    TString text;
    if (!readShaderSource(path, text))
        return false;
    addSource(name, (text + tail).c_str(), defines);
    return compile();
}

void TShader::bind()
{
    const unsigned int context = TWindow::getContextSerial();
    if (context != g_currentProgramContext) {
        g_currentProgramContext = context;
        g_currentProgram = 0;
    }
    if (mProgram == g_currentProgram)
        return;
    glUseProgram(mProgram);
    g_currentProgram = mProgram;
}

void TShader::unbind()
{
    glUseProgram(0);
    g_currentProgram = 0;
    g_currentProgramContext = TWindow::getContextSerial();
}

int TShader::getAttributeLocation(const char* name) const
{
    for (const TShaderLocation& attribute : mAttributes) {
        if (attribute.name == name)
            return attribute.location;
    }
    return -1;
}

bool TShader::isOutOfDate() const
{
    if (mFileKey.length() == 0)
        return false;
    for (const TString& entry : mReloadList) {
        if (int64_t(fileModificationTime(entryPath(entry))) > mLoadTime)
            return true;
    }
    return int64_t(fileModificationTime(entryPath(mFileKey))) > mLoadTime;
}

void TShader::reload()
{
    if (mFileKey.length() == 0)
        return;
    release();
    for (const TString& entry : mReloadList) {
        TString text;
        if (readTextFile(entryPath(entry), text))
            addSource(entryPath(entry), text.c_str(), entryDefines(entry));
    }
    TString text;
    if (readTextFile(entryPath(mFileKey), text)) {
        addSource(entryPath(mFileKey), text.c_str(), entryDefines(mFileKey));
        compile();
    }
    mLoadTime = getCurrentTime();
}

void TShader::reloadChanged()
{
    for (TShader* shader = g_shaderList; shader; shader = shader->mNext) {
        if (shader->isOutOfDate()) {
            glFinish();
            shader->reload();
        }
    }
}

TString TShader::translateLog(const char* log) const
{
    TString text(log);
    // Later numbers first would not matter: all are five digits, none the start of another.
    for (int i = 0; i < mSourceNames.count(); i++)
        text = text.replace((TString() + (firstSourceNumber + i)).c_str(), mSourceNames[i].c_str(), true);
    return text;
}

void TShader::collectLocations()
{
    char name[256];
    GLint count = 0;
    glGetProgramiv(mProgram, GL_ACTIVE_ATTRIBUTES, &count);
    for (GLint i = 0; i < count; i++) {
        GLsizei length = 0;
        GLint size = 0;
        GLenum type = 0;
        glGetActiveAttrib(mProgram, GLuint(i), sizeof name, &length, &size, &type, name);
        mAttributes.append(TShaderLocation{name, glGetAttribLocation(mProgram, name)});
    }
    count = 0;
    glGetProgramiv(mProgram, GL_ACTIVE_UNIFORMS, &count);
    for (GLint i = 0; i < count; i++) {
        GLsizei length = 0;
        GLint size = 0;
        GLenum type = 0;
        glGetActiveUniform(mProgram, GLuint(i), sizeof name, &length, &size, &type, name);
        const int location = glGetUniformLocation(mProgram, name);
        // An array is reported as its first element; it is looked up under its bare name.
        TString bare(name);
        if (bare.endsWith("[0]", true))
            bare = bare.substr(0, bare.length() - 3);
        mUniforms.append(TShaderLocation{bare, location});
    }
    mStandard.uModelMatrix = glGetUniformLocation(mProgram, "uModelMatrix");
    mStandard.uViewMatrix = glGetUniformLocation(mProgram, "uViewMatrix");
    mStandard.uProjectionMatrix = glGetUniformLocation(mProgram, "uProjectionMatrix");
    mStandard.uVpMatrix = glGetUniformLocation(mProgram, "uVpMatrix");
    mStandard.uMvpMatrix = glGetUniformLocation(mProgram, "uMvpMatrix");
    mStandard.uPixelSize = glGetUniformLocation(mProgram, "uPixelSize");
}
