#!/usr/bin/env bash
# The real program as AppImages: builds the end-to-end build's AppImage at
# its version (1.27.1) and again at 1.28.0, the next release, from the same
# tree and build directory (only the version differs, so only what includes
# it is rebuilt), then runs the tests in this directory against the two with
# the end-to-end fixtures of tests/e2e. Needs the end-to-end build and its
# settings file as tests/e2e/run.sh leaves them; the build directory is put
# back at its own version afterwards. Extra arguments go to pytest.
set -euo pipefail
stage="AppImage e2e"
source "$(dirname "$0")/../e2e_settings.sh"
current=$(e2e_setting browser_version)
next=1.28.0
jobs=${OSTREL_JOBS:-$(nproc)}

work=$(mktemp -d)
restore() {
  cmake -S "$root" -B "$build" -DOSTREL_VERSION="$current" >/dev/null
  cmake --build "$build" -j "$jobs" >/dev/null
  rm -rf "$work"
}
trap restore EXIT

for version in "$current" "$next"; do
  echo "== AppImage at $version"
  cmake -S "$root" -B "$build" -DOSTREL_VERSION="$version" >/dev/null
  cmake --build "$build" -j "$jobs" --target appimage
  cp "$build/Ostrel-$version-x86_64.AppImage" "$work/"
done

/usr/bin/python3 - "$work" "$current" "$next" >"$work/appimages.json" <<'PY'
import json, sys
work, versions = sys.argv[1], sys.argv[2:]
json.dump({v: f"{work}/Ostrel-{v}-x86_64.AppImage" for v in versions}, sys.stdout, indent=2)
PY
set +e
OSTREL_E2E_SETTINGS=$settings OSTREL_APPIMAGES=$work/appimages.json \
PYTHONPATH=$root/tests/e2e PYTHONDONTWRITEBYTECODE=1 \
  /usr/bin/python3 -m pytest -c tests/e2e/pytest.ini -p conftest tests/packaging/appimage "$@"
status=$?
set -e
exit "$status"
