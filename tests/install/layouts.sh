#!/usr/bin/env bash
# One install from the build tree under each layout. The mirror layout keeps
# every logical folder under the root as it is named and makes no desktop
# entry; the linux layout puts the folders in their FHS and XDG places, makes
# nothing at the top of the root that the original platform names, gives each
# bundle whose program runs here a desktop entry that desktop-file-validate
# accepts, and leaves install records that read the same as the mirror's.
source=$1
build=$2
source "$(dirname "$0")/common.sh"
settings=$build/apps/Ostrand.app/Contents/Resources/Settings.plist

# The README's sample disc, with bundles that have a program of their own.
cat >"$scratch/disc.json" <<'EOF'
{
  "disc": "/Volumes/Disc",
  "list": "/Volumes/Disc/list.plist",
  "discPlist": true,
  "items": [
    {"item": {"ItemName": "Korvid Viewer", "DisplayName": {"en": "Korvid Viewer 3"},
              "numberWithMainAppInstall": "1",
              "SearchPath": "/Applications/Korvid Utilities/Korvid Viewer.app",
              "Copy Destination Folder": "/Applications/Korvid Utilities",
              "Install Files Folder": "/Mac/Viewer Files", "Path": "Mac/Items/Viewer.plist",
              "RecordAliasHandle": {"Korvid Viewer": "/Applications/Korvid Utilities/Korvid Viewer.app"}},
     "installFiles": {"Viewer ReadMe.txt": "How to use the viewer."},
     "archive": {"entries": {
       "Korvid Viewer.app/Contents/Info.plist": "<plist><dict><key>CFBundleExecutable</key><string>Korvid Viewer</string><key>CFBundleIdentifier</key><string>com.korvid.viewer</string><key>CFBundleName</key><string>Korvid Viewer</string></dict></plist>",
       "Korvid Viewer.app/Contents/MacOS/Korvid Viewer": "#!/bin/sh\nexit 0\n"},
                 "version": "3.0.0"}},
    {"item": {"ItemName": "Korvid Editor", "numberWithMainAppInstall": "1",
              "SearchPath": "/Applications/Korvid Utilities/Korvid Editor.app",
              "Copy Destination Folder": "/Applications/Korvid Utilities",
              "Install Files Folder": "/Mac/Editor Files", "Path": "Mac/Items/Editor.plist",
              "RecordAliasHandle": {"Korvid Editor": "/Applications/Korvid Utilities/Korvid Editor.app"}},
     "installFiles": {"Editor ReadMe.txt": "What is new in the editor."},
     "archive": {"entries": {
       "Korvid Editor.app/Contents/Info.plist": "<plist><dict><key>CFBundleExecutable</key><string>Korvid Editor</string></dict></plist>",
       "Korvid Editor.app/Contents/MacOS/Korvid Editor": "#!/bin/sh\nexit 0\n"},
                 "version": "2.1.0"}}
  ]
}
EOF

# install LAYOUT: the disc made and installed in a machine of that layout.
install() {
  local machine=$scratch/$1
  env OSTRAND_ROOT="$machine/root" OSTRAND_LAYOUT="$1" OSTRAND_LAYOUT_SETTINGS="$settings" \
    "$build/tools/discmaker/discmaker" "$scratch/disc.json" >/dev/null || fail "$1: the disc could not be made"
  run_install "$build/apps/HUB.app/Contents/MacOS/HUB" "$build/apps/Ostrand.app" "$machine" OSTRAND_LAYOUT="$1"
  local expected='{"kind":"results","rows":[{"name":"Korvid Viewer 3","result":"Installed"},{"name":"Korvid Editor","result":"Installed"}]}'
  [[ $(grep '"kind":"results"' "$machine/transcript.jsonl") == "$expected" ]] ||
    fail "$1: the results: $(cat "$machine/transcript.jsonl")"
}

install mirror
install linux

mirror=$scratch/mirror/root
linux=$scratch/linux/root
[[ -x "$mirror/Applications/Korvid Utilities/Korvid Viewer.app/Contents/MacOS/Korvid Viewer" ]] ||
  fail "mirror: the viewer is not in /Applications"
[[ ! -e $mirror/usr ]] || fail "mirror: desktop entries were made: $(find "$mirror/usr")"

for top in Applications Library Users Volumes; do
  [[ ! -e $linux/$top ]] || fail "linux: /$top was made: $(find "$linux/$top" | head -5)"
done
for app in "Korvid Viewer" "Korvid Editor"; do
  [[ -x "$linux/opt/korvid/Korvid Utilities/$app.app/Contents/MacOS/$app" ]] || fail "linux: $app is not in /opt/korvid"
done
[[ -f $linux/etc/opt/korvid/com.korvid.ic_installer.plist ]] || fail "linux: no installer log in /etc/opt/korvid"

if [[ $(id -u) -eq 0 ]]; then menu=$linux/usr/local/share/applications; else menu=$linux$HOME/.local/share/applications; fi
entries=("$menu"/*.desktop)
[[ ${#entries[@]} -eq 2 && -f $menu/com.korvid.viewer.desktop ]] || fail "linux: the desktop entries: $(ls -a "$menu" 2>&1)"
for entry in "${entries[@]}"; do
  grep -q "^Exec=\"$linux/opt/korvid/Korvid Utilities/" "$entry" || fail "$entry: $(cat "$entry")"
  if command -v desktop-file-validate >/dev/null; then
    desktop-file-validate "$entry" || fail "$entry does not validate"
  fi
done

# The records keep logical paths: the same text under either layout, once the
# moments of the runs and the file aliases are left out; each alias names the
# viewer by its logical path (beside the file's identity, which differs).
records() { sed -e 's|<date>[^<]*</date>||g' "$1" | sed -e '/<data>/,/<\/data>/d'; }
alias_text() { sed -n '/<data>/,/<\/data>/p' "$1" | sed -e 's/<[^>]*>//g' | tr -d ' \t\n' | base64 -d | tr -c '[:print:]' '.'; }
mirror_log=$mirror/Library/Preferences/com.korvid.ic_installer.plist
linux_log=$linux/etc/opt/korvid/com.korvid.ic_installer.plist
diff <(records "$mirror_log") <(records "$linux_log") || fail "the installer logs of the two layouts differ"
for log in "$mirror_log" "$linux_log"; do
  [[ $(alias_text "$log") == *"/Applications/Korvid Utilities/Korvid Viewer.app"* ]] ||
    fail "$log: the alias does not name the logical path: $(alias_text "$log")"
done

# The way out: the viewer removed with its entry and its record, the editor
# kept with its own.
uninstall() {
  env OSTRAND_ROOT="$linux" OSTRAND_LAYOUT=linux "$build/tools/ostrand-uninstall/ostrand-uninstall" \
    --bundle "$build/apps/Ostrand.app" "$@"
}
uninstall "Korvid Viewer" >"$scratch/uninstall.out" 2>&1 || fail "ostrand-uninstall: $(cat "$scratch/uninstall.out")"
[[ ! -e "$linux/opt/korvid/Korvid Utilities/Korvid Viewer.app" ]] || fail "the viewer is still there"
[[ ! -e $menu/com.korvid.viewer.desktop ]] || fail "the viewer's desktop entry is still there"
[[ -x "$linux/opt/korvid/Korvid Utilities/Korvid Editor.app/Contents/MacOS/Korvid Editor" ]] || fail "the editor went too"
[[ $(ls "$menu"/*.desktop | wc -l) -eq 1 ]] || fail "the editor's desktop entry went too: $(ls "$menu")"
! grep -q "<key>Korvid Viewer</key>" "$linux/etc/opt/korvid/com.korvid.ic_installer.plist" ||
  fail "the installer log still records the viewer"
if uninstall "Korvid Viewer" >"$scratch/again.out" 2>&1; then fail "a second uninstall succeeded"; fi
grep -q 'records no application named "Korvid Viewer"' "$scratch/again.out" || fail "second uninstall: $(cat "$scratch/again.out")"
# An uninstall stopped after the bundle went but before the records: the
# next one still clears them.
mv "$linux/opt/korvid/Korvid Utilities/Korvid Editor.app" "$scratch/editor-aside"
uninstall "Korvid Editor" >"$scratch/gone.out" 2>&1 || fail "uninstall of a gone bundle: $(cat "$scratch/gone.out")"
grep -q "gone already" "$scratch/gone.out" || fail "the gone bundle: $(cat "$scratch/gone.out")"
! grep -q "<key>Korvid Editor</key>" "$linux/etc/opt/korvid/com.korvid.ic_installer.plist" ||
  fail "the installer log still records the gone editor"
echo "the sample disc installed under the mirror and the linux layout, and the viewer uninstalled"
