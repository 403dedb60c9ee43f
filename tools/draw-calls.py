#!/usr/bin/env python3
"""Fails when a draw call of the game may draw a level's content past the drawing budget.

What a level holds or asks for (shapes, water, ropes, lights, sprites, particles, outlines, interfaces) is
charged to render/DrawBudget.h before it is drawn, so that no level can make a frame cost more than the
budget lets it. This lists every draw call (the render context's draw functions and the GL's own glDraw*)
in the folders that draw, finds the function around each, and accepts it when:
  - the function charges the budget itself (it calls take with a DrawKind; each draw of such a function
    is taken as charged, so a function that charges should draw nothing else of a level's), or
  - CHARGED names the function that charged what it draws, and that function does charge that kind, or
  - OWN gives the reason the draw is the game's own: a fixed number of draws over a target of the game's
    size (a full-screen pass, a post effect), whatever the level holds.
Anything else is printed, and the exit status is 1.

    tools/draw-calls.py            # from anywhere in the tree
    tools/draw-calls.py ROOT       # another tree laid out as this one
"""
import os
import re
import sys

SOURCE_FOLDERS = ["render", "graphics", "script", "game", "gameplay", "editor", "document"]
SOURCE_SUFFIXES = (".h", ".hpp", ".cpp", ".c", ".inl")

# A draw: the render context's draw functions (called on a context), and the GL's own draws.
DRAWS = re.compile(r'\b\w*[cC]ontext\w*\s*(->|\.)\s*draw(Triangles|Lines|Points)?\s*\(|'
                   r'\bglDraw(Arrays|Elements|RangeElements|MultiDraw|ArraysInstanced|ElementsInstanced|'
                   r'ElementsBaseVertex|ArraysIndirect|ElementsIndirect|Transform)\w*\s*\(|\bglMultiDraw\w*\s*\(')
# A charge to the budget: take (or takeIfFits) with a kind.
CHARGE = re.compile(r'\btake(?:IfFits)?\s*\(\s*DrawKind::(\w+)')

# The layer under the draws: the context's own draw functions draw what their callers give them.
LAYER = {"graphics/TRenderContext.h", "graphics/TRenderContext.cpp"}

# Functions that draw what another function charged: "file:function": ("charging function", "kind").
CHARGED = {
    "render/RendererGBuffer.cpp:Renderer::drawMeshes": ("Renderer::budgetShapes", "Shapes"),
    "render/RendererGBuffer.cpp:Renderer::drawVoxels": ("Renderer::budgetShapes", "Shapes"),
    "render/RendererGBuffer.cpp:Renderer::drawWater": ("Renderer::budgetWaters", "Water"),
    "render/RendererPost.cpp:Renderer::drawUnderwater": ("Renderer::budgetWaters", "Water"),
    "render/RendererLighting.cpp:Renderer::drawLightVolume": ("Renderer::budgetLights", "Lights"),
    "render/RendererLighting.cpp:Renderer::drawPointLight": ("Renderer::budgetLights", "Lights"),
    "render/RendererLighting.cpp:Renderer::drawSunLight": ("Renderer::budgetSun", "Traces"),
    "render/RendererLighting.cpp:Renderer::drawSunFog": ("Renderer::budgetSun", "Traces"),
    "script/HudResources.cpp:Hud::drawQuadMesh": ("Hud::mayDraw", "Interface"),
}

# The game's own draws: "file:function": why the level cannot make them more or larger.
OWN = {
    "render/Bloom.cpp:Bloom::draw": "a fixed chain of full-target passes at the render size",
    "render/Bloom.cpp:Bloom::extractAndBlur": "a fixed chain of full-target passes at the render size",
    "render/DepthOfField.cpp:DepthOfField::updateFocus": "one pass over a target of fixed size",
    "render/DepthOfField.cpp:DepthOfField::draw": "a fixed chain of full-target passes at the render size",
    "render/TemporalAA.cpp:TemporalAA::resolve": "one full-target pass at the render size",
    "render/Renderer.cpp:Renderer::measureBrightness": "one pass into a target of fixed size",
    "render/Renderer.cpp:Renderer::updateExposure": "one pass into a target of one pixel",
    "render/Renderer.cpp:Renderer::drawLensFlash": "one full-target quad",
    "render/Renderer.cpp:Renderer::drawDebugVolume": "one full-target quad of the game's own debug view",
    "render/Renderer.cpp:Renderer::finalCopy": "one full-target quad",
    "render/RendererRequests.cpp:Renderer::fillScreen": "one full-target quad the game asks for",
    "render/RendererGBuffer.cpp:Renderer::drawSky": "one full-target quad",
    "render/RendererLighting.cpp:Renderer::drawWetness": "full-target passes",
    "render/RendererLighting.cpp:Renderer::smoothNormals": "full-target passes",
    "render/RendererLighting.cpp:Renderer::drawSkyLight": "one full-target pass",
    "render/RendererLighting.cpp:Renderer::denoiseLight": "full-target passes",
    "render/RendererLighting.cpp:Renderer::drawLitAlbedo": "one full-target pass",
    "render/RendererLighting.cpp:Renderer::drawFog": "the fog's clear and denoiser, full-target passes (the "
                                                     "lights' fog draws through drawLightVolume, the sun's "
                                                     "through drawSunFog)",
    "render/RendererPost.cpp:Renderer::drawReflection": "full-target passes at the light size",
    "render/RendererPost.cpp:Renderer::composite": "full-target passes",
    "render/RendererPost.cpp:Renderer::drawBoundary": "one mesh of the level's boundary (65,536 points "
                                                      "at most), drawn within 10 m of its edge",
    "render/RendererPost.cpp:Renderer::post": "one full-target pass",
    "render/RendererRequests.cpp:Renderer::drawLines": "two line meshes of at most the lines a frame keeps",
    "render/RendererRequests.cpp:Renderer::drawDebug": "the debug views of the game's own overlay",
    "render/RendererRequests.cpp:Renderer::drawFocusedScreen": "the one screen the player uses, over the view",
    "graphics/TTextRenderer.cpp:TTextRenderer::drawPass": "text the caller charged (a level's interface charges "
                                                      "each UiText) or the game's own",
    "game/GameFrame.cpp:Game::blitToWindow": "one full-window quad",
    "editor/EditorView.cpp:EditorView::drawLitImage": "one full-target pass at the edit view's render size",
    "editor/EditorView.cpp:EditorView::copyLitImage": "one full-window quad",
    "editor/EditorView.cpp:EditorView::flushLines": "two line meshes of the grid and the gizmos, one-pixel lines",
}


def strip_comment(line):
    at = line.find("//")
    return line if at < 0 else line[:at]


# A function definition starts at the first column: a return type, then the (qualified) name and "(".
DEFINITION = re.compile(r'^(?!#|//|\s|}|namespace\b|class\b|struct\b|enum\b|using\b|typedef\b|template\b|'
                        r'static_assert\b|extern\b|return\b)[^;=]*?\b((?:\w+::)*~?\w+)\s*\(')


def functions(path):
    """(name, first line, body lines) of each function defined at the first column of the file."""
    with open(path, encoding="utf-8", errors="replace") as source:
        lines = source.read().split("\n")
    result = []
    name, start, body = None, 0, []
    for number, line in enumerate(lines, 1):
        match = DEFINITION.match(line)
        if match and not line.rstrip().endswith(";"):
            if name:
                result.append((name, start, body))
            name, start, body = match.group(1), number, []
        if name:
            body.append((number, strip_comment(line)))
    if name:
        result.append((name, start, body))
    return result


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    charges = {}  # function name -> kinds it charges
    sites = []    # (relative path, function, line number, text)
    for folder in SOURCE_FOLDERS:
        for directory, _, files in os.walk(os.path.join(root, folder)):
            for name in sorted(files):
                if not name.endswith(SOURCE_SUFFIXES):
                    continue
                path = os.path.join(directory, name)
                relative = os.path.relpath(path, root).replace(os.sep, "/")
                for function, _, body in functions(path):
                    text = "\n".join(line for _, line in body)
                    charges.setdefault(function, set()).update(CHARGE.findall(text))
                    if relative in LAYER:
                        continue
                    for number, line in body:
                        if DRAWS.search(line):
                            sites.append((relative, function, number, line.strip()))

    found = []
    for relative, function, number, text in sites:
        key = f"{relative}:{function}"
        if charges.get(function):
            continue
        if key in CHARGED:
            charger, kind = CHARGED[key]
            if kind in charges.get(charger, set()):
                continue
            found.append(f"{relative}:{number}: {text}  ({function} names {charger}, which charges no {kind})")
            continue
        if key in OWN:
            continue
        found.append(f"{relative}:{number}: {text}  (in {function})")
    # An entry that no longer names a function with a draw would let a new draw of that name through.
    drawing = {f"{relative}:{function}" for relative, function, _, _ in sites}
    for key in list(CHARGED) + list(OWN):
        if key not in drawing and len(sys.argv) <= 1:
            found.append(f"tools/draw-calls.py: {key} draws nothing: take it off the lists")
        elif charges.get(key.split(":", 1)[1]):
            found.append(f"tools/draw-calls.py: {key} charges the budget itself: take it off the lists")
    for line in found:
        print(line)
    if found:
        print(f"{len(found)} draw(s) outside the drawing budget: charge what they draw to render/DrawBudget.h, "
              "or add the function to CHARGED or OWN in tools/draw-calls.py with the reason")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
