#!/usr/bin/env bash
# The main job: a sample disc with regular items, PDF manuals and programs to
# launch is made inside a fresh system root, the parent installer HUB starts
# Ostrand on it (headless, answering its questions), and what was installed
# and the result table are shown.
set -euo pipefail
build=${1:?build folder}
out=${2:?output folder}
here=$out/install
rm -rf "$here"
mkdir -p "$here"
root=$here/root
# The event sockets live in a short path of their own (socket names are
# limited to about a hundred bytes).
runtime=$(mktemp -d /tmp/ostrand-demo-XXXXXX)
trap 'rm -rf "$runtime"' EXIT
mkdir -p "$root/Users/demo/desktop" "$root/Users/demo/.Trash" "$root/Library/Documentation/Korvid"

# An earlier copy of the editor, which this install updates, and a file it
# leaves behind that the user is asked about.
mkdir -p "$root/Applications/Korvid Utilities/Korvid Editor.app/Contents"
echo old > "$root/Applications/Korvid Utilities/Korvid Editor.app/Contents/old-version"
echo old > "$root/Applications/Korvid Utilities/Editor Notes (old).txt"

cat > "$here/disc.json" <<'JSON'
{
  "disc": "/Volumes/Korvid Disc",
  "list": "/private/tmp/Install/InstallList.plist",
  "discPlist": true,
  "items": [
    {"item": {"ItemName": "Korvid Viewer", "DisplayName": {"en": "Korvid Viewer 3"},
              "numberWithMainAppInstall": "1",
              "SearchPath": "/Applications/Korvid Utilities/Korvid Viewer.app",
              "Copy Destination Folder": "/Applications/Korvid Utilities",
              "Install Files Folder": "/Mac/Viewer Files", "Path": "Mac/Items/Viewer.plist",
              "LSRegisterApp": ["/Applications/Korvid Utilities/Korvid Viewer.app"]},
     "installFiles": {"Viewer ReadMe.txt": "How to use the viewer."},
     "archive": {"entries": {"Korvid Viewer.app/Contents/Info.plist": "<plist/>",
                             "Korvid Viewer.app/Contents/MacOS/Korvid Viewer": "viewer"},
                 "version": "3.0.0"}},
    {"item": {"ItemName": "Viewer Plug-In", "parentSignature": ["KvVw"], "numberWithMainAppInstall": "1",
              "SearchPath": "/Applications/Korvid Utilities/Plug-Ins/Viewer Plug-In.bundle",
              "Copy Destination Folder": "/Applications/Korvid Utilities/Plug-Ins",
              "Install Files Folder": "/Mac/Plug-In Files"},
     "installFiles": {"Viewer Plug-In.bundle/Contents/Info.plist": "<plist/>"}},
    {"item": {"ItemName": "Korvid Editor", "numberWithMainAppInstall": "1", "appExistsAtPath": "true",
              "SearchPath": "/Applications/Korvid Utilities/Korvid Editor.app",
              "Copy Destination Folder": "/Applications/Korvid Utilities",
              "Install Files Folder": "/Mac/Editor Files", "Path": "Mac/Items/Editor.plist",
              "DeleteFilesBeforeMainInstall": ["/Applications/Korvid Utilities/Korvid Editor.app"],
              "DeleteFilesAfterMainInstall": ["/Applications/Korvid Utilities/Editor Notes (old).txt"]},
     "installFiles": {"Editor ReadMe.txt": "What is new in the editor."},
     "archive": {"entries": {"Korvid Editor.app/Contents/Info.plist": "<plist/>"}, "version": "2.1.0"}},
    {"item": {"ItemName": "Camera Manual", "numberWithMainAppInstall": "1",
              "SearchPath": "/Library/Documentation/Korvid/Camera Manual.pdf",
              "PDFPath": "/Volumes/Korvid Disc/Manuals/Camera Manual.pdf",
              "ShortcutName": {"English": "Camera Manual"}},
     "pdf": "The camera manual."},
    {"item": {"ItemName": "Software Guide", "numberWithMainAppInstall": "1",
              "SearchPath": "/Library/Documentation/Korvid/Software Guide.PDF",
              "PDFPath": "/Volumes/Korvid Disc/Manuals/Software Guide.PDF"},
     "pdf": "The software guide."},
    {"item": {"ItemName": "Driver Setup",
              "LaunchMe": {"LaunchPath": "/Mac/Setup/Driver Setup.app", "WaitUntilExit": "true"}},
     "launchMe": {"result": 1, "seconds": 0.3, "touch": "/private/tmp/driver-setup.ran"}},
    {"item": {"ItemName": "Firmware Check",
              "LaunchMe": {"LaunchPath": "/Mac/Setup/Firmware Check.app", "WaitUntilExit": "true"}},
     "launchMe": {"result": 2, "touch": "/private/tmp/firmware-check.ran"}}
  ]
}
JSON
OSTRAND_ROOT=$root "$build/tools/discmaker/discmaker" --launchme "$build/tools/discmaker/discmaker-launchme" \
  "$here/disc.json"
echo "disc: $root/Volumes/Korvid Disc (install list /private/tmp/Install/InstallList.plist)"

# Qt when a display is there and asked for; otherwise the scripted back end,
# which answers the leftover-file question with Yes.
ui=headless
if [[ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" && "${OSTRAND_DEMO_UI:-}" == qt ]]; then ui=qt; fi
env OSTRAND_ROOT="$root" XDG_RUNTIME_DIR="$runtime" HOME=/Users/demo OSTRAND_UI=$ui OSTRAND_AUTH=grant \
  OSTRAND_PAUSE_SCALE=0.2 \
  OSTRAND_TRANSCRIPT="$here/transcript.jsonl" OSTRAND_ANSWERS='["YES"]' \
  "$build/apps/HUB.app/Contents/MacOS/HUB" --installer "$build/apps/Ostrand.app" \
  --list /private/tmp/Install/InstallList.plist --area Europe --zep 0 --country 3 --wait > "$here/hub.jsonl"
echo "HUB: $(wc -l < "$here/hub.jsonl") event lines in $here/hub.jsonl"

echo "what the user saw:"
grep -E '"kind":"(dialog|page)"' "$here/transcript.jsonl" | sed 's/^/  /'
echo "installed:"
(cd "$root" && find Applications Library/Documentation Users/demo/desktop private/tmp -mindepth 1 \
  -not -path '*/Install*' | sort | sed 's/^/  \//')
echo "result table:"
grep '"kind":"results"' "$here/transcript.jsonl" |
  sed 's/.*"rows":\[//; s/\]}$//; s/},{/}\n{/g' |
  sed 's/{"name":"\([^"]*\)","result":"\([^"]*\)"}/  \1 | \2/'
