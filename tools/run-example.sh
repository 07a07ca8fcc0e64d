#!/usr/bin/env bash
# Builds the PDF-graphics filter QPX612T.so and converts the example picture
# examples/example.twg and the example 3-D model examples/model3d.twg into one-page PDFs;
# builds the PostScript filter KVN107T.so and the PDF document filter KVN107T-PDF.so and
# converts the example document examples/example.icf into PostScript and into a PDF; then
# says where the files are.
#
# Usage: bash tools/run-example.sh [build directory]   (default: build/example)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/example}

# What building and checking needs, installed when missing.
bash tools/install-missing.sh cmake ninja-build g++ qpdf ghostscript

mkdir -p "$build"
build=$(cd "$build" && pwd)
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKRV_TESTS=OFF >/dev/null
cmake --build "$build" --target QPX612T KVN107T KVN107T-PDF krvhost >/dev/null

work="$build/example-run"
library="$build/lib/QPX612T.so"
for name in example model3d; do
    rm -rf "$work"
    mkdir -p "$work"
    # The filter deletes the intermediate file once it has converted it: give it a copy.
    cp "examples/$name.twg" "$work/$name.twg"
    output="$build/$name.pdf"
    rm -f "$output"
    "$build/bin/krvhost" --quiet --format "Adobe PDF Graphics" "$library" "$work/$name.twg" "$output"
    rm -rf "$work"
    qpdf --check "$output" >/dev/null
    echo "PDF written: $output"
done

# The example document through a document filter (the filter deletes its input, so a copy
# goes in): format, library, output file.
convert_document() {
    rm -rf "$work"
    mkdir -p "$work"
    cp examples/example.icf "$work/example.icf"
    rm -f "$3"
    "$build/bin/krvhost" --quiet --format "$1" "$build/lib/$2" "$work/example.icf" "$3"
    rm -rf "$work"
}

output="$build/example.ps"
convert_document "PostScript (BETA)" KVN107T.so "$output"
gs -q -dSAFER -dBATCH -dNOPAUSE -sPAPERSIZE=letter -sDEVICE=nullpage "$output"
echo "PostScript written: $output"

output="$build/example-document.pdf"
convert_document "Adobe Acrobat PDF" KVN107T-PDF.so "$output"
qpdf --check "$output" >/dev/null
echo "PDF written: $output"
