#!/usr/bin/env python3
"""Compares the signatures of the design's tables with the project's headers.

    tools/interface-diff.py DESIGN.md [DESIGN.md ...]          # the differences a caller meets
    tools/interface-diff.py --strict DESIGN.md ...             # every textual difference
    tools/interface-diff.py --untyped DESIGN.md ...            # also functions named without types

A signature of the design is a backticked function name followed by its parameter list, either inside
the backticks (`TString::find(const char*, int, bool) const`) or after them, with the types backticked or
not (`Scene::raycast`(const `TVec3`& origin, ...) -> bool). A name without a class (`isOpen`()) belongs to
the class the same line names last, or is a free function. Parameter names, default arguments, blanks,
the place of `const`, a top-level `const` and the design's short integer names (u64, uint8, GLuint) are
normalised away before comparing.

A header declaration matches when a call written to the design compiles against it: the same types in
order, further parameters only with defaults, `const` on the method where the design has it, and the same
return type where the design gives one. Unless --strict, a header parameter also accepts what converts to
it without a cast: a `const T&` or a `T` for the design's `T`, `T&` or `const T&`; a pointer to a base class
for a pointer to a derived one; any arithmetic type for another; a class with a non-explicit constructor
from the design's type. Methods are looked up in the class the design names and its bases, free functions
at namespace scope. Lists whose parameters have no types (`(dt, input)`) are checked for the name only,
and only with --untyped.

Each difference is printed with the design's file and line, the design's form, and the header
declarations of that name with their file and line (or "missing"). The exit status is 0 either way: the
list is read by a person, who decides which differences are kept and which are listed in
docs/architecture.md.
"""
import argparse
import os
import re
import sys

HEADER_FOLDERS = ["core", "platform", "graphics", "audioengine", "lua", "collision", "standalonesolver",
                  "entity", "voxel", "physics", "audio", "render", "document", "gameplay", "game", "script",
                  "editor"]

BUILTIN = {"void", "bool", "char", "short", "int", "long", "float", "double", "unsigned", "signed",
           "size_t", "int8_t", "uint8_t", "int16_t", "uint16_t", "int32_t", "uint32_t", "int64_t", "uint64_t"}
ALIASES = {"u8": "uint8_t", "uint8": "uint8_t", "u16": "uint16_t", "uint16": "uint16_t", "u32": "uint32_t",
           "uint32": "uint32_t", "u64": "uint64_t", "uint64": "uint64_t", "int8": "int8_t", "int16": "int16_t",
           "int32": "int32_t", "int64": "int64_t", "i32": "int32_t", "i64": "int64_t", "GLuint": "unsigned",
           "GLint": "int", "GLenum": "unsigned", "GLsizei": "int", "GLfloat": "float", "GLboolean": "uint8_t",
           "uint": "unsigned"}
ARITHMETIC = BUILTIN - {"void"}
SPECIFIERS = {"static", "virtual", "inline", "explicit", "constexpr", "friend", "extern", "mutable",
              "[[nodiscard]]", "consteval", "constinit"}
NOT_FUNCTIONS = {"static_assert", "decltype", "alignas", "sizeof", "alignof", "__attribute__", "noexcept",
                 "requires", "if", "while", "for", "switch", "return"}

TOKEN = re.compile(r"\s*(::|->|\.\.\.|[A-Za-z_]\w*|\d[\w.]*|.)")


# ---------------------------------------------------------------------------------------------------------
# Types


def tokens_of(text):
    out = []
    for match in TOKEN.finditer(text):
        if match.group(1).strip():
            out.append(match.group(1))
    return out


def join_tokens(tokens):
    text = ""
    for token in tokens:
        if text and re.match(r"\w", token) and re.match(r".*\w$", text):
            text += " "
        text += token
    return text


def display(tokens):
    """Tokens as a person writes them: a blank between words, after a comma and after a * or & before a word."""
    text = ""
    for token in tokens:
        if text and re.match(r"[\w~]", token) and (re.match(r".*[\w*&,]$", text)):
            text += " "
        elif text and token in ("=", ":") or text.endswith("="):
            text += " "
        text += token
    return text


def split_top(tokens, separator=","):
    """Splits a token list at separators outside (), [], {} and <>."""
    parts, current, depth = [], [], 0
    for token in tokens:
        if token in "([{<":
            depth += 1
        elif token in ")]}>":
            depth -= 1
        if token == separator and depth == 0:
            parts.append(current)
            current = []
        else:
            current.append(token)
    if current or parts:
        parts.append(current)
    return parts


def normalise_type(tokens, drop_name=True):
    """One parameter's or return's tokens to (type text, has default). Drops its name and default."""
    tokens = list(tokens)
    has_default = False
    depth = 0
    for index, token in enumerate(tokens):
        if token in "([{<":
            depth += 1
        elif token in ")]}>":
            depth -= 1
        elif token == "=" and depth == 0:
            tokens, has_default = tokens[:index], True
            break
    tokens = [t for t in tokens if t not in ("struct", "class", "enum", "typename", "volatile")]
    # std::string and the like keep their name without the namespace.
    cleaned = []
    for index, token in enumerate(tokens):
        if token == "std" and index + 1 < len(tokens) and tokens[index + 1] == "::":
            continue
        if token == "::" and cleaned == [] or (token == "::" and index > 0 and tokens[index - 1] == "std"):
            continue
        cleaned.append(token)
    tokens = cleaned
    array = False
    if tokens and tokens[-1] == "]":
        start = len(tokens) - 1
        while start > 0 and tokens[start] != "[":
            start -= 1
        tokens, array = tokens[:start], True
    if drop_name and len(tokens) > 1 and re.match(r"[A-Za-z_]\w*$", tokens[-1]) \
            and tokens[-1] not in BUILTIN and tokens[-1] not in ALIASES and tokens[-1] != "const" \
            and tokens[-2] != "::" and not (tokens[-2] in ("unsigned", "signed", "long", "short")
                                            and tokens[-1] in ("int", "char", "long", "short")):
        tokens = tokens[:-1]
    tokens = [ALIASES.get(t, t) for t in tokens]
    if array:
        tokens.append("*")
    # Words of a builtin type in one canonical spelling.
    text = " ".join(tokens)
    for long_form, short_form in (("unsigned int", "unsigned"), ("signed int", "int"), ("long int", "long"),
                                  ("signed char", "int8_t"), ("unsigned char", "uint8_t"),
                                  ("long long int", "long long"), ("unsigned long long", "uint64_t")):
        text = re.sub(r"\b" + long_form + r"\b", short_form, text)
    tokens = tokens_of(text)
    # const belongs to the type before the first * or &; written first. A const on the outermost level
    # (a value, or the pointer itself) is no part of the signature.
    levels, current = [], []
    for token in tokens:
        if token in ("*", "&", "&&"):
            levels.append((current, token))
            current = []
        else:
            current.append(token)
    levels.append((current, None))
    base, base_sep = levels[0]
    base_const = "const" in base
    base = [t for t in base if t != "const"]
    if len(levels) == 1:
        return join_tokens(base), has_default
    out = (["const"] if base_const else []) + base + [base_sep]
    for index in range(1, len(levels)):
        words, sep = levels[index]
        is_last = index == len(levels) - 1
        if "const" in words and not is_last:
            out.append("const")
        if sep:
            out.append(sep)
    return join_tokens(out), has_default


def strip_const_ref(type_text):
    match = re.match(r"^const (.*)&$", type_text)
    if match:
        return match.group(1)
    return type_text[:-1] if type_text.endswith("&") and not type_text.endswith("&&") else type_text


# ---------------------------------------------------------------------------------------------------------
# Headers


class Declaration:
    def __init__(self, path, line, name, params, is_const, returns, access, explicit, text):
        self.path, self.line, self.name = path, line, name
        self.params = params  # [(type, has default)]
        self.is_const, self.returns, self.access, self.explicit = is_const, returns, access, explicit
        self.text = text


class ClassInfo:
    def __init__(self, name, path, line):
        self.name, self.path, self.line = name, path, line
        self.bases = []
        self.methods = {}  # name -> [Declaration]


def strip_source(text):
    """Removes comments, literals and preprocessor lines, keeping the line breaks."""
    out, i, n = [], 0, len(text)
    at_line_start = True
    while i < n:
        c = text[i]
        if at_line_start and c == "#":
            while i < n and text[i] != "\n":
                if text[i] == "\\" and i + 1 < n and text[i + 1] == "\n":
                    out.append("\n")
                    i += 2
                    continue
                i += 1
            continue
        if text.startswith("//", i):
            while i < n and text[i] != "\n":
                i += 1
            continue
        if text.startswith("/*", i):
            end = text.find("*/", i + 2)
            end = n if end < 0 else end + 2
            out.append("\n" * text.count("\n", i, end))
            i = end
            continue
        if c == '"' or (c == "'" and not (i > 0 and text[i - 1].isalnum())):
            j = i + 1
            while j < n and text[j] != c:
                j += 2 if text[j] == "\\" else 1
            out.append(c + c)
            out.append("\n" * text.count("\n", i, j))
            i = j + 1
            continue
        if c == "\n":
            at_line_start = True
        elif not c.isspace():
            at_line_start = False
        out.append(c)
        i += 1
    return "".join(out)


def tokenise_with_lines(text):
    out, line = [], 1
    for match in re.finditer(r"\n|::|->|\.\.\.|[A-Za-z_]\w*|\d[\w.']*|\S", text):
        token = match.group(0)
        if token == "\n":
            line += 1
        else:
            out.append((token, line))
    return out


def skip_group(toks, i):
    """toks[i] opens a group; returns the index after its closing token."""
    pairs = {"(": ")", "[": "]", "{": "}"}
    opening = toks[i][0]
    closing, depth = pairs[opening], 0
    while i < len(toks):
        if toks[i][0] == opening:
            depth += 1
        elif toks[i][0] == closing:
            depth -= 1
            if depth == 0:
                return i + 1
        i += 1
    return i


class HeaderIndex:
    def __init__(self):
        self.classes = {}  # simple name -> [ClassInfo]
        self.functions = {}  # free function name -> [Declaration]
        self.types = set()  # names of enums and aliases

    def add_file(self, path, rel):
        with open(path, encoding="utf-8", errors="replace") as f:
            toks = tokenise_with_lines(strip_source(f.read()))
        self.parse_scope(toks, 0, None, rel, "public")

    def parse_scope(self, toks, i, owner, rel, access):
        """Parses declarations until the scope's closing brace; returns the index after it."""
        statement = []
        while i < len(toks):
            token = toks[i][0]
            if token == "}":
                return i + 1
            if token == ";":
                self.declare(statement, owner, rel, access)
                statement = []
                i += 1
                continue
            if token in ("public", "private", "protected") and i + 1 < len(toks) and toks[i + 1][0] == ":" \
                    and not statement:
                access = token
                i += 2
                continue
            if token == "template" and not statement and i + 1 < len(toks) and toks[i + 1][0] == "<":
                depth, i = 0, i + 1
                while i < len(toks):
                    depth += {"<": 1, ">": -1}.get(toks[i][0], 0)
                    i += 1
                    if depth == 0:
                        break
                continue
            if token == "(" or token == "[":
                end = skip_group(toks, i)
                statement.extend(toks[i:end])
                i = end
                continue
            if token == ":" and self.is_function(statement) and owner is not None:
                # A constructor's initialiser list, up to its body.
                i += 1
                while i < len(toks) and toks[i][0] != "{":
                    if toks[i][0] in ("(", "{"):
                        i = skip_group(toks, i)
                        continue
                    i += 1
                    if i < len(toks) and toks[i][0] == "{" and toks[i - 1][0] not in (",", ")", "}"):
                        i = skip_group(toks, i)
                continue
            if token == "{":
                words = [t for t, _ in statement]
                kind = self.scope_kind(words)
                if kind == "class":
                    info = self.open_class(statement, owner, rel)
                    i = self.parse_scope(toks, i + 1, info, rel,
                                         "private" if words[words.index(self.class_keyword(words))] == "class"
                                         else "public")
                    statement = [("__class_end__", 0)]
                    continue
                if kind == "enum":
                    named = [w for w in words if re.match(r"[A-Za-z_]\w*$", w)
                             and w not in ("enum", "class", "struct")]
                    if named:
                        self.types.add(named[0])
                if kind == "namespace":
                    i = self.parse_scope(toks, i + 1, None, rel, "public")
                    statement = []
                    continue
                if self.is_function(statement):
                    self.declare(statement, owner, rel, access)
                    i = skip_group(toks, i)
                    statement = []
                    continue
                end = skip_group(toks, i)
                statement.extend(toks[i:end])
                i = end
                continue
            statement.append(toks[i])
            i += 1
        return i

    @staticmethod
    def class_keyword(words):
        for word in words:
            if word in ("class", "struct", "union"):
                return word
        return None

    def scope_kind(self, words):
        if words and words[0] == "namespace" or words[:2] == ["extern", '""']:
            return "namespace"
        if "enum" in words[:2]:
            return "enum"
        keyword = self.class_keyword(words)
        if keyword and "(" not in words and "=" not in words and words.index(keyword) <= 1:
            return "class"
        return "other"

    def open_class(self, statement, owner, rel):
        words = [t for t, _ in statement]
        start = words.index(self.class_keyword(words)) + 1
        while start < len(words) and words[start] in ("[[", "alignas", "["):
            start += 1
        anonymous = start >= len(words) or words[start] == ":"
        name = "" if anonymous else words[start]
        info = ClassInfo(name if owner is None else owner.name + "::" + name, rel, statement[-1][1])
        if anonymous:
            return info
        if ":" in words[start:]:
            for part in split_top(words[words.index(":", start) + 1:]):
                part = [w for w in part if w not in ("public", "private", "protected", "virtual")]
                if part:
                    name_tokens = part[:part.index("<")] if "<" in part else part
                    info.bases.append(name_tokens[-1])
        self.classes.setdefault(name, []).append(info)
        return info

    @staticmethod
    def function_name_index(words):
        """The index of the token before the parameter list's "(", or -1 when this is no function."""
        depth = 0
        for index, word in enumerate(words):
            if word == "=" and depth == 0:
                return -1
            if word == "operator":
                j = index + 1
                if j < len(words) and words[j] == "(":
                    j += 2
                while j < len(words) and words[j] != "(":
                    j += 1
                return j - 1 if j < len(words) else -1
            if word == "(":
                if index > 0 and re.match(r"~?[A-Za-z_]\w*$", words[index - 1]) \
                        and words[index - 1] not in NOT_FUNCTIONS:
                    return index - 1
                return -1
            if word in ("<", "["):
                depth += 1
            elif word in (">", "]"):
                depth -= 1
        return -1

    def is_function(self, statement):
        return self.function_name_index([t for t, _ in statement]) >= 0

    def declare(self, statement, owner, rel, access):
        words = [t for t, _ in statement]
        if words[:1] == ["using"] and len(words) > 2 and words[2] == "=":
            self.types.add(words[1])
        elif words[:1] == ["typedef"] and len(words) > 1 and re.match(r"\w+$", words[-1]):
            self.types.add(words[-1])
        if not words or words[0] in ("using", "typedef", "friend", "__class_end__", "static_assert"):
            return
        name_end = self.function_name_index(words)
        if name_end < 0:
            return
        name_start = name_end
        if "operator" in words[:name_end + 1]:
            name_start = words.index("operator")
        name = "".join(words[name_start:name_end + 1])
        if name_start > 0 and words[name_start - 1] == "~":
            name_start -= 1
            name = "~" + name
        open_index = name_end + 1
        close_index = skip_group(statement, open_index) - 1
        param_words = words[open_index + 1:close_index]
        params = []
        if param_words and param_words != ["void"]:
            params = [normalise_type(p) for p in split_top(param_words)]
        after = words[close_index + 1:]
        is_const = bool(after) and after[0] == "const"
        prefix = [w for w in words[:name_start] if w not in SPECIFIERS and w not in ("[", "]", "nodiscard")]
        explicit = "explicit" in words[:name_start]
        returns = None
        if "->" in after:
            returns = normalise_type(after[after.index("->") + 1:], drop_name=False)[0]
        elif prefix:
            returns = normalise_type(prefix, drop_name=False)[0]
        # Class::method defined outside its class: filed under that class.
        qualifier = None
        if name_start >= 2 and words[name_start - 1] == "::":
            qualifier = words[name_start - 2]
            prefix = prefix[:-2]
            returns = normalise_type(prefix, drop_name=False)[0] if prefix else None
        line = statement[name_end][1]
        text = display([w for w in words[:close_index + 1] if w not in ("virtual", "inline")]
                       + ([w for w in after if w == "const"][:1]))
        decl = Declaration(rel, line, name, params, is_const, returns, access, explicit, text)
        if qualifier:
            for info in self.classes.get(qualifier, []):
                if decl.name not in info.methods:
                    info.methods.setdefault(decl.name, []).append(decl)
            return
        if owner is None:
            self.functions.setdefault(name, []).append(decl)
        else:
            owner.methods.setdefault(name, []).append(decl)

    def lookup(self, class_name, method):
        """Every declaration of the method in the class and its bases."""
        found, seen, todo = [], set(), [class_name]
        while todo:
            name = todo.pop(0)
            if name in seen:
                continue
            seen.add(name)
            for info in self.classes.get(name, []):
                found.extend(info.methods.get(method, []))
                todo.extend(info.bases)
        return found

    def derives_from(self, derived, base):
        seen, todo = set(), [derived]
        while todo:
            name = todo.pop()
            if name == base:
                return True
            if name in seen:
                continue
            seen.add(name)
            for info in self.classes.get(name, []):
                todo.extend(info.bases)
        return False


# ---------------------------------------------------------------------------------------------------------
# The design's tables


class Signature:
    def __init__(self, path, line, owner, name, params, is_const, returns, text):
        self.path, self.line, self.owner, self.name = path, line, owner, name
        self.params = params  # [type text], or None when the list gives no types
        self.is_const, self.returns, self.text = is_const, returns, text


QUALIFIED = re.compile(r"`(?P<name>(?:[A-Za-z_]\w*(?:<[^`>]*>)?::)+(?:operator[^`(]+|~?[A-Za-z_]\w*))"
                       r"(?P<inside>\([^`]*)?`")
BARE = re.compile(r"`(?P<name>[a-z_]\w*)(?P<inside>\([^`]*)?`(?=(?P<after>\()?)")
LEADING_MEMBER = re.compile(r"^\s*(?:[-|*]\s*|\d+\.\s*)?`(?P<owner>(?:[A-Za-z_]\w*(?:<[^`>]*>)?::)*[A-Za-z_]\w*"
                            r"(?:<[^`>]*>)?)::~?[A-Za-z_]\w*")
LEADING_CLASS = re.compile(r"^\s*(?:[-|*]\s*)?`(?P<name>[A-Z]\w*)`")


def balanced(text, start):
    """The text from text[start] == "(" to its closing parenthesis, or None."""
    depth = 0
    for index in range(start, len(text)):
        if text[index] == "(":
            depth += 1
        elif text[index] == ")":
            depth -= 1
            if depth == 0:
                return text[start:index + 1]
    return None


def is_typed_parameter(text, index):
    words = tokens_of(text)
    if not words:
        return False
    first = [w for w in words if w not in ("const", "unsigned", "signed")]
    if not first:
        return True
    if first[0] in BUILTIN or first[0] in ALIASES or first[0] in ("unsigned", "long", "short"):
        return True
    if any(w in ("*", "&", "&&") for w in words) or re.search(r"\w\s*\[\s*\d*\s*\]$", text):
        # A pointer or reference to a named type; "const vector&" names none.
        return bool(re.match(r"[A-Z]", first[0])) and not re.search(r"\b[a-z]+ [a-z]+ [a-z]+\b", text)
    known = first[0] in index.classes or first[0] in index.types or first[0].split("<")[0] in index.classes
    return known and len(first) <= 2 or (len(first) > 1 and first[1] == "<" and first[0] in index.classes)


def design_signature(path, line_number, owner, name, param_text, tail, index):
    """Builds a Signature from a parameter list "( ... )" and the text after it."""
    inner = param_text[1:-1].replace("`", "").strip()
    inner = re.sub(r"\b(\w+) of (\w+) pointers\b", r"\1<\2*>", inner)
    inner = re.sub(r"\b(\w+) of (\w+\*?)", r"\1<\2>", inner)
    inner = re.sub(r"^static;\s*", "", inner)
    if re.search(r"\b[A-Z][a-z]+s? \d+\.\d+\b|\bsee\b|\bbelow\b|\babove\b", inner):  # a cross-reference
        return None
    params = None
    pieces = [join_tokens(p) for p in split_top(tokens_of(inner))] if inner and inner != "void" else []
    if "/" not in inner and all(is_typed_parameter(p, index) for p in pieces):
        params = [normalise_type(tokens_of(p))[0] for p in pieces]
    tail = tail.replace("`", "")
    is_const = bool(re.match(r"\s*const\b", tail))
    returns = None
    tail = tail.replace("\u2192", "->")
    match = re.match(r"\s*(?:const\s*)?->\s*((?:const\s+)?[A-Za-z_]\w*(?:::\w+)*(?:<[^>]*>)?\s*[*&]*)", tail)
    if match:
        words = tokens_of(match.group(1))
        core = [w for w in words if w != "const"]
        if core and (core[0] in BUILTIN or core[0] in ALIASES or re.match(r"[A-Z]", core[0])):
            returns = normalise_type(words, drop_name=False)[0]
    text = (owner + "::" if owner else "") + name + "(" + inner + ")" + (" const" if is_const else "")
    return Signature(path, line_number, owner, name, params, is_const, returns, text)


def read_design(paths, index):
    signatures = []
    for path in paths:
        with open(path, encoding="utf-8") as f:
            lines = f.read().split("\n")
        part_owner = None
        for line_number, line in enumerate(lines, 1):
            if line.startswith("#"):
                part_owner = None
            leading = LEADING_CLASS.match(line)
            if leading and leading.group("name") in index.classes:
                part_owner = leading.group("name")
            context = part_owner
            found = []
            for match in QUALIFIED.finditer(line):
                parts = re.sub(r"<[^>]*>", "", match.group("name")).split("::")
                owner, name = parts[-2], parts[-1]
                if name.startswith("operator"):
                    name = "operator" + name[len("operator"):].strip()
                found.append((match.start(), owner, name, match))
            for match in BARE.finditer(line):
                if match.start() > 0 and line[match.start() - 1] == ":":
                    continue
                found.append((match.start(), None, match.group("name"), match))
            found.sort(key=lambda item: item[0])
            last_owner = context
            first_qualified = LEADING_MEMBER.match(line)
            if first_qualified:
                part_owner = re.sub(r"<[^>]*>", "", first_qualified.group("owner")).split("::")[-1]
            for _, owner, name, match in found:
                if owner:
                    last_owner = owner
                inside = match.group("inside")
                if inside:
                    parens = balanced(inside, 0)
                    if parens is None:
                        continue
                    tail = inside[len(parens):] + line[match.end():match.end() + 40]
                else:
                    rest = line[match.end():]
                    gap = re.match(r" ?\(" if owner else r"\(", rest)
                    if not gap:
                        continue
                    parens = balanced(rest, gap.end() - 1)
                    if parens is None:
                        continue
                    tail = rest[gap.end() - 1 + len(parens):][:60]
                signature = design_signature(os.path.basename(path), line_number, owner or None, name, parens,
                                             tail, index)
                if signature is None:
                    continue
                if not owner:
                    signature.owner = None
                    signature.context = last_owner
                else:
                    signature.context = None
                signatures.append(signature)
    return signatures


# ---------------------------------------------------------------------------------------------------------
# Comparing


def accepts(header_type, design_type, index, strict):
    if header_type == design_type:
        return True
    if strict:
        return False
    header_type = re.sub(r",\s*[A-Z]>", ">", header_type)  # TArray<T, N>: any inline size
    header_value, design_value = strip_const_ref(header_type), strip_const_ref(design_type)
    # A template's parameter (T, or T* for a pointer) takes any type of the same shape.
    template = re.match(r"^(const )?[A-Z]([*&]*)$", header_type)
    if template and design_type.endswith(template.group(2)):
        return True
    # A const reference or a value takes the design's value, reference or const reference.
    if header_value == design_value and (header_type.startswith("const ") and header_type.endswith("&")
                                         or not header_type.endswith("&")):
        return True
    # A pointer or reference to a base class takes the derived class's.
    for sep in ("*", "&"):
        if header_type.endswith(sep) and design_type.endswith(sep):
            h = header_type[:-1].replace("const ", "")
            d = design_type[:-1].replace("const ", "")
            if (design_type.startswith("const ") <= header_type.startswith("const ")) \
                    and index.derives_from(d, h):
                return True
    if header_value in ARITHMETIC and design_value in ARITHMETIC:
        return True
    # The design's tables sometimes name a class where a pointer or reference to it is passed.
    if design_type in index.classes and re.sub(r"^const |[*&]$", "", header_type) == design_type:
        return True
    # A class built implicitly from the design's type.
    for ctor in index.lookup(header_value, header_value):
        if ctor.explicit or not ctor.params:
            continue
        if all(has_default for _, has_default in ctor.params[1:]) \
                and accepts(ctor.params[0][0], design_type, index, True):
            return True
    return False


def matches(decl, signature, index, strict):
    if signature.params is None:
        return True
    design = signature.params
    # The design's tables write some members as taking their own object first (`Entity::setTag`(`Entity` e,
    # key, value)): that argument is the object the member is called on.
    if not strict and design and signature.owner and design[0] in (signature.owner, signature.owner + "*") \
            and len(decl.params) == len(design) - 1:
        design = design[1:]
    if len(decl.params) < len(design):
        return False
    if any(not has_default for _, has_default in decl.params[len(design):]):
        return False
    if not all(accepts(h, d, index, strict) for (h, _), d in zip(decl.params, design)):
        return False
    if signature.is_const and not decl.is_const:
        return False
    if signature.returns and decl.returns and signature.returns != decl.returns:
        if strict or not (signature.returns == "void" or strip_const_ref(decl.returns) == signature.returns
                          or (signature.returns in ARITHMETIC and decl.returns in ARITHMETIC)
                          or (signature.returns in index.classes
                              and re.sub(r"^const |[*&]$", "", decl.returns) == signature.returns)):
            return False
    return True


def candidates(signature, index):
    """The header declarations the signature is compared with, and the class it was looked up in."""
    if signature.owner:
        owner = signature.owner
        name = owner if signature.name == owner else signature.name
        return index.lookup(owner, name), owner
    if signature.context and index.lookup(signature.context, signature.name):
        return index.lookup(signature.context, signature.name), signature.context
    return index.functions.get(signature.name, []), None


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("design", nargs="+", help="the design's Markdown files")
    parser.add_argument("--root", default=os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."),
                        help="the source tree whose headers are compared (default: this one)")
    parser.add_argument("--strict", action="store_true", help="report every textual difference")
    parser.add_argument("--untyped", action="store_true",
                        help="also report missing functions that the design names without parameter types")
    args = parser.parse_args()

    index = HeaderIndex()
    for folder in HEADER_FOLDERS:
        for directory, _, files in os.walk(os.path.join(args.root, folder)):
            for name in sorted(files):
                if name.endswith(".h"):
                    path = os.path.join(directory, name)
                    index.add_file(path, os.path.relpath(path, args.root))

    signatures = read_design(args.design, index)
    reported, checked, seen = 0, 0, set()
    for signature in signatures:
        if signature.params is None and not args.untyped:
            continue
        decls, owner = candidates(signature, index)
        if signature.owner is None and owner is None and not decls and signature.context:
            # A bare name the line's class does not have and no free function has either: most such names
            # in running text are members of something else; only lists with typed parameters are reported.
            if not signature.params:
                continue
        if signature.owner is None and owner is None and not decls and not signature.params:
            continue  # a shader's or the running text's own helper, not a function of ours
        if signature.owner and signature.owner in index.classes and not decls and (
                signature.name.startswith("~") or (signature.name == signature.owner and not signature.params)):
            continue  # the destructor and default constructor the compiler makes
        key = (owner, signature.name, tuple(signature.params) if signature.params is not None else None,
               signature.is_const, signature.returns)
        if key in seen:
            continue
        seen.add(key)
        checked += 1
        public = [d for d in decls if d.access == "public"]
        if any(matches(d, signature, index, args.strict) for d in public):
            continue
        reported += 1
        shown = (owner + "::" if owner and signature.owner is None else "") + signature.text
        if signature.returns:
            shown += " -> " + signature.returns
        print(f"{signature.path}:{signature.line}: {shown}")
        if not decls:
            where = ""
            if owner and owner not in index.classes:
                where = f" (no class {owner})"
            print(f"    missing{where}")
        for decl in decls:
            access = "" if decl.access == "public" else f" [{decl.access}]"
            print(f"    {decl.path}:{decl.line}: {decl.text}{access}")
    print(f"{reported} of {checked} signatures differ", file=sys.stderr)
    return 0


if __name__ == "__main__":
    sys.exit(main())
