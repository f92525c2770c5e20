#!/usr/bin/env bash
# The README's example install, as a user pastes it after scripts/test.sh:
# the block after the "example: install" mark, run from the top of the tree,
# in a scratch folder instead of /tmp/m and with this build instead of
# build/default.
source=$1
build=$2
source "$(dirname "$0")/common.sh"

block=$(awk '/<!-- example: install/ { mark = 1; next }
             mark && /^```/ { if (inside) exit; inside = 1; next }
             inside { print }' "$source/README.md")
[[ -n "$block" ]] || fail "README.md has no example block"
block=${block//\/tmp\/m/$scratch/m}
block=${block//build\/default\//$build/}
(cd "$source" && bash -euo pipefail -c "$block") >"$scratch/output" 2>&1 ||
  fail "the example failed: $(cat "$scratch/output")"
check_installed "$scratch/m"
grep -q '"result":"Installed"' "$scratch/output" || fail "the example prints no result table"
# Whoever runs it sees the run go by: a line per item (no bar: no terminal).
for item in "Korvid Viewer 3" "Korvid Editor"; do
  grep -qx "Installing “$item”…" "$scratch/output" || fail "no progress line for $item: $(cat "$scratch/output")"
done
echo "the README's example installed the sample disc"
