#!/usr/bin/env python3
"""The layer order of the tree, from its includes and from its objects' symbols.

The order is the numbered list of the section "## Layers" of
docs/architecture.md (bottom first; the areas of one item form one layer and
may use each other). Each area is a folder: `src/<name>` when there is one,
else `<name>` from the top of the tree (`platform/sim`, `tests`). A file
belongs to the area of the longest folder that holds it.

Two passes, each printing what goes up as file:line (or object) with the two
areas, and failing when there is one:
  - includes: every #include of every tracked C/C++ file, quoted or angled,
    found the way the compiler finds it (the file's own folder, then the
    include folders of its compile command in BUILD_DIR/compile_commands.json
    and, for the Windows backend, WINDOWS_BUILD_DIR's; with no compile
    commands, src/, platform/include/ and the top folder), must name a file of
    its own layer or of one below;
  - symbols (when the objects are built, or always with --symbols): what each
    area's objects leave undefined (nm) must not be defined only by areas above
    it. A call is no include: this is what sees it.
A C/C++ file (tracked, or new and not ignored), or an object, in no area of
the list fails too.
"""
import json
import os
import re
import shlex
import subprocess
import sys
from collections import defaultdict

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), ".."))
DOC = "docs/architecture.md"
SOURCE_SUFFIXES = (".cpp", ".hpp", ".h", ".c", ".cxx")
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')


def fail(message):
    print(message)
    sys.exit(1)


def read_layers():
    """{area: rank} from the doc's list, or exits."""
    ranks = {}
    inside = False
    rank = 0
    with open(os.path.join(ROOT, DOC), encoding="utf-8") as f:
        for line in f:
            if line.startswith("## "):
                inside = line.strip() == "## Layers"
                continue
            if inside and re.match(r"^[0-9]+\. ", line):
                rank += 1
                head = line.split(":", 1)[0]
                for name in re.findall(r"`([a-z0-9_/]+)`", head):
                    ranks[name] = rank
    if not ranks:
        fail(f'layers: no layer list in {DOC} (section "## Layers")')
    return ranks


def area_folders(ranks):
    """{folder relative to the tree: area}."""
    folders = {}
    for name in ranks:
        folder = f"src/{name}" if os.path.isdir(os.path.join(ROOT, "src", name)) else name
        if not os.path.isdir(os.path.join(ROOT, folder)):
            fail(f"layers: the area `{name}` of {DOC} is no folder (src/{name} or {name})")
        folders[folder] = name
    return folders


def area_of(path, folders):
    """The area of a path relative to the tree, or None."""
    best = None
    for folder, name in folders.items():
        if path == folder or path.startswith(folder + "/"):
            if best is None or len(folder) > len(best[0]):
                best = (folder, name)
    return best[1] if best else None


def tracked_sources():
    # Tracked, and new files git does not ignore: a new folder fails before its first commit.
    out = subprocess.run(["git", "ls-files", "-z", "--cached", "--others", "--exclude-standard",
                          "--", "*.cpp", "*.hpp", "*.h", "*.c",
                          ":!:**/fixtures/**", ":!:fuzz/corpus/**"],
                         cwd=ROOT, check=True, capture_output=True, text=True).stdout
    return [p for p in out.split("\0")
            if p.endswith(SOURCE_SUFFIXES) and os.path.isfile(os.path.join(ROOT, p))]


def compile_commands(build_dir):
    path = os.path.join(build_dir, "compile_commands.json")
    if not os.path.isfile(path):
        return []
    with open(path, encoding="utf-8") as f:
        return json.load(f)


def command_args(entry):
    return entry["arguments"] if "arguments" in entry else shlex.split(entry["command"])


def include_dirs(entry):
    """The include folders of a compile command, in the compiler's order."""
    args = command_args(entry)
    dirs = []
    i = 0
    while i < len(args):
        a = args[i]
        for flag in ("-I", "-isystem", "-iquote", "-idirafter"):
            if a == flag and i + 1 < len(args):
                dirs.append(args[i + 1])
                i += 1
                break
            if a.startswith(flag) and len(a) > len(flag):
                dirs.append(a[len(flag):])
                break
        i += 1
    return [os.path.normpath(os.path.join(entry["directory"], d)) for d in dirs]


def unity_members(path):
    """The sources a unity batch includes, or [path] for a plain source."""
    if "/Unity/" not in path:
        return [path]
    members = []
    with open(path, encoding="utf-8") as f:
        for line in f:
            m = INCLUDE.match(line)
            if m:
                members.append(os.path.normpath(m.group(2)))
    return members


def rel(path):
    p = os.path.relpath(path, ROOT)
    return None if p.startswith("..") else p


def source_of(path, build_dirs):
    """A source's place in the tree; one generated into a build folder stands
    where its folder does there (build/context/generated/x.cpp: context)."""
    for b in build_dirs:
        if path.startswith(b + "/"):
            return os.path.relpath(path, b)
    return rel(path)


def has_code(path):
    with open(os.path.join(ROOT, path), encoding="utf-8", errors="replace") as f:
        text = f.read()
    text = re.sub(r"/\*.*?\*/", "", text, flags=re.S)
    return any(line.split("//", 1)[0].strip() for line in text.splitlines())


def check_includes(ranks, folders, entries, bad):
    # The include folders of each source, and of each folder's sources for the
    # headers (a header is compiled with the folders of the sources beside it).
    dirs_of_file = {}
    dirs_of_folder = defaultdict(list)
    every_dir = []
    for e in entries:
        dirs = include_dirs(e)
        for member in unity_members(os.path.normpath(os.path.join(e["directory"], e["file"]))):
            r = rel(member)
            if r is None:
                continue
            dirs_of_file.setdefault(r, dirs)
            for d in dirs:
                if d not in dirs_of_folder[os.path.dirname(r)]:
                    dirs_of_folder[os.path.dirname(r)].append(d)
        for d in dirs:
            if d not in every_dir:
                every_dir.append(d)

    # Without compile commands (nothing configured yet): the folders every
    # part of the tree has on its include path.
    default_dirs = [os.path.join(ROOT, d) for d in ("src", "platform/include", "")]
    for path in tracked_sources():
        area = area_of(path, folders)
        if area is None and has_code(path):
            print(f"{path}:1: the folder \"{os.path.dirname(path)}\" is in no area of the layer "
                  f"list ({DOC}, ## Layers)")
            bad.append(path)
        if area is None:
            continue
        folder = os.path.dirname(path)
        search = dirs_of_file.get(path) or dirs_of_folder.get(folder) or every_dir or default_dirs
        with open(os.path.join(ROOT, path), encoding="utf-8", errors="replace") as f:
            lines = f.readlines()
        for number, line in enumerate(lines, 1):
            m = INCLUDE.match(line)
            if not m:
                continue
            quoted, name = m.group(1) == '"', m.group(2)
            candidates = ([os.path.join(ROOT, folder)] if quoted else []) + search
            found = None
            for d in candidates:
                target = os.path.normpath(os.path.join(d, name))
                if os.path.isfile(target):
                    found = target
                    break
            if found is None:
                continue  # generated, or a library's header the compiler finds elsewhere
            target = rel(found)
            if target is None or target.split("/")[0].startswith("build"):
                continue  # a library's, or generated into the build
            to = area_of(target, folders)
            if to is None:
                print(f"{path}:{number}: includes {target}, in no area of the layer list "
                      f"({DOC}, ## Layers)")
                bad.append(path)
            elif ranks[to] > ranks[area]:
                print(f"{path}:{number}: {area} includes {to} (\"{name}\": {target}), a layer "
                      f"above it ({DOC}, ## Layers)")
                bad.append(path)


def object_of(entry):
    args = command_args(entry)
    for i, a in enumerate(args):
        if a == "-o" and i + 1 < len(args):
            return os.path.normpath(os.path.join(entry["directory"], args[i + 1]))
        if a.startswith("-o") and len(a) > 2:
            return os.path.normpath(os.path.join(entry["directory"], a[2:]))
    return None


def read_symbols(objects):
    """{object: (defined, undefined)}, mangled names, from nm."""
    table = {o: (set(), set()) for o in objects}
    objects = list(objects)
    for start in range(0, len(objects), 200):
        batch = objects[start:start + 200]
        out = subprocess.run(["nm", "-P", "-A"] + batch, check=True, capture_output=True,
                             text=True).stdout
        for line in out.splitlines():
            # "object: name type [value size]"
            head, _, rest = line.partition(": ")
            fields = rest.split()
            if len(fields) < 2 or head not in table:
                continue
            name, kind = fields[0], fields[1]
            if kind == "U":
                table[head][1].add(name)
            elif kind in "TDBRVWGSu" or kind == "i":
                table[head][0].add(name)
    return table


def demangle(names):
    out = subprocess.run(["c++filt"], input="\n".join(names), capture_output=True, text=True)
    lines = out.stdout.splitlines()
    return lines if len(lines) == len(names) else list(names)


def check_symbols(ranks, folders, entries, build_dir, bad, required):
    area_of_object = {}
    for e in entries:
        obj = object_of(e)
        if obj is None or not obj.endswith(".o"):
            continue  # a precompiled header
        members = [source_of(m, [build_dir]) for m in
                   unity_members(os.path.normpath(os.path.join(e["directory"], e["file"])))]
        members = [m for m in members if m and (not os.path.isfile(os.path.join(ROOT, m))
                                                or has_code(m))]
        areas = {area_of(m, folders) for m in members}
        if not areas:
            continue
        if None in areas:
            print(f"{rel(obj) or obj}: built from {', '.join(m for m in members if m)}, in no "
                  f"area of the layer list ({DOC}, ## Layers)")
            bad.append(obj)
            continue
        # A batch's files are one folder's, so one area's; the highest decides.
        area_of_object[obj] = max(areas, key=lambda a: ranks[a])
    present = [o for o in area_of_object if os.path.isfile(o)]
    if not present:
        if required:
            print("layers: no built objects to read the symbols of (build first)")
            bad.append("objects")
        else:
            print("layers: symbols not read (no build in BUILD_DIR)")
        return
    table = read_symbols(present)
    defined_by = defaultdict(set)
    for obj, (defined, _) in table.items():
        for name in defined:
            defined_by[name].add(area_of_object[obj])
    found = []
    # The allocation functions a program may replace (a benchmark counts
    # allocations so): the standard library defines them for everyone else.
    replaceable = re.compile(r"^_Z(nw|na|dl|da)")
    for obj, (_, undefined) in sorted(table.items()):
        area = area_of_object[obj]
        for name in sorted(undefined):
            if replaceable.match(name):
                continue
            owners = defined_by.get(name)
            if owners and min(ranks[a] for a in owners) > ranks[area]:
                found.append((obj, area, name, sorted(owners, key=lambda a: ranks[a])))
    for (obj, area, _, owners), pretty in zip(found, demangle([f[2] for f in found])):
        print(f"{rel(obj) or obj}: {area} uses {pretty}, defined only by {', '.join(owners)}, "
              f"a layer above it ({DOC}, ## Layers)")
        bad.append(obj)


def main():
    required = "--symbols" in sys.argv[1:]
    ranks = read_layers()
    folders = area_folders(ranks)
    build_dir = os.path.join(ROOT, os.environ.get("BUILD_DIR", "build"))
    windows_dir = os.path.join(ROOT, os.environ.get("WINDOWS_BUILD_DIR", "build-windows"))
    entries = compile_commands(build_dir)
    if not entries and required:
        fail(f"layers: no {os.path.relpath(build_dir, ROOT)}/compile_commands.json (build first)")
    bad = []
    check_includes(ranks, folders, entries + compile_commands(windows_dir), bad)
    check_symbols(ranks, folders, entries, build_dir, bad, required)
    if bad:
        return 1
    print("layers: clean")
    return 0


if __name__ == "__main__":
    sys.exit(main())
