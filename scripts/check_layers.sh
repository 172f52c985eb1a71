#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Fails on an #include "..." in src/ that points up or sideways: a file may
# include its own layer's headers and those of the layers its layer links,
# directly or through others. Above the table layer, only the store's
# Operation may include the journal's Transaction. The layers and their links are read from the
# plov_layer() lines of CMakeLists.txt, so that the graph is written once.
set -euo pipefail
cd "$(dirname "$0")/.."
exec python3 - "$@" <<'EOF'
import os
import re
import sys

def cmake_calls(text, command):
    text = re.sub(r"#[^\n]*", "", text)
    for m in re.finditer(r"\b" + command + r"\s*\(([^)]*)\)", text):
        yield m.group(1).split()

cmake = open("CMakeLists.txt").read()
layer_of_dir = {}  # folder under src/ -> layer
links = {}         # layer or executable -> what it links
for args in cmake_calls(cmake, "plov_layer"):
    layer_of_dir[args[1]] = args[0]
    links[args[0]] = args[2:]

# Files of src/ built straight into an executable (main.cpp) see what the
# executable links.
exe_of_file = {}
for args in cmake_calls(cmake, "add_executable"):
    for src in args[1:]:
        if src.startswith("src/"):
            exe_of_file[src[len("src/"):]] = args[0]
for args in cmake_calls(cmake, "target_link_libraries"):
    if args[0] in exe_of_file.values():
        links[args[0]] = [a for a in args[1:] if a not in ("PRIVATE", "PUBLIC", "INTERFACE")]

# Headers generated into the build tree belong to the layer that publishes
# their folder.
generated = {}
gen_layer = None
for args in cmake_calls(cmake, "target_include_directories"):
    if any("generated" in a for a in args[1:]):
        gen_layer = args[0]
for args in cmake_calls(cmake, "configure_file"):
    if len(args) >= 2 and gen_layer:
        generated[os.path.basename(args[1])] = gen_layer

def reach(start):
    seen, todo = set(), [start]
    while todo:
        for dep in links.get(todo.pop(), []):
            if dep not in seen:
                seen.add(dep)
                todo.append(dep)
    return seen

def layer_of(rel):
    return exe_of_file.get(rel) or layer_of_dir.get(os.path.dirname(rel))

journal_users = {"store/operation.cpp"}
include_re = re.compile(r'^\s*#\s*include\s+"([^"]+)"')
problems = []
for root, _, files in os.walk("src"):
    for name in sorted(files):
        if not name.endswith((".cpp", ".h")):
            continue
        path = os.path.join(root, name)
        rel = os.path.relpath(path, "src")
        own = layer_of(rel)
        if own is None:
            problems.append(f"{path}: in no layer of CMakeLists.txt")
            continue
        allowed = reach(own) | {own}
        for lineno, line in enumerate(open(path, encoding="latin-1"), 1):
            m = include_re.match(line)
            if not m:
                continue
            inc = m.group(1)
            # Quoted includes are looked up beside the file first, then in src/.
            beside = os.path.normpath(os.path.join(os.path.dirname(rel), inc))
            if os.path.exists(os.path.join("src", beside)):
                target = layer_of(beside)
            elif os.path.exists(os.path.join("src", inc)):
                target = layer_of(os.path.normpath(inc))
            elif inc in generated:
                target = generated[inc]
            else:
                problems.append(f'{path}:{lineno}: "{inc}" is no file of src/')
                continue
            if target not in allowed:
                problems.append(f'{path}:{lineno}: "{inc}": {own} does not link {target}')
            # A screen that drove the journal itself could get the order of a
            # transaction wrong; the store's Operation is the one way in.
            if (os.path.normpath(beside if os.path.exists(os.path.join("src", beside)) else inc)
                    == "platform/tables/journal.h"
                    and not rel.startswith("platform/tables/")
                    and rel not in journal_users):
                problems.append(f'{path}:{lineno}: "{inc}": only {", ".join(sorted(journal_users))} '
                                "may drive a Transaction; use app::Operation")

for p in problems:
    print(p)
if problems:
    print(f"check_layers: {len(problems)} include(s) outside the layering", file=sys.stderr)
    sys.exit(1)
print("check_layers: every include of src/ follows the layering")
EOF
