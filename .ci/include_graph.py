#!/usr/bin/python3
"""The include graph of src/: no circle among its units, nothing in the library's rooms
(src/elg, src/imageio) from the programs' rooms, and elgtool's layers in one direction.

A unit is a header with its source (x.hpp and x.cpp are one node), so that two units that
include each other through their sources are a circle too. Says each fault and exits 1."""
import pathlib
import re
import sys

root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else ".").resolve()
src = root / "src"
include = re.compile(r'^\s*#\s*include\s*"([^"]+)"', re.M)

def unit(path):
    return str(path.relative_to(src).with_suffix(""))

graph = {}
for path in sorted(src.rglob("*")):
    if path.suffix not in (".c", ".cpp", ".h", ".hpp"):
        continue
    node = graph.setdefault(unit(path), set())
    for name in include.findall(path.read_text(errors="replace")):
        target = next((base / name for base in (src, path.parent) if (base / name).is_file()), None)
        if target is not None and target.is_relative_to(src) and unit(target) != unit(path):
            node.add(unit(target))

faults = []
# elgtool's layers, each including only from those before it; the library's rooms from none.
layers = ["elgtool/command_line/", "elgtool/batch/", "elgtool/commands/"]
programs = ("cli/", "bmp/", "elgtool/", "gdk_pixbuf/", "qt/", "wic/", "installer/")
for node, targets in sorted(graph.items()):
    for target in sorted(targets):
        if node.startswith(("elg/", "imageio/")) and target.startswith(programs):
            faults.append(f"{node} includes {target}: the library's rooms include no program's")
        rank = [i for i, layer in enumerate(layers) if node.startswith(layer)]
        target_rank = [i for i, layer in enumerate(layers) if target.startswith(layer)]
        if rank and target_rank and target_rank[0] > rank[0]:
            faults.append(f"{node} includes {target}: a layer above its own")

# Depth-first search; a grey node met again closes a circle.
state = {}
def visit(node, stack):
    state[node] = "grey"
    stack.append(node)
    for target in sorted(graph.get(node, ())):
        if state.get(target) == "grey":
            faults.append("circle: " + " -> ".join(stack[stack.index(target):] + [target]))
        elif target not in state:
            visit(target, stack)
    stack.pop()
    state[node] = "black"

sys.setrecursionlimit(10000)
for node in sorted(graph):
    if node not in state:
        visit(node, [])

for fault in faults:
    print(fault)
print(f"include graph of src/: {len(graph)} units, "
      f"{sum(len(t) for t in graph.values())} includes, {len(faults)} faults")
sys.exit(1 if faults else 0)
