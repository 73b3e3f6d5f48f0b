#!/usr/bin/env bash
# The real utility ended by SIGTERM, SIGINT or SIGHUP (a logout, Ctrl+C in a
# terminal, a service manager) keeps its settings as closing the window
# does; --help and --version answer without opening a window.
#   signal_test.sh BUILD_DIR VERSION
set -euo pipefail
build=$(realpath "$1")
place=$(mktemp -d)
trap 'rm -rf "$place"' EXIT
cp "$build/app/vad-orador" "$place/"
cd "$place"

"./vad-orador" --version | grep -qxF "VAD orador $2"
"./vad-orador" --help | grep -q -- "--version"

for signal in TERM INT HUP; do
  printf '[SERVER]\nServPassDef=kept\n' >vad-orador.ini
  QT_QPA_PLATFORM=offscreen ./vad-orador &
  pid=$!
  sleep 1.5
  kill -"$signal" "$pid"
  wait "$pid" || { echo "SIG$signal: the utility ended with status $?" >&2; exit 1; }
  # The settings were written at exit: keys the file lacked are there now.
  grep -q "^NumLast=" vad-orador.ini || { echo "SIG$signal: settings not saved" >&2; cat vad-orador.ini; exit 1; }
  grep -q "^ServPassDef=kept" vad-orador.ini
done
echo "settings kept on SIGTERM, SIGINT and SIGHUP; --help and --version answered"
