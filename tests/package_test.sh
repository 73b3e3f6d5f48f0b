#!/usr/bin/env bash
# Builds the Debian package with the README's own command, from a build
# folder of its own, checks what it holds, what it depends on and what
# lintian and appstreamcli say of it, unpacks it into a throw-away root and
# starts the program there.
#   package_test.sh BUILD_DIR
set -euo pipefail
build=$1
source=$(dirname "$(dirname "$(realpath "$0")")")
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

# A folder the script has never built in, as in a fresh clone.
rm -rf "$build/package-check"
deb=$(BUILD_DIR="$build/package-check" "$source/scripts/package" 2>"$out/package.log" | tail -n 1) ||
  { echo "./scripts/package failed:"; tail -n 30 "$out/package.log"; exit 1; }
[ -f "$deb" ] || { echo "./scripts/package printed no package: $deb"; exit 1; }

contents=$(dpkg-deb -c "$deb" | awk '{print $6}')
for file in ./usr/bin/vad-orador ./usr/bin/vad-orador-cli ./usr/share/applications/vad-orador.desktop \
            ./usr/share/icons/hicolor/scalable/apps/vad-orador.svg \
            ./usr/lib/udev/rules.d/70-vad-orador-ftdi.rules \
            ./usr/share/doc/vad-orador/copyright ./usr/share/doc/vad-orador/changelog.gz \
            ./usr/share/man/man1/vad-orador.1.gz ./usr/share/man/man1/vad-orador-cli.1.gz \
            ./usr/share/man/ru/man1/vad-orador.1.gz ./usr/share/man/ru/man1/vad-orador-cli.1.gz \
            ./usr/share/metainfo/org.example.vad_orador.metainfo.xml; do
  grep -qx -- "$file" <<<"$contents" || { echo "the package lacks $file"; exit 1; }
done
if grep -q -E 'demo|screenshot|_test|_bench' <<<"$contents"; then
  echo "the package holds development files:"; grep -E 'demo|screenshot|_test|_bench' <<<"$contents"; exit 1
fi

depends=$(dpkg-deb -f "$deb" Depends)
for library in libqt6widgets6 libftdi1-2 libusb-1.0-0 libudev1 \
               fonts-liberation2 "fonts-liberation," qt6-translations-l10n; do
  grep -q "$library" <<<"$depends" || { echo "Depends lacks $library: $depends"; exit 1; }
done
grep -q libasound2 <<<"$(dpkg-deb -f "$deb" Recommends)" || { echo "libasound2 is not recommended"; exit 1; }
if grep -q -E -- '-dev|umockdev|gtest|benchmark' <<<"$depends"; then
  echo "Depends names build-time packages: $depends"; exit 1
fi

# Errors and warnings fail; pedantic and informational notes are left to judgement.
if ! report=$(lintian --fail-on error,warning "$deb" 2>&1); then
  echo "lintian finds fault with the package:"; echo "$report"; exit 1
fi

root="$out/root"
dpkg-deb -x "$deb" "$root"
desktop-file-validate "$root/usr/share/applications/vad-orador.desktop"
appstreamcli validate --no-net "$root/usr/share/metainfo/org.example.vad_orador.metainfo.xml" >/dev/null ||
  { appstreamcli validate --no-net "$root/usr/share/metainfo/org.example.vad_orador.metainfo.xml"; exit 1; }
if file "$root/usr/bin/vad-orador" | grep -q "not stripped"; then
  echo "the packaged program is not stripped"; exit 1
fi
if ldd "$root/usr/bin/vad-orador" | grep -q "not found"; then
  ldd "$root/usr/bin/vad-orador" | grep "not found"; exit 1
fi
# The manual pages in Russian, as man finds them for a Russian reader.
for page in vad-orador vad-orador-cli; do
  MANPATH="$root/usr/share/man" MANWIDTH=80 man -L ru "$page" 2>/dev/null | grep -q "^ОПИСАНИЕ" ||
    { echo "man -L ru $page does not show the Russian page"; exit 1; }
done
"$root/usr/bin/vad-orador-cli" --version | grep -q "^vad-orador-cli " ||
  { echo "the packaged vad-orador-cli does not answer --version"; exit 1; }
if ldd "$root/usr/bin/vad-orador-cli" | grep -q libQt6Widgets; then
  echo "vad-orador-cli links Qt Widgets"; exit 1
fi
# The unpacked program starts and ends on SIGTERM as closing does, its
# settings written (beside it: its folder here is writable, not under /usr).
status=0
HOME="$out/home" QT_QPA_PLATFORM=offscreen "$(dirname "$(realpath "$0")")/signal_pending.py" TERM \
  "$root/usr/bin/vad-orador" >/dev/null 2>&1 || status=$?
if [ "$status" -ne 0 ] || ! grep -q "^NumLast=" "$root/usr/bin/vad-orador.ini"; then
  echo "the unpacked program did not start and end as it should (status $status)"; exit 1
fi
echo "$(basename "$deb"): contents, dependencies and start-up checked"
