#!/usr/bin/env bash
# The install records: one item with automatic updates is installed twice
# through HUB in a fresh system root; the installer log and the deciphered
# auto-update log are shown, then a changed auto-update log is refused.
set -euo pipefail
build=${1:?build folder}
out=${2:?output folder}
here=$out/records
rm -rf "$here"
mkdir -p "$here"
root=$here/root
runtime=$(mktemp -d /tmp/ostrand-records-XXXXXX)
trap 'rm -rf "$runtime"' EXIT
mkdir -p "$root/Users/demo/desktop" "$root/Users/demo/.Trash"
prefs=$root/Library/Preferences

cat > "$here/disc.json" <<'JSON'
{
  "disc": "/Volumes/Korvid Disc",
  "list": "/private/tmp/Install/InstallList.plist",
  "discPlist": true,
  "files": {"/private/tmp/Install/ACCInstall.plist":
            "<plist version=\"1.0\"><dict><key>IsWriteToAULog</key><true/></dict></plist>"},
  "items": [
    {"item": {"ItemName": "Korvid Viewer", "Signature": "KvVw", "DisplayName": {"en": "Korvid Viewer 3"},
              "numberWithMainAppInstall": "1", "SupportApp": {"SupportAutoUpdate": true},
              "SearchPath": "/Applications/Korvid Utilities/Korvid Viewer.app",
              "Copy Destination Folder": "/Applications/Korvid Utilities",
              "Install Files Folder": "/Mac/Viewer Files", "Path": "Mac/Items/Viewer.plist",
              "RecordAliasHandle": {"Korvid Viewer": "/Applications/Korvid Utilities/Korvid Viewer.app"}},
     "installFiles": {"Viewer ReadMe.txt": "How to use the viewer."},
     "archive": {"entries": {"Korvid Viewer.app/Contents/Info.plist": "<plist/>"}, "version": "3.0.0"}}
  ]
}
JSON
OSTRAND_ROOT=$root "$build/tools/discmaker/discmaker" --launchme "$build/tools/discmaker/discmaker-launchme" \
  "$here/disc.json"

install() {
  env OSTRAND_ROOT="$root" XDG_RUNTIME_DIR="$runtime" HOME=/Users/demo OSTRAND_UI=headless OSTRAND_AUTH=grant \
    OSTRAND_TOOLS="$build/tools/run-privileged/ToolTable.plist" OSTRAND_PAUSE_SCALE=0.1 \
    OSTRAND_TRANSCRIPT="$here/transcript-$1.jsonl" \
    "$build/apps/HUB.app/Contents/MacOS/HUB" --installer "$build/apps/Ostrand.app" \
    --list /private/tmp/Install/InstallList.plist --area "$2" --zep 1 --country 3 --wait > "$here/hub-$1.jsonl"
}
install first Europe
install second Japan
echo "installer log after two runs (the signature once, the area of the second run):"
sed 's/^/  /' "$prefs/com.korvid.ic_installer.plist"
echo "auto-update log ($(stat -c %s "$prefs/com.korvid.ic_autoupdatelog.dat") enciphered bytes), deciphered:"
"$build/tools/aulog/aulog" --bundle "$build/apps/Ostrand.app" show "$prefs/com.korvid.ic_autoupdatelog.dat" |
  sed 's/^/  /'

# One changed byte: the log no longer deciphers, and a run refuses it.
printf '\x00' | dd of="$prefs/com.korvid.ic_autoupdatelog.dat" bs=1 seek=60 conv=notrunc status=none
echo "after one byte was changed:"
"$build/tools/aulog/aulog" --bundle "$build/apps/Ostrand.app" show "$prefs/com.korvid.ic_autoupdatelog.dat" 2>&1 |
  sed 's/^/  /' || true
install third Europe
echo "  the next run says: $(grep '"kind":"dialog"' "$here/transcript-third.jsonl" | head -1 |
  sed 's/.*"text":"\([^"]*\)".*/\1/')"
