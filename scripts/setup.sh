#!/usr/bin/env bash
# Installs every Debian package that the build, the tests, the demo and the
# benchmarks need. Safe to run again: packages already present are skipped and
# the package index is refreshed at most once per run.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config git
  clang libclang-rt-14-dev clang-format
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  libplist-dev libxml2-dev libssl-dev libcurl4-openssl-dev
  libavcodec-dev libavformat-dev libavutil-dev libswscale-dev
  libarchive-dev libdeflate-dev zlib1g-dev libarchive-tools libexif-dev libglib2.0-dev qt6-base-dev
  ffmpeg fonts-dejavu-core xdg-utils
  nlohmann-json3-dev libcpp-httplib-dev openssl
  shared-mime-info dpkg-dev help2man lintian
  shared-mime-info dpkg-dev desktop-file-utils
  adwaita-icon-theme qt6-qpa-plugins qt6-image-formats-plugins
  libmlt-dev libmlt++-dev melt python3-mlt
)

missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$p")
done

if ((${#missing[@]} == 0)); then
  echo "setup: all packages present"
  exit 0
fi

sudo=()
if [[ $(id -u) -ne 0 ]]; then sudo=(sudo); fi
echo "setup: installing ${missing[*]}"
"${sudo[@]}" apt-get update
DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
