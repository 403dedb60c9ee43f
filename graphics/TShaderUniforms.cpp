// The uniform table's lookup and the typed setters, by location and by name.
#include "graphics/TShader.h"

#include "core/math/TColor.h"
#include "core/math/TMat3.h"
#include "core/math/TMat4.h"
#include "core/math/TVec2.h"
#include "core/math/TVec3.h"
#include "core/math/TVec4.h"

#include <GL/glew.h>

// Walks the table from the front and answers with the first equal name. The -1 for a missing name
// can go straight into the single-value setters by location, which take it as "do nothing".
int TShader::getUniformLocation(const char* name) const
{
    for (const TShaderLocation& uniform : mUniforms) {
        if (uniform.name == name)
            return uniform.location;
    }
    return -1;
}

void TShader::setUniformInt(int location, int value)
{
    // Tested before bind, so setting a uniform the program lacks does not change which program is
    // current.
    if (location == -1)
        return;
    // glUniform calls write to whichever program is current and take no program argument. Without
    // this bind the value would land in another shader's uniform at the same location.
    bind();
    glUniform1i(location, value);
}

void TShader::setUniformUint(int location, unsigned int value)
{
    if (location == -1)
        return;
    bind();
    // GL keeps signed and unsigned uniforms apart: a uint uniform refuses glUniform1i with an
    // error, hence a setter of its own.
    glUniform1ui(location, value);
}

void TShader::setUniformFloat(int location, float value)
{
    if (location == -1)
        return;
    bind();
    glUniform1f(location, value);
}

void TShader::setUniformVec2(int location, const TVec2& value)
{
    if (location == -1)
        return;
    bind();
    // GL reads two floats starting at x, so y must follow x directly in TVec2. The vec3 and vec4
    // setters depend on their types in the same way.
    glUniform2fv(location, 1, &value.x);
}

void TShader::setUniformVec3(int location, const TVec3& value)
{
    if (location == -1)
        return;
    bind();
    glUniform3fv(location, 1, &value.x);
}

void TShader::setUniformVec4(int location, const TVec4& value)
{
    if (location == -1)
        return;
    bind();
    glUniform4fv(location, 1, &value.x);
}

void TShader::setUniformColor(int location, const TColor& value)
{
    if (location == -1)
        return;
    bind();
    // Copied member by member, so the order red, green, blue, alpha holds however TColor lays out
    // its fields.
    const float rgba[4] = {value.r, value.g, value.b, value.a};
    glUniform4fv(location, 1, rgba);
}

void TShader::setUniformMat3(int location, const TMat3& value)
{
    if (location == -1)
        return;
    bind();
    // GL_FALSE means no transposing: GL takes m column by column, so m[0] to m[2] are the first
    // column.
    glUniformMatrix3fv(location, 1, GL_FALSE, value.m);
}

void TShader::setUniformMat4(int location, const TMat4& value)
{
    if (location == -1)
        return;
    bind();
    glUniformMatrix4fv(location, 1, GL_FALSE, value.m);
}

void TShader::setUniformFloatArray(int location, const float* values, int count)
{
    // Neither tests the location nor binds, so with another program current the values would go to
    // that program.
    glUniform1fv(location, count, values);
}

void TShader::setUniformVec4Array(int location, const TVec4* values, int count)
{
    // GL steps through the array by four floats per element, so padding in TVec4 would shift every
    // vector after the first. The count is in vectors: 2 reads 8 floats.
    static_assert(sizeof(TVec4) == 4 * sizeof(float), "vectors are handed to GL as packed floats");
    glUniform4fv(location, count, &values->x);
}

void TShader::setUniformMat4Array(int location, const TMat4* values, int count)
{
    static_assert(sizeof(TMat4) == 16 * sizeof(float), "matrices are handed to GL as packed floats");
    // The count is in matrices: 2 reads 32 floats from the first matrix on.
    glUniformMatrix4fv(location, count, GL_FALSE, values->m);
}

void TShader::setUniformInt(const char* name, int value)
{
    // A missing name arrives as -1 and stops in the overload by location, before any bind. The
    // other single-value setters by name work alike.
    setUniformInt(getUniformLocation(name), value);
}

void TShader::setUniformUint(const char* name, unsigned int value)
{
    setUniformUint(getUniformLocation(name), value);
}

void TShader::setUniformFloat(const char* name, float value)
{
    setUniformFloat(getUniformLocation(name), value);
}

void TShader::setUniformVec2(const char* name, const TVec2& value)
{
    setUniformVec2(getUniformLocation(name), value);
}

void TShader::setUniformVec3(const char* name, const TVec3& value)
{
    setUniformVec3(getUniformLocation(name), value);
}

void TShader::setUniformVec4(const char* name, const TVec4& value)
{
    setUniformVec4(getUniformLocation(name), value);
}

void TShader::setUniformColor(const char* name, const TColor& value)
{
    setUniformColor(getUniformLocation(name), value);
}

void TShader::setUniformMat3(const char* name, const TMat3& value)
{
    setUniformMat3(getUniformLocation(name), value);
}

void TShader::setUniformMat4(const char* name, const TMat4& value)
{
    setUniformMat4(getUniformLocation(name), value);
}

void TShader::setUniformVec4Array(const char* name, const TVec4* values, int count)
{
    const int location = getUniformLocation(name);
    if (location == -1)
        return;
    // Needed here because the array overload by location leaves binding to its caller.
    bind();
    setUniformVec4Array(location, values, count);
}

void TShader::setUniformMat4Array(const char* name, const TMat4* values, int count)
{
    const int location = getUniformLocation(name);
    // Leaves before bind, so a missing name keeps the current program as it was.
    if (location == -1)
        return;
    bind();
    setUniformMat4Array(location, values, count);
}
