#!/usr/bin/env bash
# Card import: the host harness imports every clip of a small camera card as
# ProRes QuickTime movies with sound, timecode and metadata, then ffprobe
# shows what a player sees and ffmpeg takes a frame out of one.
# $1: build folder, $2: output folder.
set -euo pipefail
build=$1
out=$2/import
rm -rf "$out"
mkdir -p "$out"
"$build/tools/cardmaker/cardmaker" card "$out/KORVID_CARD"
"$build/plugin/tavlo-host" import "$out/KORVID_CARD" --out "$out/movies" --codec prores
ffprobe -v error -show_entries stream=codec_tag_string,width,height,sample_rate:stream_tags=timecode:format_tags=model,creation_time \
  -of compact "$out/movies/KV_0003.mov"
ffmpeg -nostdin -v error -y -i "$out/movies/KV_0001.mov" -frames:v 1 "$out/KV_0001-frame.png"
echo "movies: $out/movies, a frame: $out/KV_0001-frame.png"
