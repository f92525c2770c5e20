#!/usr/bin/env bash
# The update of step 22 on a machine of the linux layout, the installed
# package's: the logical folders land in their FHS and XDG places (the
# applications in /opt/korvid, the installer log in /etc/opt/korvid, the disc
# where the desktop mounts it), nothing is made at the top of the root under
# the original platform's names, and the new viewer, whose program runs here,
# gets a desktop entry in the applications menu.
set -euo pipefail
build=${1:?build folder}
out=${2:?output folder}
source "$(dirname "$0")/lib.sh"
demo_machine linux-layout
rm -rf "$root/Users"
layout=(OSTRAND_LAYOUT=linux OSTRAND_LAYOUT_SETTINGS="$build/apps/Ostrand.app/Contents/Resources/Settings.plist")
mkdir -p "$root/home/demo"

apps="/Applications/Korvid Utilities"
info='<plist><dict><key>CFBundleExecutable</key><string>Korvid Viewer</string><key>CFBundleIdentifier</key><string>com.korvid.viewer</string><key>CFBundleName</key><string>Korvid Viewer</string></dict></plist>'
cat > "$here/disc.json" <<JSON
{
  "disc": "/Volumes/Korvid Disc",
  "list": "/private/tmp/Install/InstallList.plist",
  "discPlist": true,
  "installed": {
    "$apps/Korvid Viewer.app/Contents/Info.plist": "version 2",
    "$apps/Korvid Viewer.app/Contents/Frameworks/RIX.framework/RIX": "the image library"
  },
  "items": [
    {"item": {"ItemName": "Korvid Viewer", "numberWithMainAppInstall": "1", "appExistsAtPath": "true",
              "SearchPath": "$apps/Korvid Viewer.app", "Copy Destination Folder": "$apps",
              "Install Files Folder": "/Mac/Viewer Files", "Path": "Mac/Items/Viewer.plist",
              "DeleteFilesBeforeMainInstall": ["$apps/Korvid Viewer.app"],
              "RIX": "/Mac/RIX/RIX", "numberWithRIXInstall": "0",
              "arrayWithDeleteRIX": ["$apps/Korvid Viewer.app/Contents/Frameworks/RIX.framework"],
              "NeedRIXBundle": ["$apps/Korvid Viewer.app"], "RIXSearchPath": "/Contents/Frameworks"},
     "installFiles": {"Viewer ReadMe.txt": "What is new in version 3."},
     "archive": {"entries": {"Korvid Viewer.app/Contents/Info.plist": "$info",
                             "Korvid Viewer.app/Contents/MacOS/Korvid Viewer": "#!/bin/sh\\necho viewer 3\\n"},
                 "version": "3.0.0"}}
  ]
}
JSON
env "${layout[@]}" HOME=/home/demo USER=demo OSTRAND_ROOT="$root" "$build/tools/discmaker/discmaker" "$here/disc.json"
env "${layout[@]}" HOME=/home/demo USER=demo OSTRAND_ROOT="$root" XDG_RUNTIME_DIR="$runtime" OSTRAND_UI=headless \
  OSTRAND_AUTH=grant OSTRAND_TOOLS="$build/tools/run-privileged/ToolTable.plist" OSTRAND_PAUSE_SCALE=0.1 \
  OSTRAND_TRANSCRIPT="$here/transcript.jsonl" OSTRAND_ANSWERS='[]' \
  "$build/apps/HUB.app/Contents/MacOS/HUB" --installer "$build/apps/Ostrand.app" \
  --list /private/tmp/Install/InstallList.plist --area Europe --zep 0 --country 3 --wait > "$here/hub.jsonl"

grep '"kind":"results"' "$here/transcript.jsonl"
echo "the top of the root: $(cd "$root" && ls | tr '\n' ' ')"
echo "after the update:"
(cd "$root" && find opt etc/opt media -type f | sort | sed 's/^/  \//')
if [[ $(id -u) -eq 0 ]]; then menu=$root/usr/local/share/applications; else menu=$root/home/demo/.local/share/applications; fi
for entry in "$menu"/*.desktop; do
  echo "desktop entry ${entry#"$root"}:"
  sed 's/^/  /' "$entry"
  if command -v desktop-file-validate >/dev/null && desktop-file-validate "$entry"; then
    echo "  (desktop-file-validate: no complaint)"
  fi
done
