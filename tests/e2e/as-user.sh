#!/usr/bin/env bash
# Runs a command as the people who use the shell run it: a normal user, not
# root. As root it makes the user ostrel-e2e (once; no home, no login) and
# runs the command as that user in a fresh environment of its own: a private
# HOME, XDG_RUNTIME_DIR and TMPDIR (removed afterwards), PATH and LANG, and
# the OSTREL_E2E_* settings. Its session bus is the test run's own (the
# e2e fixtures start one). Run as anyone else, it runs the command as it is.
set -euo pipefail
if [ "$(id -u)" -ne 0 ]; then
  exec "$@"
fi
user=ostrel-e2e
if ! id -u "$user" >/dev/null 2>&1; then
  useradd --system --no-create-home --home-dir /nonexistent --shell /usr/sbin/nologin "$user"
fi
home=$(mktemp -d /tmp/e2e-user.XXXXXX)
trap 'rm -rf "$home"' EXIT
mkdir -p "$home/home" "$home/runtime" "$home/tmp"
chmod 700 "$home/runtime"
chmod 755 "$home"
chown -R "$user:" "$home"
vars=(PATH="/usr/local/bin:/usr/bin:/bin" LANG=C.UTF-8 HOME="$home/home" XDG_RUNTIME_DIR="$home/runtime"
      TMPDIR="$home/tmp" PYTHONDONTWRITEBYTECODE=1)
while IFS='=' read -r name value; do
  vars+=("$name=$value")
done < <(env | grep -E '^OSTREL_E2E_[A-Z_]*=' || true)
status=0
setpriv --reuid="$user" --regid="$user" --init-groups -- env -i "${vars[@]}" "$@" || status=$?
exit "$status"
