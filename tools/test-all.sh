#!/usr/bin/env bash
# Installs what the tests need, builds the normal (g++) and the sanitizer (clang, ASan and
# UBSan, with the fuzz targets) configurations, and runs every test in both; then builds
# and runs only the tests labelled "tsan" under ThreadSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."

bash tools/install-missing.sh \
    cmake ninja-build g++ binutils clang libclang-rt-dev libgtest-dev libgmock-dev \
    libbenchmark-dev qpdf poppler-utils ghostscript mupdf-tools python3

jobs=$(nproc)
# Warnings are errors here, as in every developer's and CI build.
cmake -S . -B build/normal -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKRV_WERROR=ON
cmake --build build/normal -j "$jobs"
ctest --test-dir build/normal --output-on-failure -j "$jobs"

CC=clang CXX=clang++ cmake -S . -B build/sanitize -G Ninja -DCMAKE_BUILD_TYPE=Debug \
    -DKRV_SANITIZE=ON -DKRV_FUZZ=ON -DKRV_WERROR=ON
cmake --build build/sanitize -j "$jobs"
ctest --test-dir build/sanitize --output-on-failure -j "$jobs"

CC=clang CXX=clang++ cmake -S . -B build/tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKRV_TSAN=ON -DKRV_WERROR=ON
cmake --build build/tsan -j "$jobs" --target krv_tsan_tests
ctest --test-dir build/tsan --output-on-failure -j "$jobs" -L tsan
