#!/usr/bin/env bash
# Runs a test program as the unprivileged user "nobody", so that the cases a
# user without rights meets (read-only files and folders) are really tried
# when the tests run as root, as they do in CI. The program is copied where
# nobody can reach it, whatever the build folder's permissions.
set -euo pipefail
program=$1
shift
place=$(mktemp -d)
trap 'rm -rf "$place"' EXIT
cp "$program" "$place/"
chmod 755 "$place" "$place/$(basename "$program")"
cd "$place"
setpriv --reuid=nobody --regid=nogroup --clear-groups --reset-env \
  env ASAN_OPTIONS="${ASAN_OPTIONS:-}" UBSAN_OPTIONS="${UBSAN_OPTIONS:-}" \
  "$place/$(basename "$program")" "$@"
