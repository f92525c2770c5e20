# What the install checks share: a scratch folder, the sample disc with its
# archives, a headless install run through a given HUB and Ostrand, and the
# check of what it installed. Sourced by the scripts beside it.
set -euo pipefail

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# Nothing of the caller's environment chooses tools, roots or answers.
for name in $(compgen -e); do
  case $name in OSTRAND_*) unset "$name" ;; esac
done

scratch=$(mktemp -d "${TEST_TMPDIR:-${TMPDIR:-/tmp}}/ostrand-install-XXXXXX")
cleanup() { rm -rf "$scratch"; }
trap cleanup EXIT

# make_disc BUILD MACHINE [SETTINGS]: the README's sample disc inside
# MACHINE/root, where the layout of the installer's SETTINGS (a
# Settings.plist) puts "/Volumes/Disc"; without SETTINGS, the mirror layout.
make_disc() {
  env OSTRAND_ROOT="$2/root" ${3:+OSTRAND_LAYOUT_SETTINGS="$3"} \
    "$1/tools/discmaker/discmaker" "$source/tools/discmaker/examples/disc.json" ||
    fail "the sample disc could not be made"
}

# run_install HUB OSTRAND_APP MACHINE [NAME=VALUE...]: the parent installer
# starts the installer on the sample disc, headless, and waits for its end.
run_install() {
  local hub=$1 app=$2 machine=$3
  shift 3
  mkdir -p -m 700 "$machine/run"
  env OSTRAND_ROOT="$machine/root" XDG_RUNTIME_DIR="$machine/run" OSTRAND_UI=headless \
    OSTRAND_TRANSCRIPT="$machine/transcript.jsonl" OSTRAND_AUTH=grant "$@" \
    timeout 120 "$hub" --installer "$app" --list /Volumes/Disc/list.plist --area Europe --zep 0 \
    --country 3 --wait >"$machine/hub.jsonl" || fail "HUB ended with status $? ($(cat "$machine/hub.jsonl"))"
}

# check_installed MACHINE [APPLICATIONS]: both items installed, the archives
# extracted into the real folder of "/Applications" below the root (by
# default "Applications", the mirror layout's).
check_installed() {
  local machine=$1 folder="$1/root/${2:-Applications}/Korvid Utilities"
  local expected='{"kind":"results","rows":[{"name":"Korvid Viewer 3","result":"Installed"},{"name":"Korvid Editor","result":"Installed"}]}'
  local results
  results=$(grep '"kind":"results"' "$machine/transcript.jsonl" || true)
  [[ "$results" == "$expected" ]] || fail "result table: ${results:-none}; transcript: $(cat "$machine/transcript.jsonl")"
  [[ "$(cat "$folder/Korvid Viewer.app/Contents/MacOS/Korvid Viewer")" == viewer ]] ||
    fail "the viewer's archive was not extracted"
  [[ -f "$folder/Korvid Editor.app/Contents/Info.plist" && -f "$folder/Editor ReadMe.txt" ]] ||
    fail "the editor's files are missing"
}

# check_linux_places MACHINE: nothing of the original platform's folders at
# the top of the root, the applications in /opt.
check_linux_places() {
  local top
  for top in Applications Library Users Volumes; do
    [[ ! -e $1/root/$top ]] || fail "the linux layout made /$top: $(find "$1/root/$top" | head -5)"
  done
  check_installed "$1" opt/korvid
}
