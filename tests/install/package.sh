#!/usr/bin/env bash
# The Debian package made with CPack from the install rules: its control
# fields, and an install through its files unpacked into a scratch root
# (dpkg -x). The package's files name /usr, where dpkg puts them; unpacked
# elsewhere, the installed tool table is named by OSTRAND_TOOLS.
build=$1
source=$2
cpack=$3
source "$(dirname "$0")/common.sh"

"$cpack" -G DEB --config "$build/CPackConfig.cmake" -B "$scratch/package" >"$scratch/cpack.log" 2>&1 ||
  fail "cpack: $(cat "$scratch/cpack.log")"
deb=$(ls "$scratch"/package/*.deb)
[[ $(dpkg-deb -f "$deb" Package) == korvid-camera-software ]] || fail "package name"
depends=$(dpkg-deb -f "$deb" Depends)
for library in libqt6widgets6 libarchive13 libglib2.0-0 qt6-qpa-plugins; do
  [[ $depends == *"$library"* ]] || fail "Depends lacks $library: $depends"
done
[[ $(dpkg-deb -f "$deb" Recommends) == *pkexec* ]] || fail "pkexec is not recommended"

# Debian's own checks of a package: no error (lintian is what CI installs
# through scripts/setup.sh; a machine without it skips this part).
if command -v lintian >/dev/null; then
  lintian --fail-on error "$deb" >"$scratch/lintian.log" 2>&1 || fail "lintian: $(cat "$scratch/lintian.log")"
else
  echo "lintian is not installed: the package's own checks are skipped"
fi

root=$scratch/root
dpkg-deb -x "$deb" "$root"
usr=$root/usr
grep -q '<string>/usr/libexec/ostrand/ToolTable.plist</string>' \
  "$usr/lib/ostrand/Ostrand.app/Contents/Resources/Settings.plist" || fail "the settings do not name /usr"
grep -q 'exec.path">/usr/libexec/ostrand/ostrand-run-privileged<' \
  "$usr/share/polkit-1/actions/com.korvid.ostrand.run-privileged.policy" || fail "the polkit action"
if readelf -S "$usr/lib/ostrand/Ostrand.app/Contents/MacOS/Ostrand" | grep -q "\.debug_info"; then
  fail "the programs are not stripped"
fi

for program in "$usr"/bin/*; do
  name=$(basename "$program")
  [[ -f $usr/share/man/man1/$name.1.gz ]] || fail "no manual page for $name"
  "$program" --version | grep -qx "$name (Korvid camera software) [0-9.]*" || fail "$name --version"
done

machine=$scratch/machine
# The installed bundle uses the linux layout: the disc is where the desktop
# mounts it.
make_disc "$build" "$machine" "$usr/lib/ostrand/Ostrand.app/Contents/Resources/Settings.plist"
run_install "$usr/bin/HUB" "$usr/lib/ostrand/Ostrand.app" "$machine" \
  OSTRAND_TOOLS="$usr/libexec/ostrand/ToolTable.plist"
check_linux_places "$machine"
echo "the package's files installed the sample disc"
