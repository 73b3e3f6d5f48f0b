#!/usr/bin/env bash
# The utility under a file-size limit (a quota, a login limit): the store
# that would pass it is reported in the error box, the register is left as
# it was, and the utility lives on. The real demo executable (emulated
# trackers) runs under Xvfb with the limit, and «Установить» is pressed
# with the mouse once the tracker has been read.
#   size_limit_test.sh BUILD_DIR [--no-fix-check]
set -euo pipefail
build=$(realpath "$1")
place=$(mktemp -d)
pid=
cleanup() {
  [ -n "$pid" ] && kill -9 "$pid" 2>/dev/null || true
  rm -rf "$place"
}
trap cleanup EXIT
cp "$build/tools/vad-orador-demo" "$place/"
cd "$place"

# A register larger than any other file the utility writes, so that only
# the store meets the limit.
/usr/bin/python3 - "$place/reg.dbf" <<'PY'
import dbf, sys
t = dbf.Table(sys.argv[1], 'SERNUM C(5); PIN C(4); PASSWORD C(8); PERIOD N(11,0); '
              'PERIODSEND N(11,0); APN C(20); APNUSER C(10); APNPWD C(10); IP C(20); '
              'PORT C(6); MAXPACKET N(11,0); TELNUM C(20); USSD C(10)',
              codepage='cp1251', dbf_type='db3')
t.open(dbf.READ_WRITE)
for i in range(3000):
    t.append(('%05d' % (50000 + i), '1111', 'pass', 30, 120, 'internet', '', '', '203.0.113.5',
              '2225', 0, '', ''))
t.close()
PY
cat > vad-orador-demo.ini <<INI
[FILE]
NumLast=1
Last000=$place/reg.dbf
LastIndex=0
INI
cp reg.dbf reg.before
limit=$(stat -c %s reg.dbf)

export place limit
xvfb-run -a -s "-screen 0 1024x768x24" bash -c '
  set -euo pipefail
  prlimit --fsize="$limit" ./vad-orador-demo 2>demo.log &
  pid=$!
  window=$(timeout 20 xdotool search --sync --onlyvisible --name "Установка параметров GSM" | head -1)
  sleep 3  # the attached tracker is read
  xdotool mousemove --window "$window" 144 376 click 1
  if ! timeout 20 xdotool search --sync --onlyvisible --name "^VAD orador [0-9.]*\$" >/dev/null; then
    echo "no error box; the utility: $(kill -0 $pid 2>/dev/null && echo running || echo gone)" >&2
    wait $pid || echo "exit status $?" >&2
    exit 1
  fi
  kill -0 $pid || { echo "the utility is gone" >&2; exit 1; }
  xdotool key Return
  sleep 1
  kill -0 $pid || { echo "the utility is gone after the error box" >&2; exit 1; }
  kill $pid
'
cmp reg.dbf reg.before || { echo "the register changed" >&2; exit 1; }
echo "the store past the limit was reported; the register is as it was"
