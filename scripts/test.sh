#!/usr/bin/env bash
# The test command: installs what is missing, builds, and runs the test suite
# with CTest. An optional argument names the preset: default and asan run the
# whole suite; tsan builds and runs the tests of threaded code (label
# "threads"). JOBS sets the parallelism (default: every processor).
set -euo pipefail
cd "$(dirname "$0")/.."
preset=${1:-default}
case "$preset" in
  default | asan | tsan) ;;
  *) echo "test.sh: unknown preset '$preset' (default, asan or tsan)" >&2; exit 2 ;;
esac
bash scripts/setup.sh
jobs=${JOBS:-$(nproc)}
ctest_args=()
if [[ "$preset" == tsan ]]; then
  bash scripts/build.sh tsan ostrand_thread_tests
  ctest_args=(-L threads)
else
  bash scripts/build.sh "$preset"
fi
mkdir -p artifacts
OSTRAND_ARTIFACTS=$PWD/artifacts ctest --preset "$preset" -j "$jobs" "${ctest_args[@]}"
