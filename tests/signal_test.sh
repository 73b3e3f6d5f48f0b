#!/usr/bin/env bash
# The real utility ended by SIGTERM, SIGINT or SIGHUP (a logout, Ctrl+C in a
# terminal, a service manager) keeps its settings as closing the window
# does; --help and --version answer without opening a window.
#   signal_test.sh BUILD_DIR VERSION
set -euo pipefail
build=$(realpath "$1")
tests=$(dirname "$(realpath "$0")")
place=$(mktemp -d)
trap 'rm -rf "$place"' EXIT
cp "$build/app/vad-orador" "$place/"
cd "$place"

"./vad-orador" --version | grep -qxF "vad-orador $2"
"./vad-orador" --help | grep -q -- "--version"
# Any other argument is said in one line and passed over: the window opens
# (and here ends at once, on the signal pending for it).
for unknown in --bogus -x --help=foo extra; do
  status=0
  QT_QPA_PLATFORM=offscreen "$tests/signal_pending.py" TERM ./vad-orador "$unknown" 2>err.txt ||
    status=$?
  [ "$status" = 0 ] && [ "$(grep -c "параметр «$unknown» пропущен" err.txt)" = 1 ] ||
    { echo "$unknown: status $status, $(cat err.txt)" >&2; exit 1; }
done

mkfifo not-a-table.dbf
for signal in TERM INT HUP; do
 for start in plain box; do
  # "box": the register named in the settings cannot be opened, so an error
  # box is open at start when the signal comes.
  printf '[SERVER]\nServPassDef=kept\n' >vad-orador.ini
  [ "$start" = box ] && printf '[FILE]\nNumLast=1\nLast000=%s/not-a-table.dbf\n' "$place" >>vad-orador.ini
  QT_QPA_PLATFORM=offscreen "$tests/signal_pending.py" "$signal" ./vad-orador || { echo "SIG$signal: the utility ended with status $?" >&2; exit 1; }
  # The settings were written at exit: keys the file lacked are there now.
  grep -q "^NumLast=" vad-orador.ini || { echo "SIG$signal: settings not saved" >&2; cat vad-orador.ini; exit 1; }
  grep -q "^ServPassDef=kept" vad-orador.ini
 done
done
echo "settings kept on SIGTERM, SIGINT and SIGHUP; --help and --version answered"
