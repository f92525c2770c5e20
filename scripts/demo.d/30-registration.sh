#!/usr/bin/env bash
# The online-service registration at the end of an install: the test service
# plays the online service on 127.0.0.1, a stored sign-in is written by the
# support tool, HUB starts Ostrand with the online-service switch on, the
# invitation page is answered with yes, and the page the service answers is
# "opened" by a recording stand-in for the browser.
set -euo pipefail
build=${1:?build folder}
out=${2:?output folder}
here=$out/registration
rm -rf "$here"
mkdir -p "$here"
root=$here/root
runtime=$(mktemp -d /tmp/ostrand-demo-XXXXXX)
service_pid=
cleanup() {
  [[ -n "$service_pid" ]] && kill "$service_pid" 2>/dev/null || true
  rm -rf "$runtime"
}
trap cleanup EXIT
mkdir -p "$root/Users/demo"

# The user's stored sign-in, the password on standard input only.
printf '%s\n' 'demo&<password' | "$build/tools/zep-userinfo/zep-userinfo" --home "$root/Users/demo" --kind ic \
  --login demo@example.com --accessed 1 --settings "$build/apps/Ostrand.app/Contents/Resources/Settings.plist"

# (quotes escaped for the JSON strings they go into)
cap='xmlns:cap=\"http://ns.zep.korvid.com/cap\"'
reg='xmlns:registration=\"http://ns.zep.korvid.com/registration\"'
cat > "$here/service.json" <<JSON
{"requests": 3, "timeLimit": 60, "routes": [
  {"path": "/directory", "body": "<cap:directory $cap><cap:status><cap:code>CAPI_SUCCESS</cap:code></cap:status><cap:cap_api_set><cap:protocol>1.00</cap:protocol><cap:interface name=\"NBE\">{base}/nbe</cap:interface></cap:cap_api_set></cap:directory>"},
  {"path": "/nbe", "body": "<cap:directory $cap><cap:status><cap:code>CAPI_SUCCESS</cap:code></cap:status><cap:area>EU</cap:area><cap:cap_api_set><cap:protocol>1.00</cap:protocol><cap:interface name=\"CAP-API0122\">{base}/register</cap:interface></cap:cap_api_set></cap:directory>"},
  {"method": "POST", "path": "/register", "body": "<registration:res $cap $reg><cap:status><cap:code>CAPI_SUCCESS</cap:code></cap:status><registration:open_url>https://zep.example.com/welcome</registration:open_url></registration:res>"}
]}
JSON
"$build/peers/zep-service/zep-service" "$here/service.json" > "$here/service.jsonl" &
service_pid=$!
for _ in $(seq 100); do grep -q listening "$here/service.jsonl" 2>/dev/null && break; sleep 0.05; done
base=$(head -1 "$here/service.jsonl" | sed -n 's/.*"base":"\([^"]*\)".*/\1/p')
[[ -n "$base" ]] || { echo "the test service did not start" >&2; exit 1; }
echo "online service: $base"

cat > "$here/disc.json" <<JSON
{"disc": "/Volumes/Korvid Disc", "list": "/private/tmp/Install/InstallList.plist", "discPlist": true,
 "files": {"/private/tmp/Install/ZEP.plist": "<plist version=\"1.0\"><dict><key>URL</key><string>ZEP:$base/directory</string><key>NoMessage</key><string>Maybe later, then.</string></dict></plist>"},
 "items": []}
JSON
OSTRAND_ROOT=$root "$build/tools/discmaker/discmaker" --launchme "$build/tools/discmaker/discmaker-launchme" \
  "$here/disc.json" > /dev/null

env OSTRAND_ROOT="$root" XDG_RUNTIME_DIR="$runtime" HOME=/Users/demo OSTRAND_UI=headless OSTRAND_AUTH=grant \
  OSTRAND_TOOLS="$build/tools/run-privileged/ToolTable.plist" OSTRAND_PAUSE_SCALE=0.2 \
  OSTRAND_TRANSCRIPT="$here/transcript.jsonl" \
  OSTRAND_ANSWERS='["Yes, I would like to register with ZEP"]' \
  OSTRAND_OPEN_COMMAND="/bin/sh -c 'printf \"%s\\n\" \"\$1\" >> \"\$0\"' $here/opened.txt" \
  "$build/apps/HUB.app/Contents/MacOS/HUB" --installer "$build/apps/Ostrand.app" \
  --list /private/tmp/Install/InstallList.plist --area Europe --zep 1 --country 3 --wait > "$here/hub.jsonl" ||
  status=$?
# The list installs nothing, so the run ends with 1 whatever the registration did.
echo "the installer ended with status ${status:-0} (a list that installs nothing)"
wait "$service_pid" || true
service_pid=

echo "what the user saw:"
grep -E '"kind":"(dialog|page|choice|open)"' "$here/transcript.jsonl" | sed 's/^/  /'
echo "requests the service received (the password masked here):"
grep '"request"' "$here/service.jsonl" | sed 's/.*"request":"\([^"]*\)".*/  \1/'
grep '"/register"' "$here/service.jsonl" | sed 's/^{"body":"\(.*\)","headers":.*/\1/; s/\\n/\n/g; s/\\"/"/g' |
  sed 's|<nbe:password>.*</nbe:password>|<nbe:password>(hidden)</nbe:password>|; s/^/    /'
echo "opened in the browser: $(cat "$here/opened.txt" 2>/dev/null || echo nothing)"
