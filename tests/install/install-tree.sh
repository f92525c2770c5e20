#!/usr/bin/env bash
# `cmake --install` into a scratch prefix gives a working system: an install
# through the installed HUB and Ostrand and the installed tools, with no
# setting, and nothing installed that names the build tree.
build=$1
source=$2
cmake=$3
source "$(dirname "$0")/common.sh"

prefix=$scratch/usr
"$cmake" --install "$build" --prefix "$prefix" >"$scratch/install.log" || fail "cmake --install: $(cat "$scratch/install.log")"

# Text files that name the build tree would break once it is gone.
if named=$(grep -rIl -- "$build" "$prefix"); then fail "installed files name the build tree: $named"; fi
settings=$prefix/lib/ostrand/Ostrand.app/Contents/Resources/Settings.plist
grep -q "<string>$prefix/libexec/ostrand/ToolTable.plist</string>" "$settings" || fail "settings: $(cat "$settings")"
grep -q "exec.path\">$prefix/libexec/ostrand/ostrand-run-privileged<" \
  "$prefix/share/polkit-1/actions/com.korvid.ostrand.run-privileged.policy" || fail "the polkit action names another helper"
for tool in ditto chflags defaults getconf ostrand-run-privileged; do
  [[ -x $prefix/libexec/ostrand/$tool ]] || fail "$tool is not installed"
done
for entry in "$prefix"/share/applications/*.desktop; do
  exe=$(sed -n 's/^Exec="\{0,1\}\([^"]*\)"\{0,1\}.*/\1/p' "$entry")
  [[ -x $exe ]] || fail "$entry starts $exe, which is not there"
done
[[ $(ls "$prefix/share/applications") == *com.korvid.Ostrand.desktop* ]] || fail "no desktop entry for Ostrand"
# The helper finds the stand-ins its table names beside it.
mkdir -p "$scratch/copy-from" && echo copied >"$scratch/copy-from/file"
"$prefix/libexec/ostrand/ostrand-run-privileged" /usr/bin/ditto -- "$scratch/copy-from" "$scratch/copy-to" ||
  fail "the installed helper cannot run the installed ditto"
[[ $(cat "$scratch/copy-to/file") == copied ]] || fail "the installed helper's ditto copied nothing"

machine=$scratch/machine
# The installed bundle uses the linux layout: the disc is where the desktop
# mounts it.
make_disc "$build" "$machine" "$prefix/lib/ostrand/Ostrand.app/Contents/Resources/Settings.plist"
run_install "$prefix/bin/HUB" "$prefix/lib/ostrand/Ostrand.app" "$machine"
check_linux_places "$machine"

# The other deliverables start from their installed places too.
"$prefix/bin/tavlo-host" formats >/dev/null || fail "the installed tavlo-host does not find its plug-in"
env OSTRAND_UI=headless OSTRAND_OPEN_COMMAND=true OSTRAND_TRANSCRIPT="$scratch/leafwick.jsonl" \
  "$prefix/lib/ostrand/Leafwick.app/Contents/MacOS/Leafwick" || fail "the installed Leafwick failed"
[[ $(cat "$scratch/leafwick.jsonl") == '{"kind":"exit","status":0}' ]] ||
  fail "the installed Leafwick did not open its read-me: $(cat "$scratch/leafwick.jsonl")"
echo "the installed tree installed the sample disc"

# The installed aulog reads its passphrase from the installed installer: with
# the setting taken out of that one, it fails and names it.
sed -i '/<key>AULOG_PASSPHRASE<\/key>/,+1d' "$settings"
if said=$(env -u AULOG_PASSPHRASE "$prefix/bin/aulog" show "$scratch/none.dat" 2>&1); then
  fail "the installed aulog found a passphrase elsewhere: $said"
fi
[[ $said == *"$prefix/lib/ostrand/Ostrand.app/Contents/Resources/Settings.plist"* ]] ||
  fail "the installed aulog does not read the installed bundle: $said"
