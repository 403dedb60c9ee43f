// The opening of the built-in full-screen pass (TShader::loadPost): the caller's body follows as the
// inside of the fragment stage's main function, and the pass closes it.
uniform vec2 uPixelSize;
uniform sampler2D uTexture;
varying vec2 vTexCoord;

#ifdef VERTEX
attribute vec2 aPosition;
attribute vec2 aTexCoord;

void main()
{
    vTexCoord = aTexCoord;
    gl_Position = vec4(aPosition, 0.0, 1.0);
}
#endif

#ifdef FRAGMENT
void main()
{
