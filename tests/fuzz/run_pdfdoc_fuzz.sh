#!/usr/bin/env bash
# Runs the PDF document filter's fuzz target for a bounded time (run_fuzz.sh), keeping a
# sample of the files it writes, and then judges every kept file with qpdf --check.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
if ! command -v qpdf >/dev/null; then
    echo "qpdf is missing: install the qpdf package" >&2
    exit 1
fi
keep=$(mktemp -d)
trap 'rm -rf "$keep"' EXIT
KRV_FUZZ_KEEP_DIR="$keep" "$here/run_fuzz.sh" "$@" || exit 1
kept=0
for pdf in "$keep"/*.pdf; do
    [ -e "$pdf" ] || continue
    kept=$((kept + 1))
    qpdf --check "$pdf" >/dev/null 2>"$keep/qpdf.err"
    status=$?
    if [ $status -ne 0 ] || [ -s "$keep/qpdf.err" ]; then
        echo "qpdf --check fails on a kept file (exit $status):" >&2
        cat "$keep/qpdf.err" >&2
        exit 1
    fi
done
if [ $kept -eq 0 ]; then
    echo "the fuzz run kept no file to judge" >&2
    exit 1
fi
echo "qpdf --check passed on $kept kept files"
