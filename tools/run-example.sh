#!/usr/bin/env bash
# Builds the PDF-graphics filter QPX612T.so and converts the example picture
# examples/example.twg into a one-page PDF, then says where the PDF is.
#
# Usage: bash tools/run-example.sh [build directory]   (default: build/example)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
build=${1:-build/example}

# What building and checking needs; installed with apt-get when missing.
packages=(cmake ninja-build g++ libbenchmark-dev python3 qpdf)
missing=()
for p in "${packages[@]}"; do
    dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
    sudo=""
    [ "$(id -u)" = 0 ] || sudo=sudo
    export DEBIAN_FRONTEND=noninteractive
    $sudo apt-get update -qq
    $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKRV_TESTS=OFF >/dev/null
targets=(QPX612T)
if [ -f tools/krvhost.cpp ]; then
    targets+=(krvhost)
fi
cmake --build "$build" --target "${targets[@]}" >/dev/null

work="$build/example-run"
rm -rf "$work"
mkdir -p "$work"
# The filter deletes the intermediate file once it has converted it: give it a copy.
cp examples/example.twg "$work/example.twg"
library="$root/$build/lib/QPX612T.so"
input="$root/$work/example.twg"
output="$root/$build/example.pdf"
rm -f "$output"

if [ -x "$build/bin/krvhost" ]; then
    "$build/bin/krvhost" "$library" "$input" "$output" "Adobe PDF Graphics"
else
    # Until the command-line host is built: the same one-shot conversion through ctypes.
    python3 - "$library" "$input" "$output" <<'EOF'
import ctypes, sys
library, source, target = sys.argv[1:4]
filter_library = ctypes.CDLL(library)
options = (ctypes.c_char_p * 1)(None)
code = filter_library.KRVto(source.encode(), target.encode(), b"Adobe PDF Graphics", options, None)
print(f"conversion code {code}")
sys.exit(code)
EOF
fi
rm -rf "$work"

qpdf --check "$output" >/dev/null
echo "PDF written: $output"
