#!/usr/bin/env bash
# Leafwick: makes a read-me launcher copy and runs it headless twice inside a
# temporary system root, against a recording default handler: once when the
# handler opens the document, once when it fails and the user picks an
# application from /Applications.
set -euo pipefail
build=${1:?build folder}
out=${2:?output folder}
here=$out/launcher
rm -rf "$here"
mkdir -p "$here/root/Applications/Viewer.app/Contents/MacOS"

printf '%%PDF-1.4\n%% Sample manual\n' > "$here/Manual.pdf"
cat > "$here/en.json" <<'JSON'
{"filename": "Camera Manual", "DIALOG_EX1": "The manual could not be opened.", "DIALOG_OK": "OK",
 "DIALOG_Alt": "Choose Application…", "DIALOG_EX2": "The manual is missing."}
JSON
"$build/tools/readme-launcher/readme-launcher" --executable "$build/launcher/Leafwick" \
  --output "$here/Camera Manual.app" --version 1.2.0 --document "$here/Manual.pdf" --strings "en=$here/en.json"
echo "launcher copy: $here/Camera Manual.app (ReadMeVersion 1.2.0)"

# A recording stub: one line per argument into calls.txt; exits with $STATUS.
stub() {
  printf '#!/bin/sh\nfor a in "$@"; do printf "%%s %%s\\n" "%s" "$a" >> "%s"; done\nexit ${STATUS:-0}\n' \
    "$2" "$here/calls.txt" > "$1"
  chmod +x "$1"
}
stub "$here/default-handler" default
stub "$here/root/Applications/Viewer.app/Contents/MacOS/Viewer" Viewer.app
printf '<plist><dict><key>CFBundleExecutable</key><string>Viewer</string></dict></plist>\n' \
  > "$here/root/Applications/Viewer.app/Contents/Info.plist"

run() {
  local title=$1 status=$2 answers=$3 expected=$4
  : > "$here/calls.txt"
  : > "$here/transcript.jsonl"
  env OSTRAND_UI=headless OSTRAND_ROOT="$here/root" OSTRAND_OPEN_COMMAND="$here/default-handler" \
    OSTRAND_TRANSCRIPT="$here/transcript.jsonl" OSTRAND_ANSWERS="$answers" STATUS="$status" \
    "$here/Camera Manual.app/Contents/MacOS/Leafwick"
  # The chosen application runs in the background: wait for its line.
  for _ in $(seq 50); do
    (( $(wc -l < "$here/calls.txt") >= expected )) && break
    sleep 0.1
  done
  echo "-- $title"
  echo "transcript:"
  sed 's/^/  /' "$here/transcript.jsonl"
  echo "opening commands:"
  sed "s|$here/||; s/^/  /" "$here/calls.txt"
}
run "the default handler opens the manual" 0 '[]' 1
run "the default handler fails; the user chooses Viewer.app" 1 '["DIALOG_Alt", "/Applications/Viewer.app"]' 2
