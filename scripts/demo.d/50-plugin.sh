#!/usr/bin/env bash
# The movie import plug-in: makes a small camera card and has the host
# harness load Tavlo.bundle, recognise the card and list its clips.
# $1: build folder, $2: output folder.
set -euo pipefail
build=$1
out=$2/plugin
rm -rf "$out"
mkdir -p "$out"
"$build/tools/cardmaker/cardmaker" card "$out/KORVID_CARD"
# A folder that is not a card, to show that it is left out.
mkdir -p "$out/NOT_A_CARD/DCIM"
"$build/plugin/tavlo-host" volumes "$out/KORVID_CARD" "$out/NOT_A_CARD" | tee "$out/volumes.json"
"$build/plugin/tavlo-host" clips "$out/KORVID_CARD" > "$out/clips.json"
"$build/plugin/tavlo-host" summary "$out/KORVID_CARD"
echo "clip properties: $out/clips.json"
# Transfers the first seconds of the 59.94p clip as the host would: pictures,
# sound and per-frame timecode into files, and a summary.
"$build/plugin/tavlo-host" ingest "$out/KORVID_CARD" --clip KV_0003 --out "$out/ingest" --max-frames 5
