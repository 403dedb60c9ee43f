#!/usr/bin/env python3
"""Fails when a source file opens files by a road other than the one bounded reader of a level's files.

Every file a level names or holds (its XML, prefabs, scripts, models, fonts, skies, paths, scene files,
images, sounds, music, ...) is read through core/files/LevelFile.h, which refuses a file longer than its
kind may be before reading it. The net that cannot be fooled is in the game's tests, which see every file
the process opens where the C library is entered and fail on a level's file opened outside the reader
(tests/game/FileOpenWatch.h). This script is a quick early lint of the sources for the same, by names:
a road it has no name for (a helper of a helper it does not list, a call through a pointer) passes it.
It lists every way of opening a file in the game's source folders (the build tools, tests, benchmarks and
fuzz targets are not the game) and fails on one that is not allowed:

- a raw opener (the C runtime's, POSIX's and its system calls by number, C++'s file streams, SDL's, Lua's,
  zlib's, the image and sound libraries', Dear ImGui's) is allowed only inside a function that HELPERS
  names, in its file;
- a helper that HELPERS names (a function, a class, or a class's method) is used only where its callers
  allow: anywhere (ANYWHERE: it takes no name of a file from its caller, or reads nothing of the file), or
  in the files and functions listed, each of which may itself be a helper whose own callers are checked.

Comments, string literals and #include lines are not code; a member named open (a stream's, a decoder's)
is told from POSIX open by where it is called. The exit status is 1 when anything is found.

    tools/file-reads.py                 # from anywhere in the tree
    tools/file-reads.py --root FOLDER   # a tree of the same layout elsewhere (the tests' cases)
"""
import argparse
import os
import re
import sys

SOURCE_FOLDERS = ["core", "platform", "graphics", "audioengine", "lua", "collision", "standalonesolver",
                  "entity", "voxel", "physics", "audio", "render", "document", "gameplay", "game", "script",
                  "editor"]
SOURCE_SUFFIXES = (".h", ".hpp", ".cpp", ".c", ".cc", ".cxx", ".inl")

# The raw ways to open a file, as words of code: the C runtime's and POSIX's (open itself is found apart,
# below, since members share its name), C++'s streams and buffers whatever header brought them, SDL's, the
# libraries' own file openers (zlib, Vorbis, stb_image, dynamic libraries), Lua's (its file loaders and the
# libraries that reach files: io, os, package, all of them at once), and Dear ImGui's settings, log and
# font files.
RAW_OPENERS = re.compile(
    r'(?:fopen|fopen64|fopen_s|_wfopen|freopen|freopen64|fdopen|tmpfile|popen|_popen|creat|creat64|'
    r'openat|openat64|open64|__open|__open_2|name_to_handle_at|open_by_handle_at|mmap|mmap64|dlopen|'
    r'(?:basic_|w)?[io]?fstream|(?:basic_|w)?filebuf|stdio_filebuf|'
    r'SDL_RWFromFile|SDL_LoadFile|SDL_LoadBMP|SDL_LoadWAV|SDL_LoadObject|'
    r'gzopen|gzopen64|gzdopen|ov_fopen|ov_open|stbi_load\w*|stbi_info|stbi_is_hdr|'
    r'luaL_loadfile|luaL_dofile|luaL_openlibs|luaopen_io|luaopen_os|luaopen_package|'
    r'LoadIniSettingsFromDisk|SaveIniSettingsToDisk|LogToFile|AddFontFromFileTTF|ImFileOpen)')
# The system call that opens a file, by its number.
SYSCALL_OPEN = re.compile(r'\s*\(\s*(?:SYS_|__NR_)(?:open|openat|openat2|creat|open_by_handle_at)\b')
# Dear ImGui reads and writes its settings file unless its name is set to none.
INI_FILENAME = re.compile(r'\s*=(?!=|\s*(?:nullptr|NULL|0)\b)')
# A part of every name above, and of open and the helpers' names: the words are found through it, since
# one pass of plain text over the tree is many times faster than a pass of whole words.
HINT = (r'open|creat|mmap|tmpfile|syscall|fstream|filebuf|SDL_RWFromFile|SDL_Load|stbi_|luaL_loadfile|luaL_dofile|'
        r'IniFilename|IniSettings|LogToFile|FromFileTTF|FileOpen|handle_at')


def words_at(text, hint):
    """(offset, word) of each whole word holding a match of hint."""
    last = -1
    for match in hint.finditer(text):
        start = match.start()
        if start < last:
            continue
        while start > 0 and (text[start - 1].isalnum() or text[start - 1] == '_'):
            start -= 1
        end = match.end()
        while end < len(text) and (text[end].isalnum() or text[end] == '_'):
            end += 1
        last = end
        yield start, text[start:end]


def raw_sites(code, hint):
    """(offset, name) of every raw opener in code."""
    for offset, word in words_at(code, hint):
        if RAW_OPENERS.fullmatch(word):
            yield offset, word
        elif word == "IniFilename" and INI_FILENAME.match(code, offset + len(word)):
            yield offset, word
        elif word == "syscall" and SYSCALL_OPEN.match(code, offset + len(word)):
            yield offset, word


# POSIX open: a call of open that is no member's (after ".", "->" or "Name::"), unless the class whose
# function calls it declares (or inherits) an open of its own. "::open" is always the system's.
OPEN_WORD = re.compile(r'\bopen\b')

ANYWHERE = "anywhere"


class Helper:
    """A function of an allowed file that opens files itself, and who may use it.

    where: the function holding the opener, as it is defined ("Class::method" or "function").
    watch: what its callers write: "function", "Class" (every use of the class outside its own .h and
           .cpp) or "Class::method" (calls of the method with its count of arguments, in any file, whatever
           it includes, on something that names the class or a variable declared with it).
    callers: ANYWHERE, or {"file" or "file:function": why it may use the helper}; a caller that is a
             helper itself has its own callers checked.
    writes_only: every file it opens is opened for writing only (fopen's mode "w" or "a", open's
                 O_WRONLY): it reads nothing.
    """

    def __init__(self, where, why, callers, watch=None, writes_only=False, arguments=None):
        self.where = where
        self.why = why
        self.callers = callers
        self.watch = watch or where
        self.writes_only = writes_only
        self.arguments = arguments


HELPERS = {
    "core/streams/TFileInputStream.cpp": [
        Helper("TFileInputStream::open", "the plain file stream under the bounded reader", {
            "core/files/LevelFile.h": "the bounded reader of a level's files",
            "core/files/LevelFile.cpp": "the bounded reader of a level's files",
            "core/data/Registry.cpp:Registry::load": "the player's options and progress (below)",
            "core/system/TTweakTable.cpp": "the game's own source lines, in builds with tweaks",
            "graphics/ShaderSource.cpp:readShaderSource": "the game's own shaders",
            "graphics/TShader.cpp": "the game's own shaders",
            "game/RandomFileReader.cpp": "reads one byte at a time to keep the disk awake",
        }, watch="TFileInputStream"),
    ],
    "graphics/ShaderSource.cpp": [
        Helper("readShaderSource", "the game's own shader files, by the names the renderer gives", {
            "graphics/TShader.cpp:TShader::loadBuiltIn": "the built-in programs, by their fixed names",
        }),
    ],
    "core/streams/EncryptedFileInputStream.cpp": [
        Helper("EncryptedFileInputStream::open", "the scrambled twin's stream under the bounded reader", {
            "core/files/LevelFile.h": "the bounded reader of a level's files",
            "core/files/LevelFile.cpp": "the bounded reader of a level's files",
        }, watch="EncryptedFileInputStream"),
    ],
    "core/streams/TFileOutputStream.cpp": [
        Helper("TFileOutputStream::open", "writes files, reads none", ANYWHERE, writes_only=True),
    ],
    "core/files/FileSystem.cpp": [
        Helper("syncDirectory", "opens a folder to store its entries on the disk, reading nothing", ANYWHERE),
    ],
    "core/memory/Memory.cpp": [
        Helper("memProcessBytes", "the system's count of the process's memory, a fixed file", ANYWHERE),
    ],
    "core/system/OperatingSystem.cpp": [
        Helper("xdgDocumentsFolder", "the desktop's own folder list under the home folder", {
            "core/system/OperatingSystem.cpp:getDocumentsFolder": "the home folder from the environment",
        }),
    ],
    "core/data/Registry.cpp": [
        Helper("Registry::load", "the player's options and progress, which the game writes itself within bounds", {
            "game/Game.cpp:Game::Game": "options.xml and savegame.xml in the user folder",
            "game/Application.cpp": "options.xml in the user folder, before the window opens",
        }, arguments=2),
    ],
    "platform/SdlAudioDevice.cpp": [
        Helper("kernelListsSoundCard", "the system's list of sound cards, a fixed file", ANYWHERE),
    ],
}

KEYWORDS = {"if", "for", "while", "switch", "catch", "return", "sizeof", "decltype", "alignof", "alignas",
            "static_assert", "noexcept", "throw", "new", "delete", "case", "else", "do", "and", "or", "not",
            "__attribute__", "defined", "typeid", "co_return", "co_await", "co_yield"}

CODE_NOISE = re.compile(
    r'//[^\n]*'
    r'|/\*.*?\*/'
    r'|\bR"([^()\\\s]{0,16})\(.*?\)\1"'
    r'|"(?:\\.|[^"\\\n])*"'
    r"|(?<![0-9A-Za-z_])'(?:\\.|[^'\\\n]){1,8}'"
    r'|^[ \t]*#[ \t]*include\b[^\n]*',
    re.S | re.M)
STRING = re.compile(r'"((?:\\.|[^"\\\n])*)"')
SCOPE_TOKENS = re.compile(r'[{};]')
FUNCTION_HEAD = re.compile(
    r'((?:[A-Za-z_]\w*\s*(?:<[^<>(){};]*(?:<[^<>(){};]*>[^<>(){};]*)*>)?\s*::\s*)*~?[A-Za-z_]\w*'
    r'|operator\s*(?:\(\)|[^\s(]+))\s*\(')
CLASS_HEAD = re.compile(r'\b(class|struct|union)\s+(?:alignas\s*\([^)]*\)\s*)?(?:\[\[[^\]]*\]\]\s*)?([A-Za-z_]\w*)'
                        r'\s*(?:final\s*)?(?::([^{;]*))?$')
TEMPLATE_ARGS = re.compile(r'<[^<>]*>')


def blank(match):
    """The match as spaces, its newlines kept, so that offsets and line numbers stay."""
    return re.sub(r'[^\n]', ' ', match.group(0))


def code_of(text):
    return CODE_NOISE.sub(blank, text)


def plain_name(name):
    """A qualified name without spaces or template arguments: "Decoder<T>::open" is "Decoder::open"."""
    name = re.sub(r'\s+', '', name)
    while True:
        shorter = TEMPLATE_ARGS.sub('', name)
        if shorter == name:
            return name
        name = shorter


class Scope:
    def __init__(self, kind, name=None, start=0):
        self.kind = kind    # "namespace", "class", "function", "block", "init"
        self.name = name
        self.start = start


class SourceFile:
    """One file's code: comments and strings blanked, and for each offset the class and function it lies in."""

    def __init__(self, relative, text):
        self.relative = relative
        self.text = text
        self.code = code_of(text)
        self.line_starts = [0] + [m.end() for m in re.finditer(r'\n', self.text)]
        self.classes = {}         # class -> list of its bases
        self.open_classes = set()  # classes declaring or defining a member named open
        self.regions = []         # (start, end, class, function) of every function body
        self.scan()

    def line_of(self, offset):
        low, high = 0, len(self.line_starts) - 1
        while low < high:
            middle = (low + high + 1) // 2
            if self.line_starts[middle] <= offset:
                low = middle
            else:
                high = middle - 1
        return low + 1

    def line_text(self, offset):
        start = self.line_starts[self.line_of(offset) - 1]
        end = self.text.find('\n', start)
        return self.text[start:end if end >= 0 else len(self.text)].strip()

    def scan(self):
        stack = []
        boundary = 0
        code = self.code
        for token in SCOPE_TOKENS.finditer(code):
            at = token.start()
            char = token.group(0)
            if char == ';':
                if not stack or stack[-1].kind != "init":
                    boundary = at + 1
                continue
            if char == '}':
                if stack:
                    scope = stack.pop()
                    if scope.kind == "function":
                        owner = next((s.name for s in reversed(stack) if s.kind == "class"), None)
                        name, owner = self.qualify(scope.name, owner)
                        self.regions.append((scope.start, at, owner, name))
                    if scope.kind != "init":
                        boundary = at + 1
                continue
            head = code[boundary:at]
            in_function = any(s.kind == "function" for s in stack)
            in_init = bool(stack) and stack[-1].kind == "init"
            kind, name = "block", None
            if in_function:
                kind = "block"
            elif in_init:
                kind = "init"
            else:
                kind, name = self.classify(head)
            if kind == "class":
                self.classes.setdefault(name[0], []).extend(name[1])
                name = name[0]
            stack.append(Scope(kind, name, at))
            if kind != "init":
                boundary = at + 1
        # Member declarations named open, and qualified definitions "Class::open(".
        for match in OPEN_WORD.finditer(code):
            before = code[max(0, match.start() - 400):match.start()].rstrip()
            qualified = re.search(r'([A-Za-z_]\w*(?:\s*<[^<>]*>)?)\s*::\s*$', before)
            region = self.region_of(match.start())
            if qualified and region is None:
                self.open_classes.add(plain_name(qualified.group(1)))
            elif region is None and self.is_declaration(before):
                owner = self.class_at(match.start())
                if owner:
                    self.open_classes.add(owner)

    @staticmethod
    def classify(head):
        stripped = head.strip()
        if re.search(r'\bnamespace\b', stripped) or re.fullmatch(r'extern\s*', stripped):
            return "namespace", None
        if re.search(r'\benum\b', stripped):
            return "block", None
        klass = CLASS_HEAD.search(stripped)
        if klass and '(' not in stripped[:klass.start()].split('>')[-1]:
            bases = []
            if klass.group(3):
                for base in klass.group(3).split(','):
                    words = [w for w in re.findall(r'[A-Za-z_][\w:]*', TEMPLATE_ARGS.sub('', base))
                             if w not in ("public", "private", "protected", "virtual")]
                    if words:
                        bases.append(words[-1].split('::')[-1])
            return "class", (klass.group(2), bases)
        for function in FUNCTION_HEAD.finditer(stripped):
            name = plain_name(function.group(1))
            if name.split('::')[-1] in KEYWORDS:
                return "init", None
            # An assignment before the name is a variable's initialiser ("auto f = make(...) {" never is).
            if re.search(r'(?<![=<>!])=(?!=)', stripped[:function.start()]):
                return "init", None
            # After the parameters: qualifiers, a trailing return type, or a constructor's initialisers,
            # ending at ")" or at "}" of a brace initialiser (which the scan keeps in the head).
            depth = 0
            close = None
            for index in range(function.end() - 1, len(stripped)):
                if stripped[index] == '(':
                    depth += 1
                elif stripped[index] == ')':
                    depth -= 1
                    if depth == 0:
                        close = index
                        break
            if close is None:
                return "init", None
            tail = stripped[close + 1:].strip()
            if tail == "" or re.fullmatch(r'(?:(?:const|volatile|override|final|noexcept(?:\s*\([^)]*\))?|mutable|'
                                          r'&|&&|try)\s*)*(?:->[^:{]*)?', tail) or \
                    re.match(r'(?:(?:const|noexcept|override|final)\s*)*:[^:]', tail) and tail[-1] in ')}':
                return "function", name
            return "init", None
        return "init", None

    @staticmethod
    def qualify(name, owner):
        """The function's name with its class ("Class::method"), and that class."""
        if '::' in name:
            parts = name.split('::')
            return name, parts[-2]
        if owner:
            return owner + "::" + name, owner
        return name, None

    @staticmethod
    def is_declaration(before):
        word = re.search(r'([A-Za-z_]\w*|[*&>])\s*$', before)
        return bool(word) and word.group(1) not in KEYWORDS

    def region_of(self, offset):
        best = None
        for region in self.regions:
            if region[0] < offset < region[1] and (best is None or region[0] < best[0]):
                best = region
        return best

    def class_at(self, offset):
        """The innermost class body holding offset (outside functions): found by a rescan of the heads."""
        stack = []
        boundary = 0
        for token in SCOPE_TOKENS.finditer(self.code[:offset]):
            at = token.start()
            char = token.group(0)
            if char == ';':
                boundary = at + 1
            elif char == '}':
                if stack:
                    stack.pop()
                boundary = at + 1
            else:
                kind, name = self.classify(self.code[boundary:at]) if not any(
                    k == "function" for k, _ in stack) else ("block", None)
                stack.append((kind, name[0] if kind == "class" else None))
                boundary = at + 1
        return next((name for kind, name in reversed(stack) if kind == "class"), None)


def before_of(source, match):
    """The code just before a match, without trailing blanks."""
    return source.code[max(0, match.start() - 400):match.start()].rstrip()


def opens_for_writing_only(text, offset, name):
    """Whether the opener at offset asks for writing alone: an fopen whose modes (every string after the
    path) hold only "w", "a" and "b", or an open with O_WRONLY and no other access mode."""
    statement = text[offset:text.find(';', offset)]
    if name == "open":
        return "O_WRONLY" in statement and "O_RDWR" not in statement and "O_RDONLY" not in statement
    if name != "fopen":
        return False
    modes = STRING.findall(statement.partition(',')[2])
    return bool(modes) and all(mode and not set(mode) - set("wab") for mode in modes)


def count_arguments(code, after_name):
    """The arguments of the call whose name ends at after_name: its top-level commas, plus one."""
    start = code.find('(', after_name)
    depth = 0
    commas = 0
    empty = True
    for index in range(start, len(code)):
        char = code[index]
        if char in '([{':
            depth += 1
        elif char in ')]}':
            depth -= 1
            if depth == 0:
                return 0 if empty else commas + 1
        elif depth == 1:
            if char == ',':
                commas += 1
            if not char.isspace():
                empty = False
    return -1


def names_class(code, before, klass):
    """Whether the object a member is called on names the class ("mRegistry->", "registry()."), or is a
    variable the file declares with it ("Registry& r", "auto* r = game->registry()")."""
    statement = re.split(r'[;{}]', before)[-1]
    if re.search(klass, statement, re.I):
        return True
    receiver = re.search(r'([A-Za-z_]\w*)\s*(?:\(\s*\)\s*)?(?:\.|->)$', before)
    if not receiver:
        return False
    name = re.escape(receiver.group(1))
    return bool(re.search(r'\b' + klass + r'\b[^;(){}=]*\b' + name + r'\b', code) or
                re.search(r'\b' + name + r'\s*(?:=|\()[^;]*' + klass, code, re.I))


def load_tree(root):
    files = {}
    for folder in SOURCE_FOLDERS:
        for directory, _, names in os.walk(os.path.join(root, folder)):
            for name in sorted(names):
                if not name.endswith(SOURCE_SUFFIXES):
                    continue
                path = os.path.join(directory, name)
                relative = os.path.relpath(path, root).replace(os.sep, "/")
                with open(path, encoding="utf-8", errors="replace") as source:
                    files[relative] = source.read()
    return files


def caller_allowed(callers, relative, function):
    if callers == ANYWHERE:
        return True
    for entry in callers:
        file, _, name = entry.partition(':')
        if file != relative:
            continue
        if not name or (function and (function == name or function.split('::')[-1] == name)):
            return True
    return False


def home_files(declaring):
    """The .h and .cpp of the helper's own file, where its class is declared and defined."""
    stem = declaring.rsplit('.', 1)[0]
    return {stem + suffix for suffix in SOURCE_SUFFIXES}


def watch_kind(helper):
    """("class" | "method" | "function", the word its users write)."""
    parts = helper.watch.split('::')
    if len(parts) == 2:
        return "method", parts[1]
    if helper.watch != helper.where:
        return "class", helper.watch
    return "function", helper.watch


def check(root):
    texts = load_tree(root)
    watched = [(declaring, helper) + watch_kind(helper) for declaring, listed in HELPERS.items()
               for helper in listed if helper.callers != ANYWHERE]
    everywhere = {word for _, _, kind, word in watched if kind != "method"}
    hint = re.compile(HINT + ''.join('|' + re.escape(word) for word in sorted(everywhere)))
    # A method's calls are looked for in every file, whatever it includes: a header that brings the class
    # in by a road the tree does not show must not hide them.
    methods = {word for _, _, kind, word in watched if kind == "method"}
    words = everywhere | methods
    file_hint = re.compile(hint.pattern + ''.join('|' + re.escape(word) for word in sorted(methods)))
    parsed = {}
    for relative, text in texts.items():
        for offset, word in words_at(text, file_hint):
            if word in words or (word == "open" and (re.match(r'\s*\(', text[offset + 4:offset + 20]) or
                                                     text[max(0, offset - 2):offset] == "::")) or \
                    RAW_OPENERS.fullmatch(word) or word in ("IniFilename", "syscall"):
                parsed[relative] = SourceFile(relative, text)
                break

    # Classes with a member named open, and their bases, across the tree.
    open_classes = set()
    bases = {}
    for source in parsed.values():
        open_classes |= source.open_classes
        for name, listed in source.classes.items():
            bases.setdefault(name, set()).update(listed)

    def has_open(name, seen=()):
        if name in open_classes:
            return True
        return any(base not in seen and has_open(base, seen + (name,)) for base in bases.get(name, ()))

    found = []

    def report(source, offset, why):
        found.append((source.relative, source.line_of(offset), f"{source.relative}:{source.line_of(offset)}: "
                      f"{source.line_text(offset)}  [{why}]"))

    for relative, source in sorted(parsed.items()):
        allowed_here = {helper.where: helper for helper in HELPERS.get(relative, [])}
        sites = list(raw_sites(source.code, hint))
        for match in OPEN_WORD.finditer(source.code):
            before = before_of(source, match)
            after = source.code[match.end():match.end() + 20].lstrip()
            region = source.region_of(match.start())
            if before.endswith('.') or before.endswith('->'):
                continue
            qualifier = re.search(r'(\w+)\s*::$', before)
            if qualifier and qualifier.group(1) not in KEYWORDS or re.search(r'>\s*::$', before):
                continue
            if not before.endswith('::'):
                if not after.startswith('(') or source.is_declaration(before):
                    continue
                if region and region[2] and has_open(region[2]):
                    continue
            sites.append((match.start(), "open"))
        for offset, name in sorted(sites):
            region = source.region_of(offset)
            function = region[3] if region else None
            helper = allowed_here.get(function) if function else None
            if helper is None:
                report(source, offset, f"{name} opens a file outside the helpers tools/file-reads.py allows")
                continue
            if helper.writes_only and not opens_for_writing_only(source.text, offset, name):
                report(source, offset, f"{name} in {helper.where}, which may open files for writing only")

    # Who uses each helper whose callers are listed.
    for declaring, helper, kind, word in watched:
        pattern = re.compile(r'\b' + re.escape(word) + r'\b')
        klass = helper.watch.split('::')[0]
        for relative, source in sorted(parsed.items()):
            if kind == "class" and relative in home_files(declaring):
                continue
            for match in pattern.finditer(source.code):
                region = source.region_of(match.start())
                if kind == "method":
                    before = before_of(source, match)
                    after = source.code[match.end():match.end() + 20].lstrip()
                    if not after.startswith('(') or region is None:
                        continue
                    if helper.arguments is not None and count_arguments(source.code, match.end()) != helper.arguments:
                        continue
                    if before.endswith('.') or before.endswith('->'):
                        if not names_class(source.code, before, klass):
                            continue
                    elif not (re.search(r'\b' + re.escape(klass) + r'\s*::$', before) or region[2] == klass):
                        continue
                elif kind == "function" and region is None and source.is_declaration(before_of(source, match)):
                    continue
                function = region[3] if region else None
                if function == helper.where and relative == declaring:
                    continue
                if not caller_allowed(helper.callers, relative, function):
                    report(source, match.start(), f"uses {helper.watch}, which opens files "
                           f"({helper.why}), outside the callers tools/file-reads.py allows it")
    return [line for _, _, line in sorted(set(found))]


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--root", default=os.path.dirname(os.path.dirname(os.path.abspath(__file__))),
                        help="the tree to look at (by default the one holding this script)")
    arguments = parser.parse_args()
    found = check(arguments.root)
    for line in found:
        print(line)
    if found:
        print(f"{len(found)} file open(s) outside core/files/LevelFile.h and the helpers tools/file-reads.py "
              "allows: read a level's file through LevelFile or readLevelFile, or name the function in HELPERS "
              "(or its caller in a helper's callers) with the reason it opens no level's file")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
