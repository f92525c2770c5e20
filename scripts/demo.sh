#!/usr/bin/env bash
# The main job: installs what is missing, builds, then runs the system on
# sample data inside a fresh temporary system root and shows what happened.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh default
out=${DEMO_OUT:-$PWD/demo-out}
rm -rf "$out"
mkdir -p "$out"
for step in scripts/demo.d/[0-9]*.sh; do
  [[ -e "$step" ]] || continue
  echo "== $(basename "$step" .sh)"
  bash "$step" "$PWD/build/default" "$out"
done
