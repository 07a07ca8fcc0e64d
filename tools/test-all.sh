#!/usr/bin/env bash
# Installs what the tests need, builds the normal (g++) and the sanitizer (clang, ASan and
# UBSan, with the fuzz targets) configurations, and runs every test in both.
set -euo pipefail
cd "$(dirname "$0")/.."

sudo=""
[ "$(id -u)" = 0 ] || sudo=sudo
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends \
    cmake ninja-build g++ binutils clang libclang-rt-14-dev libgtest-dev libgmock-dev \
    libbenchmark-dev qpdf poppler-utils ghostscript mupdf-tools python3 >/dev/null

jobs=$(nproc)
cmake -S . -B build/normal -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build/normal -j "$jobs"
ctest --test-dir build/normal --output-on-failure -j "$jobs"

CC=clang CXX=clang++ cmake -S . -B build/sanitize -G Ninja -DCMAKE_BUILD_TYPE=Debug \
    -DKRV_SANITIZE=ON -DKRV_FUZZ=ON
cmake --build build/sanitize -j "$jobs"
ctest --test-dir build/sanitize --output-on-failure -j "$jobs"
