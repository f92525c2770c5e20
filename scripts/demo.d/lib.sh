# Steps the install demos share, sourced by them after they have set build
# and out. scripts/demo.sh runs only the numbered steps, never this file.

# demo_machine NAME: a fresh folder $here ($out/NAME) holding the system
# root $root, with the demo user's desktop and Trash; $prefs is the root's
# preferences folder. The event sockets live in a short folder of their own,
# $runtime (socket names are limited to about a hundred bytes), removed when
# the step ends.
demo_machine() {
  here=$out/$1
  rm -rf "$here"
  mkdir -p "$here"
  root=$here/root
  runtime=$(mktemp -d "/tmp/ostrand-$1-XXXXXX")
  trap 'rm -rf "$runtime"' EXIT
  mkdir -p "$root/Users/demo/desktop" "$root/Users/demo/.Trash"
  prefs=$root/Library/Preferences
}

# demo_disc [DISCMAKER-OPTION...]: the disc of $here/disc.json, made inside
# the system root.
demo_disc() {
  OSTRAND_ROOT=$root "$build/tools/discmaker/discmaker" --launchme "$build/tools/discmaker/discmaker-launchme" \
    "$@" "$here/disc.json"
}

# demo_hub TRANSCRIPT [NAME=VALUE...] -- HUB-OPTION...: the parent installer
# HUB starts Ostrand on the system root, headless, with administrator rights
# granted and the build's tools; the NAME=VALUE settings come on top. HUB's
# event lines go to standard output.
demo_hub() {
  local transcript=$1
  shift
  local settings=()
  while [[ $# -gt 0 && $1 != -- ]]; do
    settings+=("$1")
    shift
  done
  shift
  env OSTRAND_ROOT="$root" XDG_RUNTIME_DIR="$runtime" HOME=/Users/demo OSTRAND_UI=headless OSTRAND_AUTH=grant \
    OSTRAND_TOOLS="$build/tools/run-privileged/ToolTable.plist" OSTRAND_PAUSE_SCALE=0.1 \
    OSTRAND_TRANSCRIPT="$transcript" "${settings[@]}" \
    "$build/apps/HUB.app/Contents/MacOS/HUB" --installer "$build/apps/Ostrand.app" "$@"
}

# demo_aulog: the root's auto-update log, deciphered.
demo_aulog() {
  "$build/tools/aulog/aulog" --bundle "$build/apps/Ostrand.app" show "$prefs/com.korvid.ic_autoupdatelog.dat"
}
