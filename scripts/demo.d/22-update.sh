#!/usr/bin/env bash
# An update over an installed system root: the old viewer carries an image
# library, an online-service library and a plug-in the user installed once;
# the update replaces the application but none of these, so they are set
# aside, the old application is deleted, and they are put back inside the new
# one (the image library also into the editor, which had none). The sizes the
# run computed and the progress lines of its transcript are printed.
set -euo pipefail
build=${1:?build folder}
out=${2:?output folder}
source "$(dirname "$0")/lib.sh"
demo_machine update

apps="/Applications/Korvid Utilities"
cat > "$here/disc.json" <<JSON
{
  "disc": "/Volumes/Korvid Disc",
  "list": "/private/tmp/Install/InstallList.plist",
  "discPlist": true,
  "installed": {
    "$apps/Korvid Viewer.app/Contents/Info.plist": "version 2",
    "$apps/Korvid Viewer.app/Contents/Resources/old-only": "left from version 2",
    "$apps/Korvid Viewer.app/Contents/Frameworks/RIX.framework/RIX": "the image library",
    "$apps/Korvid Viewer.app/Contents/Frameworks/ZEP.framework/ZEP": "the online-service library",
    "$apps/Korvid Viewer.app/Contents/PlugIns/Film Look.plugin/Contents/Info.plist": "installed by the user",
    "$apps/Korvid Editor.app/Contents/Info.plist": "the editor"
  },
  "archives": [
    {"description": "Mac/SubItems/Film Look/Items/Film Look.plist",
     "entries": {"Film Look.plugin/Contents/Info.plist": "from the disc"}}
  ],
  "items": [
    {"item": {"ItemName": "Korvid Viewer", "numberWithMainAppInstall": "1", "appExistsAtPath": "true",
              "SearchPath": "$apps/Korvid Viewer.app", "Copy Destination Folder": "$apps",
              "Install Files Folder": "/Mac/Viewer Files", "Path": "Mac/Items/Viewer.plist",
              "DeleteFilesBeforeMainInstall": ["$apps/Korvid Viewer.app"],
              "RIX": "/Mac/RIX/RIX", "numberWithRIXInstall": "0",
              "arrayWithDeleteRIX": ["$apps/Korvid Viewer.app/Contents/Frameworks/RIX.framework"],
              "NeedRIXBundle": ["$apps/Korvid Viewer.app", "$apps/Korvid Editor.app"],
              "RIXSearchPath": "/Contents/Frameworks",
              "ZEPLibSearchPath": "Contents/Frameworks/ZEP.framework", "numberWithZEPLibInstall": "0",
              "SubItems": [{"SubItem": "Mac/SubItems/Film Look/Items/Film Look.plist",
                            "SubItemSearchPath": "Contents/PlugIns/Film Look.plugin"}],
              "arrayWithSubItemInstall": ["0"]},
     "installFiles": {"Viewer ReadMe.txt": "What is new in version 3."},
     "archive": {"entries": {"Korvid Viewer.app/Contents/Info.plist": "version 3",
                             "Korvid Viewer.app/Contents/MacOS/Korvid Viewer": "viewer 3"},
                 "version": "3.0.0"}}
  ]
}
JSON
demo_disc
echo "before the update:"
(cd "$root" && find Applications -type f | sort | sed 's/^/  \//')

demo_hub "$here/transcript.jsonl" OSTRAND_PAUSE_SCALE=1 OSTRAND_ANSWERS='[]' -- \
  --list /private/tmp/Install/InstallList.plist --area Europe --zep 0 --country 3 --wait > "$here/hub.jsonl"

echo "after the update:"
(cd "$root" && find Applications -type f | sort | sed 's/^/  \//')
echo "temporary folders left beside the list: $(cd "$root/private/tmp/Install" && ls -d ZEPLib RIX SubItems* 2>/dev/null | wc -l)"
echo "sizes and progress (transcript):"
grep -E '"kind":"(sizes|progress|results)"' "$here/transcript.jsonl" | sed 's/^/  /'

# The same kind of run in the real windows, offscreen: a sample disc installed
# by the real run, with pictures of the progress page halfway (behind the
# question it asks) and of the result page.
pictures=$here/pictures
mkdir -p "$pictures"
if [[ -x "$build/tests/Prj/ui/qtrun/installer_run_windows_tests" ]]; then
  if QT_QPA_PLATFORM=offscreen OSTRAND_ARTIFACTS="$pictures" \
    "$build/tests/Prj/ui/qtrun/installer_run_windows_tests" > "$here/windows.log" 2>&1; then
    echo "real windows (offscreen): $(cd "$pictures" && ls *.png | tr '\n' ' ')in $pictures"
    grep -E '"kind":"(sizes|results)"' "$pictures/run-transcript.jsonl" | sed 's/^/  /'
  else
    echo "real windows (offscreen): the run failed, see $here/windows.log"
  fi
fi
