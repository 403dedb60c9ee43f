#!/usr/bin/env python3
"""Prints which source folders include which, and fails on an include that runs upward.

The libraries below the game world and the world's lower folders (the level document and gameplay among
them) each name the folders they may include (ALLOWED below, the same layers as the CMake targets); the
upper group of the world (game, script, editor) may include each other and everything below. Some folders
may not include certain headers at all, whatever folder they are in (FORBIDDEN_HEADERS: the level
document's no window, input, OpenGL or Dear ImGui header). Each cell of the matrix counts the
`#include "folder/..."` lines of the row's folder that name the column's folder. Every include outside
its row's allowed folders is listed with its file and line, and the exit status is 1 when there is one.

    tools/include-matrix.py                        # from anywhere in the tree
    tools/include-matrix.py --report-only voxel    # list voxel's upward includes without failing on them
"""
import argparse
import os
import re
import sys

LIBRARIES = ["core", "platform", "graphics", "audioengine", "lua", "collision", "standalonesolver"]
LOWER_WORLD = ["entity", "voxel", "physics", "audio", "render", "document", "gameplay"]
UPPER_WORLD = ["game", "script", "editor"]
FOLDERS = LIBRARIES + LOWER_WORLD + UPPER_WORLD

ALLOWED = {
    "core": [],
    "platform": ["core"],
    "graphics": ["core", "platform"],
    "audioengine": ["core", "platform", "graphics"],
    "lua": ["core"],
    "collision": ["core"],
    "standalonesolver": ["core", "collision"],
    "entity": ["core"],
    "voxel": ["core", "platform", "graphics", "lua", "collision", "entity"],
    "physics": ["core", "platform", "graphics", "collision", "entity", "voxel"],
    "audio": ["core", "platform", "graphics", "audioengine", "entity", "voxel"],
    "render": ["core", "platform", "graphics", "collision", "entity", "voxel", "physics"],
    "document": ["core", "graphics", "voxel"],
    "gameplay": ["core", "platform", "graphics", "audioengine", "collision", "entity", "voxel", "physics", "audio",
                 "render"],
}
for upper in UPPER_WORLD:
    ALLOWED[upper] = [f for f in FOLDERS if f != upper]

INCLUDE = re.compile(r'^\s*#\s*include\s+"([A-Za-z0-9_]+)/')
SOURCE_SUFFIXES = (".h", ".hpp", ".cpp", ".c", ".inl")

# Headers a folder may not include even where it may use their folder: the level document holds no
# window, input, OpenGL or Dear ImGui code, so that a level reads and writes without any of them. Its
# previews are plain data; the GL objects they are drawn with (meshes, buffers, textures, shaders, targets)
# belong to the edit session.
GL_OBJECT_HEADERS = (r'"graphics/(Gl|TMesh|TVertexBuffer|TIndexBuffer|TVertexFormat|TFrameBuffer|TRenderContext'
                     r'|TRenderState|TShader|TTexture|TVolumeTexture|TextureNamePool|TFont|TTextRenderer)')
FORBIDDEN_HEADERS = {
    "document": re.compile(r'^\s*#\s*include\s*(<GL/|<imgui|<backends/imgui|<SDL|"platform/|' + GL_OBJECT_HEADERS + ')'),
}


def sources(root, folder):
    """Yields (path, lines) for every source file below the folder."""
    for directory, _, files in os.walk(os.path.join(root, folder)):
        for name in sorted(files):
            if name.endswith(SOURCE_SUFFIXES):
                path = os.path.join(directory, name)
                with open(path, encoding="utf-8", errors="replace") as source:
                    yield path, source.readlines()


def scan_forbidden(root):
    """Yields (folder, path, line number, line) for every include of a header its folder may not use."""
    for folder, pattern in FORBIDDEN_HEADERS.items():
        for path, lines in sources(root, folder):
            for number, line in enumerate(lines, 1):
                if pattern.match(line):
                    yield folder, os.path.relpath(path, root), number, line.strip()


def scan(root):
    """Yields (from folder, to folder, path, line number) for every include of another folder."""
    for folder in FOLDERS:
        top = os.path.join(root, folder)
        for directory, _, files in os.walk(top):
            for name in sorted(files):
                if not name.endswith(SOURCE_SUFFIXES):
                    continue
                path = os.path.join(directory, name)
                with open(path, encoding="utf-8", errors="replace") as source:
                    for number, line in enumerate(source, 1):
                        match = INCLUDE.match(line)
                        if match and match.group(1) in FOLDERS and match.group(1) != folder:
                            yield folder, match.group(1), os.path.relpath(path, root), number


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--root", default=os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."),
                        help="the project's root folder (default: this script's parent folder)")
    parser.add_argument("--report-only", action="append", default=[], metavar="FOLDER", choices=FOLDERS,
                        help="list this folder's upward includes without failing on them (repeatable)")
    args = parser.parse_args()
    root = os.path.normpath(args.root)

    counts = {}
    upward = []
    for source, target, path, number in scan(root):
        counts[(source, target)] = counts.get((source, target), 0) + 1
        if target not in ALLOWED[source]:
            upward.append((source, target, path, number))

    width = max(len(f) for f in FOLDERS)
    print("includes of the row's folder naming the column's folder (* marks an upward edge)")
    print(" " * width + " " + " ".join(f[:6].rjust(6) for f in FOLDERS))
    for source in FOLDERS:
        cells = []
        for target in FOLDERS:
            count = counts.get((source, target), 0)
            if source == target or count == 0:
                cells.append(".".rjust(6))
            else:
                mark = "*" if target not in ALLOWED[source] else ""
                cells.append((str(count) + mark).rjust(6))
        print(source.ljust(width) + " " + " ".join(cells))

    forbidden = list(scan_forbidden(root))
    if forbidden:
        print()
        print(f"{len(forbidden)} includes of forbidden headers:")
        for folder, path, number, line in forbidden:
            print(f"  {path}:{number}: {folder} may not include {line}")

    failing = [edge for edge in upward if edge[0] not in args.report_only]
    if upward:
        print()
        print(f"{len(upward)} upward includes:")
        for source, target, path, number in upward:
            note = " (reported only)" if source in args.report_only else ""
            print(f"  {path}:{number}: {source} includes {target}{note}")
    if failing:
        print(f"include-matrix: {len(failing)} upward includes; each folder's allowed folders are in "
              f"tools/include-matrix.py", file=sys.stderr)
    if forbidden:
        print(f"include-matrix: {len(forbidden)} includes of forbidden headers (FORBIDDEN_HEADERS in "
              f"tools/include-matrix.py)", file=sys.stderr)
    return 1 if failing or forbidden else 0


if __name__ == "__main__":
    sys.exit(main())
