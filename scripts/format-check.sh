#!/usr/bin/env bash
# Fails when a C or C++ file of the change is not formatted as .clang-format
# says. The change: the files that differ from BASE (first argument, else
# FORMAT_BASE, else the merge base with origin/main or main), committed or
# not. Without any base (a tarball, a clone without main) or on main itself
# every file is checked.
set -euo pipefail
cd "$(dirname "$0")/.."
command -v clang-format >/dev/null || { echo "format-check: clang-format is not installed (scripts/setup.sh installs it)" >&2; exit 2; }

files=()
base=${1:-${FORMAT_BASE:-}}
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  if [[ -z "$base" ]]; then
    for ref in origin/main main; do
      if git rev-parse --verify -q "$ref" >/dev/null && base=$(git merge-base HEAD "$ref" 2>/dev/null); then break; fi
      base=
    done
  fi
  # On main itself the change is everything: check the whole tree.
  if [[ -n "$base" && "$(git rev-parse "$base")" == "$(git rev-parse HEAD)" ]]; then base=; fi
  if [[ -n "$base" ]]; then
    echo "format-check: files changed since ${base:0:12}"
    mapfile -t files < <(git diff --name-only --diff-filter=ACMR "$base" -- '*.c' '*.cc' '*.cpp' '*.h' '*.hpp'
                         git ls-files --others --exclude-standard -- '*.c' '*.cc' '*.cpp' '*.h' '*.hpp')
  else
    echo "format-check: no base to compare with, checking every file"
    mapfile -t files < <(git ls-files -- '*.c' '*.cc' '*.cpp' '*.h' '*.hpp')
  fi
else
  echo "format-check: not a git checkout, checking every file"
  mapfile -t files < <(find . -path ./build -prune -o -type f \( -name '*.c' -o -name '*.cc' -o -name '*.cpp' -o -name '*.h' -o -name '*.hpp' \) -print)
fi

existing=()
for f in "${files[@]}"; do [[ -f "$f" ]] && existing+=("$f"); done
if ((${#existing[@]} == 0)); then
  echo "format-check: no C or C++ file to check"
  exit 0
fi
bad=()
for f in "${existing[@]}"; do
  clang-format --dry-run -Werror "$f" >/dev/null 2>&1 || bad+=("$f")
done
if ((${#bad[@]} > 0)); then
  echo "format-check: ${#bad[@]} of ${#existing[@]} files are not formatted (run clang-format -i on them):" >&2
  printf '  %s\n' "${bad[@]}" >&2
  exit 1
fi
echo "format-check: ${#existing[@]} files formatted"
