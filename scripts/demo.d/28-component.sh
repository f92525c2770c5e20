#!/usr/bin/env bash
# Component mode: the differential updater Deltaflow has the installer of a
# component package install one component into an installed application,
# then remove it again, in a fresh system root; the records are shown after
# each step.
set -euo pipefail
build=${1:?build folder}
out=${2:?output folder}
here=$out/component
rm -rf "$here"
mkdir -p "$here"
root=$here/root
runtime=$(mktemp -d /tmp/ostrand-component-XXXXXX)
trap 'rm -rf "$runtime"' EXIT
mkdir -p "$root/Users/demo" "$root/Applications/Korvid Viewer/Korvid Viewer.app/Contents" "$root/Library/Preferences"
echo '<plist/>' > "$root/Applications/Korvid Viewer/Korvid Viewer.app/Contents/Info.plist"
# The area of the auto-update entry comes from the installer log.
cat > "$root/Library/Preferences/com.korvid.ic_installer.plist" <<'PLIST'
<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict><key>Region</key><string>Europe</string></dict></plist>
PLIST

# The README's component example.
OSTRAND_ROOT=$root "$build/tools/discmaker/discmaker" --installer "$build/apps/Ostrand.app" \
  tools/discmaker/examples/component.json

deltaflow() {
  local status=0
  env OSTRAND_ROOT="$root" XDG_RUNTIME_DIR="$runtime" HOME=/Users/demo OSTRAND_UI=headless OSTRAND_AUTH=grant \
    OSTRAND_TOOLS="$build/tools/run-privileged/ToolTable.plist" OSTRAND_TRANSCRIPT="$here/transcript-$1.jsonl" \
    "$build/apps/Deltaflow.app/Contents/MacOS/Deltaflow" --installer "$root/tmp/Codec Package/Ostrand.app" \
    --hide-progress-bar --auto-update --send-aupr --parent-name "Korvid Viewer" "${@:2}" > "$here/deltaflow-$1.jsonl" ||
    status=$?
  echo "$1: exit status $status"
}
records() {
  echo "  component folder: $(cd "$root/Applications/Korvid Viewer" && find . -mindepth 1 | sort | tr '\n' ' ')"
  local list="$root/Library/Application Support/Korvid_Inc_IC/Trellis/com.korvid.ic_uninstall_loglist.xml"
  if [ -f "$list" ]; then sed 's/^/  /' "$list"; else echo "  (no uninstall log list)"; fi
  "$build/tools/aulog/aulog" --bundle "$build/apps/Ostrand.app" show \
    "$root/Library/Preferences/com.korvid.ic_autoupdatelog.dat" | sed 's/^/  /'
}
deltaflow install --parent-folder "/Applications/Korvid Viewer"
records
deltaflow uninstall --uninstall-name Codec
records
deltaflow "uninstall-again" --uninstall-name Codec
