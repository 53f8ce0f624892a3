#!/usr/bin/env bash
# bundle_marker_test.sh TOOL PROBE
# Rewrites the marker in copies of PROBE and checks what the probe then says.
set -euo pipefail
tool=$1
probe=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export TMPDIR=$work HOME=$work/home

failures=0
check() {  # check DESCRIPTION EXPECTED ACTUAL
  if [ "$2" != "$3" ]; then
    echo "FAIL: $1: expected '$2', got '$3'" >&2
    failures=$((failures + 1))
  else
    echo "ok: $1"
  fi
}

check "as built" appimage "$("$probe")"

copy=$work/probe
cp "$probe" "$copy"
size=$(stat -c %s "$copy")
for kind in deb rpm msi nsis appimage deb; do
  "$tool" "$copy" "$kind" >"$work/out"
  check "rewritten to $kind" "$kind" "$("$copy")"
  check "size after $kind" "$size" "$(stat -c %s "$copy")"
done
# Only the three suffix bytes differ from the original.
check "bytes changed (APP -> DEB)" 3 "$(cmp -l "$probe" "$copy" | wc -l)"

# Any other content is no bundle type, and the tool then finds no marker.
offset=$(sed -n 's/.*marker at offset \([0-9]*\) .*/\1/p' "$work/out")
printf 'XYZ' | dd of="$copy" bs=1 seek=$((offset + 24)) conv=notrunc status=none
check "hand-patched to XYZ" none "$("$copy")"
check "size after hand patch" "$size" "$(stat -c %s "$copy")"
if "$tool" "$copy" deb 2>"$work/err"; then
  check "tool refuses a binary without a marker" failure success
else
  check "tool refuses a binary without a marker" 1 "$(grep -c 'found 0' "$work/err")"
fi

# Two markers in writable data: refused, file untouched.
dup=$work/dup
printf '__SHELL_BUNDLE_TYPE_VAR_APP' >"$work/marker.bin"
objcopy --add-section .data.second="$work/marker.bin" --set-section-flags .data.second=alloc,load,data \
  "$probe" "$dup"
before=$(sha256sum <"$dup")
if "$tool" "$dup" deb 2>"$work/err"; then
  check "tool refuses two markers" failure success
else
  check "tool refuses two markers" 1 "$(grep -c 'found 2' "$work/err")"
fi
check "file with two markers untouched" "$before" "$(sha256sum <"$dup")"

# Wrong arguments and non-ELF input.
if "$tool" "$copy" zip 2>/dev/null; then check "unknown type refused" failure success; else check "unknown type refused" ok ok; fi
echo "not a program" >"$work/text"
if "$tool" "$work/text" deb 2>"$work/err"; then
  check "non-ELF refused" failure success
else
  check "non-ELF refused" 1 "$(grep -c 'not an ELF file' "$work/err")"
fi

exit $((failures > 0))
