#!/usr/bin/env bash
# Configures and builds one preset (default: "default") in parallel; further
# arguments name the targets to build (default: all). JOBS sets the
# parallelism (default: every processor).
set -euo pipefail
cd "$(dirname "$0")/.."
preset=${1:-default}
shift || true
jobs=${JOBS:-$(nproc)}
cmake --preset "$preset" >/dev/null
targets=()
for t in "$@"; do targets+=(--target "$t"); done
cmake --build --preset "$preset" -j "$jobs" "${targets[@]}"
