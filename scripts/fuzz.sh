#!/usr/bin/env bash
# Runs every fuzzer for SECONDS (default 60) on its corpus, then merges what
# each found into its corpus folder and prints executions, speed and coverage
# per fuzzer. Fuzzers run in parallel, at most FUZZ_JOBS at a time (default:
# the number of processors); crashes, time-outs and out-of-memory inputs are
# kept in artifacts/fuzz/ and make the script fail.
#
#   scripts/fuzz.sh [SECONDS]
#   FUZZ_ONLY='xml|plist' scripts/fuzz.sh 30    # only fuzzers whose name matches
#   FUZZ_NO_BUILD=1 scripts/fuzz.sh             # use build/fuzz as it is
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
[[ "$seconds" =~ ^[0-9]+$ ]] || { echo "fuzz.sh: SECONDS must be a whole number, not '$seconds'" >&2; exit 2; }
jobs=${FUZZ_JOBS:-$(nproc)}
root=$PWD

if [[ -z "${FUZZ_NO_BUILD:-}" ]]; then
  bash scripts/setup.sh
  JOBS=${JOBS:-$jobs} bash scripts/build.sh fuzz
fi
manifest=build/fuzz/fuzzers.txt
[[ -f "$manifest" ]] || { echo "fuzz.sh: $manifest missing: build the fuzz preset first" >&2; exit 2; }

out=$root/artifacts/fuzz
work=$(mktemp -d "${TMPDIR:-/tmp}/fuzz.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$out"

names=()
declare -A binary corpus
while IFS='|' read -r name bin dir; do
  [[ -n "$name" ]] || continue
  [[ -z "${FUZZ_ONLY:-}" || "$name" =~ ${FUZZ_ONLY} ]] || continue
  [[ -x "$bin" ]] || { echo "fuzz.sh: $bin not built" >&2; exit 2; }
  names+=("$name")
  binary[$name]=$bin
  corpus[$name]=$dir
done <"$manifest"
((${#names[@]} > 0)) || { echo "fuzz.sh: no fuzzer matches '${FUZZ_ONLY:-}'" >&2; exit 2; }

echo "fuzz.sh: ${#names[@]} fuzzers, ${seconds}s each, $jobs at a time"

# One fuzzer: new inputs go to a scratch folder first so that the merge below
# adds only inputs that bring new coverage to the committed corpus.
run_one() {
  local name=$1 bin=$2 dir=$3
  mkdir -p "$work/$name.new"
  local seeds=()
  [[ -n "$dir" && -d "$dir" ]] && seeds=("$dir")
  local rc=0
  "$bin" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$out/$name-" "$work/$name.new" "${seeds[@]}" >"$work/$name.log" 2>&1 || rc=$?
  echo "$rc" >"$work/$name.rc"
}
running=0
for name in "${names[@]}"; do
  if ((running >= jobs)); then
    wait -n || true
    running=$((running - 1))
  fi
  run_one "$name" "${binary[$name]}" "${corpus[$name]}" &
  running=$((running + 1))
done
wait || true

failed=0
printf '%-28s %12s %10s %8s %8s  %s\n' fuzzer executions exec/s cov ft result
for name in "${names[@]}"; do
  log=$work/$name.log
  rc=$(cat "$work/$name.rc" 2>/dev/null || echo 1)
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
  speed=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -n 1)
  cov=$(grep -o 'cov: [0-9]*' "$log" | tail -n 1 | cut -d' ' -f2)
  ft=$(grep -o 'ft: [0-9]*' "$log" | tail -n 1 | cut -d' ' -f2)
  result=ok
  if [[ "$rc" != 0 ]]; then
    result="FAILED (exit $rc, log in $out/$name.log)"
    cp "$log" "$out/$name.log"
    failed=1
  elif [[ -n "${corpus[$name]}" ]]; then
    mkdir -p "${corpus[$name]}"
    before=$(find "${corpus[$name]}" -type f | wc -l)
    if "${binary[$name]}" -merge=1 -merge_control_file="$work/$name.merge" \
      "${corpus[$name]}" "$work/$name.new" >"$work/$name.merge.log" 2>&1; then
      after=$(find "${corpus[$name]}" -type f | wc -l)
      result="ok, $((after - before)) inputs added to ${corpus[$name]#"$root"/}"
    else
      result="merge FAILED (log in $out/$name.merge.log)"
      cp "$work/$name.merge.log" "$out/$name.merge.log"
      failed=1
    fi
  fi
  printf '%-28s %12s %10s %8s %8s  %s\n' "$name" "${execs:-?}" "${speed:-?}" "${cov:-?}" "${ft:-?}" "$result"
done
exit $failed
