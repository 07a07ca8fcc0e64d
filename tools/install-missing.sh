#!/usr/bin/env bash
# Installs those of the named Debian packages that are not installed yet. Nothing is
# fetched when all are there: apt-get (and its list update) runs only for missing ones,
# through sudo only when not running as root.
#
# Usage: bash tools/install-missing.sh PACKAGE...
set -euo pipefail

missing=()
for p in "$@"; do
    status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
    [ "$status" = "install ok installed" ] || missing+=("$p")
done
[ ${#missing[@]} -gt 0 ] || exit 0

sudo=()
if [ "$(id -u)" != 0 ]; then
    if ! command -v sudo >/dev/null; then
        echo "missing packages: ${missing[*]}; install them as root (sudo is not available)" >&2
        exit 1
    fi
    sudo=(sudo)
fi
echo "installing: ${missing[*]}" >&2
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -qq
"${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
