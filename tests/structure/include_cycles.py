#!/usr/bin/env python3
"""Fails when the #include lines of the source tree make a cycle between top-level folders.

The one allowed cycle is subsystem 1's: shell and runtime call each other. The definition
of the DataSegment (shell/data_segment.h and .cpp) holds every subsystem's state, so its
includes of other folders' *_state.h headers are not edges; any other include it makes is.

usage: include_cycles.py <source root>
       include_cycles.py --self-test   (the check against small trees it builds)
"""
import os
import re
import sys
import tempfile

ALLOWED = {frozenset({'shell', 'runtime'})}
DATA_SEGMENT = {'shell/data_segment.h', 'shell/data_segment.cpp'}
SOURCE = re.compile(r'\.(h|hpp|cpp|cc)$')
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"', re.M)


def folders(root):
    for name in sorted(os.listdir(root)):
        path = os.path.join(root, name)
        if os.path.isdir(path) and not name.startswith('.') and not name.startswith('build'):
            yield name


def edges(root):
    found = {}
    for top in folders(root):
        for directory, _, files in os.walk(os.path.join(root, top)):
            for name in files:
                if not SOURCE.search(name):
                    continue
                path = os.path.join(directory, name)
                relative = os.path.relpath(path, root).replace(os.sep, '/')
                with open(path, encoding='utf-8', errors='replace') as source:
                    text = source.read()
                for included in INCLUDE.findall(text):
                    target = included.split('/')[0]
                    if '/' not in included or target == top:
                        continue
                    if not os.path.isdir(os.path.join(root, target)):
                        continue
                    if relative in DATA_SEGMENT and included.endswith('_state.h'):
                        continue
                    found.setdefault((top, target), relative + ' includes ' + included)
    return found


def components(nodes, graph):
    """Tarjan's strongly connected components."""
    index, low, stack, on_stack, result = {}, {}, [], set(), []

    def visit(node):
        index[node] = low[node] = len(index)
        stack.append(node)
        on_stack.add(node)
        for other in graph.get(node, ()):
            if other not in index:
                visit(other)
                low[node] = min(low[node], low[other])
            elif other in on_stack:
                low[node] = min(low[node], index[other])
        if low[node] == index[node]:
            component = set()
            while True:
                other = stack.pop()
                on_stack.discard(other)
                component.add(other)
                if other == node:
                    break
            result.append(component)

    for node in sorted(nodes):
        if node not in index:
            visit(node)
    return result


def check(root):
    found = edges(root)
    graph = {}
    for source, target in found:
        graph.setdefault(source, set()).add(target)
    nodes = set(graph) | {t for targets in graph.values() for t in targets}
    bad = [c for c in components(nodes, graph) if len(c) > 1 and frozenset(c) not in ALLOWED]
    return found, bad


def self_test():
    cases = [
        ('subsystem 1 and the DataSegment', {
            'shell/entry.cpp': 'runtime/runtime.h',
            'runtime/heap.cpp': 'shell/shell.h',
            'shell/data_segment.h': 'graphics/graphics_state.h',
            'graphics/reader.cpp': 'shell/data_segment.h',
        }, False),
        ('two subsystems', {
            'graphics/reader.cpp': 'pdfgraphics/pdfgraphics.h',
            'pdfgraphics/pdf_writer.cpp': 'graphics/graphics.h',
        }, True),
        ('a cycle through three folders', {
            'graphics/reader.cpp': 'document/code_page.h',
            'document/code_page.cpp': 'layout/layout.h',
            'layout/engine.cpp': 'graphics/graphics.h',
        }, True),
        ('the DataSegment including more than state', {
            'shell/data_segment.h': 'graphics/reader.h',
            'graphics/reader.cpp': 'shell/data_segment.h',
        }, True),
    ]
    failed = False
    for what, includes, cycle in cases:
        with tempfile.TemporaryDirectory() as root:
            for source, included in includes.items():
                for path in (source, included):
                    os.makedirs(os.path.join(root, os.path.dirname(path)), exist_ok=True)
                with open(os.path.join(root, source), 'a') as out:
                    out.write('#include "' + included + '"\n')
            _, bad = check(root)
            if bool(bad) != cycle:
                print('FAIL: ' + what + (': cycle missed' if cycle else ': cycle reported'))
                failed = True
    return 1 if failed else 0


def main():
    if sys.argv[1:] == ['--self-test']:
        return self_test()
    if len(sys.argv) != 2:
        print(__doc__)
        return 2
    root = sys.argv[1]
    found, bad = check(root)
    if not found:
        print('FAIL: no include between folders found under ' + root)
        return 1
    for component in bad:
        print('FAIL: include cycle between ' + ', '.join(sorted(component)) + ':')
        for (source, target), example in sorted(found.items()):
            if source in component and target in component:
                print('  ' + source + ' -> ' + target + ': ' + example)
    return 1 if bad else 0


if __name__ == '__main__':
    sys.exit(main())
