#!/bin/sh
# Runs a command under a fresh Xvfb display with its own HOME, XDG base
# directories and TMPDIR, all removed afterwards; keeps the command's status.
set -eu
root=$(mktemp -d "${TMPDIR:-/tmp}/ostrel-test.XXXXXX")
trap 'rm -rf "$root"' EXIT
for dir in home data config cache state runtime tmp; do mkdir -p "$root/$dir"; done
chmod 700 "$root/runtime"
export HOME="$root/home"
export XDG_DATA_HOME="$root/data" XDG_CONFIG_HOME="$root/config" XDG_CACHE_HOME="$root/cache"
export XDG_STATE_HOME="$root/state" XDG_RUNTIME_DIR="$root/runtime" TMPDIR="$root/tmp"
export WEBKIT_DISABLE_COMPOSITING_MODE=1
status=0
"$(dirname "$0")/../support/xvfb.sh" "$@" || status=$?
exit "$status"
