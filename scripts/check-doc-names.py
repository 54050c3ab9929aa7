#!/usr/bin/env python3
"""Fails when a page of docs/ names what the code no longer has.

Reads the page's code spans and quoted names and looks each up in the tree:
  - a C++ name (`CClass::member`, `function()`, `kConstant`): a whole word of
    Sources or Tests; a member of one of our classes, in that class's files
    (CClass.h and CClass*.cpp beside it, or where `class CClass` is declared);
  - a path (`Sources/.../File.*`, `File.cpp`): a file that exists;
  - an attribute with its value (`fps="30"`) or a tag (`ui:update-timer`): as
    written in a document of Resources;
  - an object path (`ui.gain-bridge`): each name in it an object's `_name`;
  - a bold message or event name (**"update-param"**) and a quoted argument name:
    a string of the code or an attribute of the documents.
Names the page gives as gone (--gone) must be gone. Prints each fault and exits 1.
Usage: check-doc-names.py ROOT PAGE... [--gone NAME ...] [--foreign FOLDER ...]
"""
import glob
import os
import re
import sys

IDENT = re.compile(r"[A-Za-z_~][A-Za-z0-9_]*")
COMMENT_OR_TEXT = re.compile(r'//[^\n]*|/\*.*?\*/|^\s*#\s*include[^\n]*|"(?:[^"\\\n]|\\.)*"|\'(?:[^\'\\\n]|\\.)*\'',
                             re.S | re.M)
TAG = re.compile(r"[a-z]+:[a-z0-9-]+")
OBJECT_ROOTS = ("plugin", "ui", "core", "other", "audio")
CODE_ENDINGS = (".h", ".hh", ".hpp", ".cpp", ".cc", ".c", ".inl")


def read(path):
    with open(path, encoding="utf-8", errors="replace") as f:
        return f.read()


class Tree:
    def __init__(self, root, foreign=()):
        self.root = root
        # The names of the third-party headers we build on (the VST3 SDK): a member
        # of a class of theirs, or one a class of ours inherits from them, must be
        # one of these.
        self.foreign_words = set()
        for top in foreign:
            for folder, _, names in os.walk(top):
                for name in names:
                    if name.endswith(CODE_ENDINGS):
                        text = COMMENT_OR_TEXT.sub(" ", read(os.path.join(folder, name)))
                        self.foreign_words.update(IDENT.findall(text))
        self.code = {}
        for top in ("Sources", "Tests", "Tools"):
            for folder, _, names in os.walk(os.path.join(root, top)):
                for name in names:
                    if name.endswith(CODE_ENDINGS):
                        path = os.path.join(folder, name)
                        self.code[path] = read(path)
        self.words = set()
        self.strings = set()
        for path, text in list(self.code.items()):
            self.strings.update(re.findall(r'"([^"\\\n]*)"', text))
            # What the code has is what it compiles: not its comments, includes
            # or texts.
            text = COMMENT_OR_TEXT.sub(" ", text)
            self.code[path] = text
            self.words.update(IDENT.findall(text))
        self.documents = ""
        for path in glob.glob(os.path.join(root, "Resources", "**", "*.xml"), recursive=True):
            self.documents += read(path) + "\n"
        self.object_names = set(re.findall(r'_name="([^"]+)"', self.documents))
        self.document_attributes = set(re.findall(r'\s([a-z][a-z0-9:-]*)="', self.documents))
        self.document_values = set(re.findall(r'="([^"]*)"', self.documents))
        self.index_classes()

    def index_classes(self):
        """Where each class is declared, with its bases, once for all spans."""
        declaration = re.compile(
            r"\b(?:class|struct)\s+(?:\w+\s+)?([A-Za-z_]\w*)\s*(?:final\s*)?(:[^{;]*)?\{")
        self.declared_in = {}
        self.bases = {}
        for path, text in self.code.items():
            for match in declaration.finditer(text):
                name = match.group(1)
                self.declared_in.setdefault(name, set()).add(path)
                bases = IDENT.findall(match.group(2) or "")
                self.bases.setdefault(name, set()).update(
                    b for b in bases if b not in ("public", "protected", "private", "virtual"))
        self.file_words = {path: set(IDENT.findall(text)) for path, text in self.code.items()}

    def class_files(self, name):
        """The files of one of our classes, or None when it is not ours."""
        files = set(self.declared_in.get(name, ()))
        if not files:
            return None
        for header in list(files):
            folder = os.path.dirname(header)
            stem = os.path.splitext(os.path.basename(header))[0]
            files |= {p for p in glob.glob(os.path.join(folder, stem + "*")) if p in self.code}
        return files

    def has_member(self, owner, member, seen=None):
        """The member in the class's files or those of a base; a class that is not
        ours, or has a base that is not ours, is taken at its word."""
        files = self.class_files(owner)
        if files is None:
            return owner in self.words and member in self.outside_words()
        if any(member in self.file_words[p] for p in files):
            return True
        seen = seen or set()
        seen.add(owner)
        for base in self.bases.get(owner, ()):
            if base in seen:
                continue
            if self.class_files(base) is None:
                if base not in ("zun", "std") and member in self.outside_words():
                    return True
            elif self.has_member(base, member, seen):
                return True
        return False

    def element_lacks(self, tag, attribute):
        """An attribute given with the tag last named before it in its paragraph:
        some element of that tag must carry it."""
        elements = re.findall(r"<" + re.escape(tag) + r"\b[^>]*>", self.documents)
        if any(re.search(r"\s" + re.escape(attribute), e) for e in elements):
            return None
        return f"no element {tag} has it"

    def outside_words(self):
        """Where a name of a class not ours may be found."""
        return self.foreign_words or self.words

    def has_file(self, spelled):
        if "/" in spelled:
            return bool(glob.glob(os.path.join(self.root, spelled)))
        return any(glob.glob(os.path.join(self.root, top, "**", spelled), recursive=True)
                   for top in ("Sources", "Resources", "Tests", "Tools", "docs", "scripts", "cmake"))

    def has_string(self, name):
        return (name in self.strings or name in self.document_attributes or name in self.document_values
                or name in self.object_names)


def cpp_name(span):
    """The name a span gives, without its call parentheses: `a::b(x)` -> a::b."""
    span = re.sub(r"\(.*\)$", "", span.strip())
    parts = span.split("::")
    if all(IDENT.fullmatch(p) for p in parts):
        return parts
    return None


def check(tree, page, gone):
    text = read(page)
    faults = []
    for paragraph in re.split(r"\n\s*\n", text):
        tag = None
        for span in re.findall(r"`([^`]+)`", paragraph):
            span = " ".join(span.split())
            if span in gone:
                continue
            if TAG.fullmatch(span):
                tag = span
            fault = judge(tree, span)
            if not fault and tag and '="' in span:
                fault = tree.element_lacks(tag, span)
            if fault:
                faults.append(f"`{span}`: {fault}")
    for name in re.findall(r'\*\*"([^"]+)"\*\*', text) + re.findall(r'"([a-z][a-z0-9]*(?:-[a-z0-9]+)+)"', text):
        if not tree.has_string(name):
            faults.append(f'"{name}": no string of the code or attribute of the documents')
    for name in gone:
        parts = cpp_name(name)
        if parts and len(parts) > 1 and tree.has_member(parts[-2], parts[-1]):
            faults.append(f"`{name}` is given as gone but the code still has it")
        elif parts and len(parts) == 1 and parts[0] in tree.words:
            faults.append(f"`{name}` is given as gone but the code still has it")
    return sorted(set(faults))


def judge(tree, span):
    if '="' in span:
        if span in tree.documents or any(span in t for t in tree.code.values()):
            return None
        return "no document of Resources (nor the code) says this"
    if TAG.fullmatch(span):
        return None if "<" + span in tree.documents else "no document of Resources has this tag"
    if "/" in span or re.search(r"\.(\*|h|hpp|cpp|c|xml|md|sh|cmake|txt|png|wav|py)$", span):
        if re.fullmatch(r"[A-Za-z0-9_./*-]+", span):
            return None if tree.has_file(span) else "no such file"
        return None
    parts = cpp_name(span)
    if parts:
        if len(parts) == 1:
            return None if parts[0] in tree.words else "no such name in the code"
        for i in range(1, len(parts)):
            if not tree.has_member(parts[i - 1], parts[i]):
                return f"{parts[i - 1]} has no {parts[i]}"
        return None
    if re.fullmatch(r"[a-z][A-Za-z0-9]*(\.[A-Za-z_][A-Za-z0-9_]*)+", span) and span.split(".")[0] in tree.words \
            and span.split(".")[0] not in OBJECT_ROOTS:
        # A member reached through a variable: `audioValues.setValues`.
        missing = [n for n in span.split(".") if n not in tree.words]
        return f"no {', '.join(missing)} in the code" if missing else None
    if re.fullmatch(r"(…|\.\.\.)?[a-z][A-Za-z0-9-]*(\.[A-Za-z0-9-]+)+", span):
        names = [n for n in span.lstrip("….").split(".") if n]
        missing = [n for n in names[1:] if n not in tree.object_names]
        return f"no object named {', '.join(missing)}" if missing else None
    return None


def main(argv):
    usage = __doc__.strip().splitlines()[-1]
    pages, gone, foreign = [], [], []
    rest = argv[2:]
    while rest:
        if rest[0] in ("--gone", "--foreign"):
            if len(rest) < 2:
                print(usage, file=sys.stderr)
                return 2
            (gone if rest[0] == "--gone" else foreign).append(rest[1])
            rest = rest[2:]
        else:
            pages.append(rest[0])
            rest = rest[1:]
    if len(argv) < 2 or not pages:
        print(usage, file=sys.stderr)
        return 2
    root = argv[1]
    for folder in foreign:
        if not os.path.isdir(folder):
            print(f"{folder}: no such folder", file=sys.stderr)
            return 2
    for page in pages:
        if not os.path.isfile(page):
            print(f"{page}: no such page", file=sys.stderr)
            return 2
    tree = Tree(root, foreign)
    found = False
    for page in pages:
        for fault in check(tree, page, gone):
            print(f"{os.path.relpath(page, root)}: {fault}")
            found = True
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
