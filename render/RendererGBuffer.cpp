#include "render/Renderer.h"

#include "game/Scene.h"
#include "graphics/TRenderContext.h"
#include "render/ParticleSystem.h"

#include <GL/glew.h>

void Renderer::drawSky()
{
}

void Renderer::drawMeshes()
{
}

void Renderer::drawVoxels()
{
}

void Renderer::drawRopes()
{
}

void Renderer::drawScreens()
{
}

void Renderer::drawParticles()
{
    // The billboards fade against the depth drawn so far, read from a copy (the G-buffer is the target).
    glBindFramebuffer(GL_READ_FRAMEBUFFER, gBuffer.getFramebuffer());
    glReadBuffer(GL_COLOR_ATTACHMENT4);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, depthCopyTarget.getFramebuffer());
    glBlitFramebuffer(0, 0, renderWidth, renderHeight, 0, 0, renderWidth, renderHeight, GL_COLOR_BUFFER_BIT,
                      GL_NEAREST);

    context->setTarget(gBuffer);
    TRenderState state;
    state.shader = &particleShader;
    state.blend = TBlendMode::Off;
    state.cull = TCullMode::Off;
    state.depthWrite = true;
    state.colorMask = 15;
    state.depthTest = true;
    state.setTexture("uDepth", depthCopyTarget);
    state.setTexture("uTexture", &particleTexture);
    state.setTexture("uNormal", &particleNormalTexture);
    context->apply(state);
    setCommonUniforms(particleShader);
    setVolumeUniforms(particleShader);
    particleShader.setUniformMat4(particleShader.getUniformLocation("uStableVpMatrix"), stableVpMatrix);
    particleShader.setUniformMat4(particleShader.getUniformLocation("uOldStableVpMatrix"), oldStableVpMatrix);
    if (!scene)
        return;
    for (const ParticleSystem* system : scene->particleSystems) {
        // A mesh never uploaded (no particles since the start) has no buffer to draw from.
        const TMesh& mesh = system->mesh;
        if (mesh.indices.getCount() > 0 && mesh.vertices.getGlBuffer() != 0 && mesh.indices.getGlBuffer() != 0)
            context->drawTriangles(mesh, TMat4());
    }
}

void Renderer::drawWater()
{
}
