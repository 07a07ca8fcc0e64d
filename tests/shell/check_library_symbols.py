#!/usr/bin/env python3
"""Checks every filter library in $KRV_BUILD_DIR/lib.

exports: the dynamic symbols it defines are exactly the names of its version script:
shell/exports.map, or the map of the first NAME-PATTERN=MAP argument whose pattern
matches the library's file name.
writable-data: every symbol in its writable data sections (.data, .bss, .tdata, .tbss)
matches a pattern of the allowlist, so that no mutable state lives outside the
DataSegment except the few process-wide objects named there.
"""
import glob
import os
import re
import shutil
import subprocess
import sys

WRITABLE = {'.data', '.bss', '.tdata', '.tbss'}


def fail(message):
    print('FAIL: ' + message)
    sys.exit(1)


def tool(name):
    path = shutil.which(name)
    if not path:
        fail(name + ' is missing (install binutils)')
    return path


def libraries():
    build = os.environ.get('KRV_BUILD_DIR')
    if not build:
        fail('KRV_BUILD_DIR is not set')
    found = sorted(glob.glob(os.path.join(build, 'lib', '*.so')))
    if not found:
        fail('no filter library in ' + os.path.join(build, 'lib'))
    return found


def export_names(map_file):
    text = open(map_file).read()
    body = re.search(r'global:(.*?)local:', text, re.S)
    if not body:
        fail('no global section in ' + map_file)
    return {n.strip() for n in body.group(1).split(';') if n.strip()}


def check_exports(map_file, special):
    maps = []
    for pair in special:
        pattern, _, other = pair.partition('=')
        maps.append((re.compile(pattern), other))
    nm = tool('nm')
    bad = False
    for lib in libraries():
        expected = export_names(next((m for p, m in maps if p.fullmatch(os.path.basename(lib))),
                                     map_file))
        out = subprocess.run([nm, '-D', '--defined-only', lib], capture_output=True,
                             text=True, check=True).stdout
        names = {line.split()[-1] for line in out.splitlines() if line.strip()}
        names = {n.split('@')[0] for n in names}
        if names != expected:
            bad = True
            print('%s: extra %s, missing %s' % (os.path.basename(lib),
                                                sorted(names - expected),
                                                sorted(expected - names)))
        else:
            print('%s: %d exports' % (os.path.basename(lib), len(names)))
    if bad:
        fail('exports differ from their version scripts')


def lto_local_name(name):
    """The name a link-time-optimised local symbol had before the optimiser renamed it:
    "g.lto_priv.0" is still g, which objdump -C cannot demangle with the suffix."""
    match = re.fullmatch(r'(\S+)\.lto_priv\.\d+', name)
    if not match:
        return name
    base = match.group(1)
    if base.startswith('_Z'):
        base = subprocess.run([tool('c++filt'), base], capture_output=True, text=True,
                              check=True).stdout.strip()
    return base


def check_writable(allowlist_file):
    patterns = []
    for line in open(allowlist_file):
        line = line.split('#', 1)[0].strip()
        if line:
            patterns.append(re.compile(line))
    objdump = tool('objdump')
    bad = False
    for lib in libraries():
        out = subprocess.run([objdump, '-t', '-C', lib], capture_output=True, text=True,
                             check=True).stdout
        for line in out.splitlines():
            if '\t' not in line:
                continue
            left, right = line.split('\t', 1)
            fields = left.split()
            if len(fields) < 3 or fields[-1] not in WRITABLE:
                continue
            flags = left[17:24]
            if 'd' in flags or 'f' in flags:  # section and file symbols
                continue
            name = right.split(None, 1)[1].strip() if len(right.split(None, 1)) > 1 else ''
            name = lto_local_name(name)
            if not name or any(p.fullmatch(name) for p in patterns):
                continue
            bad = True
            print('%s: writable %s %s' % (os.path.basename(lib), fields[-1], name))
    if bad:
        fail('writable data outside the allowlist ' + allowlist_file)
    print('writable data: only allowlisted symbols')


if __name__ == '__main__':
    if len(sys.argv) < 3 or sys.argv[1] not in ('exports', 'writable-data') or (
            sys.argv[1] == 'writable-data' and len(sys.argv) != 3):
        fail('usage: check_library_symbols.py exports MAP [NAME-PATTERN=MAP]... | '
             'writable-data ALLOWLIST')
    if sys.argv[1] == 'exports':
        check_exports(sys.argv[2], sys.argv[3:])
    else:
        check_writable(sys.argv[2])
