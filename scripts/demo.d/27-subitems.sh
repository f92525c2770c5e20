#!/usr/bin/env bash
# Sub-items and the pre-install item: a disc whose viewer brings a plug-in
# (whole archive, with a custom process and a read-me launcher) and support
# files (individual files), and an "ACCInstall.plist" whose driver is
# installed silently before the main run. What landed and the records are
# shown.
set -euo pipefail
build=${1:?build folder}
out=${2:?output folder}
source "$(dirname "$0")/lib.sh"
demo_machine subitems

cat > "$here/disc.json" <<'JSON'
{
  "disc": "/Volumes/Korvid Disc",
  "list": "/private/tmp/Install/InstallList.plist",
  "discPlist": true,
  "items": [
    {"item": {"ItemName": "Korvid Viewer", "Signature": "KvVw", "numberWithMainAppInstall": "1",
              "SearchPath": "/Applications/Korvid Utilities/Korvid Viewer.app",
              "Copy Destination Folder": "/Applications/Korvid Utilities",
              "Install Files Folder": "/Mac/Viewer Files", "Path": "Mac/Items/Viewer.plist",
              "SubItems": [
                {"SubItem": "/Mac/SubItems/Filter/Data/Filter.plist",
                 "SubItemSearchPath": "Contents/PlugIns/Filter.plugin",
                 "SubItemName": "Korvid Filter", "SubItemPlist": "/Mac/SubItems/Filter/Info.plist"},
                {"SubItem": "/Mac/SubItems/Presets/Data/Presets.plist",
                 "SubItemSearchPath": "/Library/Application Support/Korvid/Viewer"}],
              "arrayWithSubItemInstall": ["1", "1"],
              "arrayWithSubItemData": [[], ["Presets/Default.preset", "Notes.txt"]]},
     "installFiles": {"Viewer ReadMe.txt": "How to use the viewer."},
     "archive": {"entries": {"Korvid Viewer.app/Contents/Info.plist": "<plist/>"}, "version": "3.0.0"}}
  ],
  "archives": [
    {"description": "/Mac/SubItems/Filter/Data/Filter.plist",
     "entries": {"Filter.plugin/Contents/Info.plist": "<plist/>"}},
    {"description": "/Mac/SubItems/Presets/Data/Presets.plist",
     "entries": {"Presets/Default.preset": "preset", "Notes.txt": "notes", "Samples/Unused.txt": "unused"}}
  ],
  "plists": {"/Volumes/Korvid Disc/Mac/SubItems/Filter/Info.plist":
             {"ItemName": "Korvid Filter", "SupportApp": {"SupportAutoUpdate": true}}},
  "customBundles": [{"path": "/Volumes/Korvid Disc/Mac/SubItems/Filter/Custom.bundle", "result": 5,
                     "touch": "/private/tmp/custom-process.ran"}],
  "readMeLaunchers": [{"path": "/Volumes/Korvid Disc/Mac/SubItems/Filter/SubItemReadMe/Filter ReadMe.app",
                       "version": "1.2.0", "text": "About the filter."}],
  "accInstall": {
    "0": {"item": {"ItemName": "Korvid Driver", "Signature": "KvDr", "numberWithMainAppInstall": "1",
                   "SupportApp": {"SupportAutoUpdate": true},
                   "SearchPath": "/Applications/Korvid Utilities/Korvid Driver.app",
                   "Copy Destination Folder": "/Applications/Korvid Utilities",
                   "Install Files Folder": "/Mac/Driver Files", "Path": "Mac/Items/Driver.plist"},
          "installFiles": {"Driver ReadMe.txt": "About the driver."},
          "archive": {"entries": {"Korvid Driver.app/Contents/Info.plist": "<plist/>"}, "version": "1.4.0"}},
    "IsWriteToAULog": true
  }
}
JSON
demo_disc --custom-process "$build/tools/discmaker/discmaker-custom-process.so" --leafwick "$build/launcher/Leafwick"

demo_hub "$here/transcript.jsonl" -- \
  --list /private/tmp/Install/InstallList.plist --area Europe --zep 0 --country 3 --wait > "$here/hub.jsonl"

echo "installed (the driver by the pre-install item, before the run):"
(cd "$root" && find "Applications" "Library/Application Support" -mindepth 1 | sort | sed 's/^/  \//')
echo "the custom process was called with:"
sed 's/^/  /' "$root/private/tmp/custom-process.ran"
echo "results: $(grep '"kind":"results"' "$here/transcript.jsonl")"
echo "installer log:"
sed 's/^/  /' "$prefs/com.korvid.ic_installer.plist"
echo "auto-update log, deciphered:"
demo_aulog | sed 's/^/  /'
