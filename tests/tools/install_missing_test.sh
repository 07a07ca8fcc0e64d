#!/usr/bin/env bash
# tools/install-missing.sh against stand-ins for dpkg-query, apt-get, sudo and id that
# record how they are called: nothing is fetched or installed when every package is there,
# only the missing ones are installed, and sudo is used only by a user who is not root.
#
# Usage: install_missing_test.sh SOURCE_DIR
set -euo pipefail
script="$1/tools/install-missing.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/bin"
log="$work/calls"
cat >"$work/bin/dpkg-query" <<'STUB'
#!/usr/bin/env bash
for p in $INSTALLED; do
    [ "$p" = "${!#}" ] && { printf 'install ok installed'; exit 0; }
done
echo "dpkg-query: no packages found matching ${!#}" >&2
exit 1
STUB
cat >"$work/bin/apt-get" <<'STUB'
#!/usr/bin/env bash
echo "apt-get $*" >>"$CALLS"
STUB
cat >"$work/bin/sudo" <<'STUB'
#!/usr/bin/env bash
echo "sudo" >>"$CALLS"
exec "$@"
STUB
cat >"$work/bin/id" <<'STUB'
#!/usr/bin/env bash
echo "$USER_ID"
STUB
chmod +x "$work/bin/"*

failures=0
# name | installed packages | user id | packages asked for | expected calls
while IFS='|' read -r name installed uid asked expected; do
    : >"$log"
    PATH="$work/bin:$PATH" INSTALLED="$installed" USER_ID="$uid" CALLS="$log" \
        bash "$script" $asked 2>/dev/null || { echo "FAIL $name: the script failed"; failures=1; }
    calls=$(paste -sd ';' "$log")
    if [ "$calls" != "$expected" ]; then
        echo "FAIL $name: calls '$calls', expected '$expected'"
        failures=1
    fi
done <<'CASES'
all there, a user|a b c|1000|a b c|
all there, root|a b c|0|a b c|
one missing, root|a c|0|a b c|apt-get update -qq;apt-get install -y -qq --no-install-recommends b
two missing, a user|a|1000|a b c|sudo;apt-get update -qq;sudo;apt-get install -y -qq --no-install-recommends b c
CASES
exit $failures
