#!/usr/bin/env bash
# The test command: installs what is missing, builds, and runs the whole test
# suite. An optional argument names the preset (default, asan or tsan).
set -euo pipefail
cd "$(dirname "$0")/.."
preset=${1:-default}
bash scripts/setup.sh
bash scripts/build.sh "$preset"
jobs=${JOBS:-$(nproc)}
mkdir -p artifacts
OSTRAND_ARTIFACTS=$PWD/artifacts ctest --preset "$preset" -j "$jobs"
