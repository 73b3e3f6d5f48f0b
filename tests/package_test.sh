#!/usr/bin/env bash
# Builds the Debian package from a build tree, checks what it holds and what
# it depends on, unpacks it into a throw-away root and starts the program there.
#   package_test.sh BUILD_DIR
set -euo pipefail
build=$1
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

cpack --config "$build/CPackConfig.cmake" -B "$out" >/dev/null
deb=$(ls "$out"/*.deb)

contents=$(dpkg-deb -c "$deb" | awk '{print $6}')
for file in ./usr/bin/vad-orador ./usr/share/applications/vad-orador.desktop \
            ./usr/share/icons/hicolor/scalable/apps/vad-orador.svg \
            ./usr/lib/udev/rules.d/70-vad-orador-ftdi.rules; do
  grep -qx -- "$file" <<<"$contents" || { echo "the package lacks $file"; exit 1; }
done
if grep -q -E 'demo|screenshot|_test|_bench' <<<"$contents"; then
  echo "the package holds development files:"; grep -E 'demo|screenshot|_test|_bench' <<<"$contents"; exit 1
fi

depends=$(dpkg-deb -f "$deb" Depends)
for library in libqt6widgets6 libftdi1-2 libusb-1.0-0 libudev1 libshp libasound2 \
               fonts-liberation2 qt6-translations-l10n; do
  grep -q "$library" <<<"$depends" || { echo "Depends lacks $library: $depends"; exit 1; }
done
if grep -q -E -- '-dev|umockdev|gtest|benchmark' <<<"$depends"; then
  echo "Depends names build-time packages: $depends"; exit 1
fi

root="$out/root"
dpkg-deb -x "$deb" "$root"
desktop-file-validate "$root/usr/share/applications/vad-orador.desktop"
if ldd "$root/usr/bin/vad-orador" | grep -q "not found"; then
  ldd "$root/usr/bin/vad-orador" | grep "not found"; exit 1
fi
status=0
HOME="$out/home" QT_QPA_PLATFORM=offscreen timeout 3 "$root/usr/bin/vad-orador" >/dev/null 2>&1 ||
  status=$?
if [ "$status" -ne 124 ]; then
  echo "the unpacked program ended (status $status) instead of running"; exit 1
fi
echo "$(basename "$deb"): contents, dependencies and start-up checked"
