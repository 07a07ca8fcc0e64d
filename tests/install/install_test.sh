#!/usr/bin/env bash
# Installs the build into an empty prefix and runs two conversions from a C host compiled
# against the installed header only: the first in the installed library, the second in
# the helper program installed beside it. Both PDFs must pass qpdf and render.
#
# Usage: install_test.sh BUILD_DIR LIBDIR C_COMPILER "C_FLAGS" INPUT HOST_SOURCE
set -euo pipefail
build=$1 libdir=$2 cc=$3 cflags=$4 input=$5 host_source=$6

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix="$work/prefix"
mkdir "$prefix"
cmake --install "$build" --prefix "$prefix" >/dev/null

fail() { echo "FAIL: $*" >&2; exit 1; }
for f in "$libdir/QPX612T.so" "$libdir/KRVMT32W" bin/krvhost include/krv.h; do
    [ -f "$prefix/$f" ] || fail "$f is not installed"
done

# shellcheck disable=SC2086
"$cc" -std=c99 -Wall -Wextra -Werror $cflags -I"$prefix/include" "$host_source" \
    -o "$work/c_host" -ldl || fail "the C host does not compile against the installed header"

cp "$input" "$work/in.twg"
(cd "$work" && ./c_host "$prefix/$libdir/QPX612T.so" in.twg one.pdf two.pdf) ||
    fail "the C host's conversions failed"
cmp -s "$work/one.pdf" "$work/two.pdf" || fail "the delegated conversion gave other bytes"
for tool in qpdf pdftoppm mutool; do
    command -v "$tool" >/dev/null || fail "required tool $tool is not installed"
done
qpdf --check "$work/one.pdf" >/dev/null || fail "qpdf rejects the PDF"
[ -z "$(pdftoppm -r 36 "$work/one.pdf" 2>&1 >/dev/null)" ] || fail "pdftoppm complains"
[ -z "$(mutool draw -q -o /dev/null -F pnm -r 36 "$work/one.pdf" 2>&1 |
    grep -v 'ICC support is not available')" ] || fail "MuPDF complains"
"$prefix/bin/krvhost" --info "$prefix/$libdir/QPX612T.so" >/dev/null ||
    fail "the installed krvhost cannot query the installed library"
echo "installed tree works"
