#!/bin/sh
# Compiler launcher of the unity build (cmake/Unity.cmake). Any compile that
# is not a unity batch runs as it is. A batch (CMakeFiles/<target>.dir/Unity/
# unity_*.cxx) runs once, stopping at its first error; when that fails, for
# instance because two of its files define the same file-local name,
# unity_compile.py splits the batch where the error is and compiles the parts,
# so that such a clash costs build time but never fails the build.
unity=
for a in "$@"; do
  case $a in
    */Unity/unity_*.cxx) unity=$a ;;
  esac
done
[ -n "$unity" ] || exec "$@"
log=$(mktemp "${TMPDIR:-/tmp}/unity.XXXXXX") || exit 1
if "$@" -fmax-errors=1 2>"$log"; then
  cat "$log" >&2
  rm -f "$log"
  exit 0
fi
exec /usr/bin/python3 "$(dirname "$0")/unity_compile.py" "$log" "$@"
