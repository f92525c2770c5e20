#!/usr/bin/env bash
# The install records: one item with automatic updates is installed twice
# through HUB in a fresh system root; the installer log and the deciphered
# auto-update log are shown, then a changed auto-update log is refused.
set -euo pipefail
build=${1:?build folder}
out=${2:?output folder}
source "$(dirname "$0")/lib.sh"
demo_machine records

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
demo_disc

install() {
  demo_hub "$here/transcript-$1.jsonl" -- \
    --list /private/tmp/Install/InstallList.plist --area "$2" --zep 1 --country 3 --wait > "$here/hub-$1.jsonl"
}
install first Europe
install second Japan
echo "installer log after two runs (the signature once, the area of the second run):"
sed 's/^/  /' "$prefs/com.korvid.ic_installer.plist"
echo "auto-update log ($(stat -c %s "$prefs/com.korvid.ic_autoupdatelog.dat") enciphered bytes), deciphered:"
demo_aulog | sed 's/^/  /'

# One changed byte: the log no longer deciphers, and a run refuses it.
printf '\x00' | dd of="$prefs/com.korvid.ic_autoupdatelog.dat" bs=1 seek=60 conv=notrunc status=none
echo "after one byte was changed:"
demo_aulog 2>&1 | sed 's/^/  /' || true
# That run fails, and says so by its status too.
status=0
install third Europe || status=$?
if [[ $status == 0 ]]; then
  echo "25-records: the run over a damaged auto-update log ended with status 0" >&2
  exit 1
fi
echo "  the next run says: $(grep '"kind":"dialog"' "$here/transcript-third.jsonl" | head -1 |
  sed 's/.*"text":"\([^"]*\)".*/\1/'), and ends with status $status"
