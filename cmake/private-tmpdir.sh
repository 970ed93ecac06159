#!/bin/sh
# private-tmpdir.sh COMMAND [ARG...]: runs COMMAND with TMPDIR set to a
# fresh directory inside the current TMPDIR (or /tmp) and fails, naming
# them, when COMMAND leaves files there.  The directory goes in any case.
dir=$(mktemp -d "${TMPDIR:-/tmp}/zor-test.XXXXXX") || exit 1
TMPDIR=$dir "$@"
status=$?
left=$(cd "$dir" && find . -mindepth 1 | head -n 20)
if [ -n "$left" ]; then
  echo "private-tmpdir.sh: $1 left files in TMPDIR:" >&2
  echo "$left" >&2
  [ "$status" -ne 0 ] || status=1
fi
rm -rf "$dir"
exit "$status"
