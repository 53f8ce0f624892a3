#!/usr/bin/env bash
# Packs the end-to-end build as .deb and .rpm, unpacks each into a throw-away
# root, makes its AppDir, and asks each of the three programs, through the
# page bridge, for its bundle type: "deb", "rpm" and "appimage". Needs the
# end-to-end build and its settings file as tests/e2e/run.sh leaves them, so
# run that first; OSTREL_E2E_SETTINGS names another settings file, whose
# build directory is then the one used. Extra arguments go to pytest.
set -euo pipefail
stage="packaged e2e"
source "$(dirname "$0")/../e2e_settings.sh"
if [ ! -s "$build/CPackConfig.cmake" ] || [ ! -s "$build/packaging/appimage-settings.cmake" ]; then
  echo "packaged e2e: $build has no packaging configuration; run tests/e2e/run.sh again" >&2
  exit 1
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cpack --config "$build/CPackConfig.cmake" -G "DEB;RPM" -B "$work/packages" >/dev/null
dpkg -x "$work"/packages/*.deb "$work/deb"
mkdir "$work/rpm"
rpm2archive - <"$work"/packages/*.rpm | tar -xz -C "$work/rpm"
cmake -DSETTINGS="$build/packaging/appimage-settings.cmake" -P packaging/make-appdir.cmake >/dev/null
appdir=$(sed -n 's/^set(APPDIR "\(.*\)")$/\1/p' "$build/packaging/appimage-settings.cmake")

# The end-to-end tests run the test harness's program, which hands its invoke
# key to the harness; the packages hold the build's installed program, which
# must not. The harness program shows that the check can see the difference.
harness_variable=OSTREL_TEST_INVOKE_KEY_FILE
if ! grep -q -a "$harness_variable" "$build/test-harness/ostrel-desktop"; then
  echo "packaged e2e: $build/test-harness/ostrel-desktop does not read $harness_variable" >&2
  exit 1
fi
for program in "$work/deb/usr/bin/ostrel-desktop" "$work/rpm/usr/bin/ostrel-desktop" "$appdir/usr/bin/ostrel-desktop"; do
  if grep -q -a "$harness_variable" "$program"; then
    echo "packaged e2e: $program reads $harness_variable: the packages hold the test harness's program" >&2
    exit 1
  fi
done

status=0
for kind in deb rpm appimage; do
  case $kind in
    appimage) program=$appdir/usr/bin/ostrel-desktop ;;
    *) program=$work/$kind/usr/bin/ostrel-desktop ;;
  esac
  /usr/bin/python3 - "$settings" "$program" "$work/settings-$kind.json" <<'PY'
import json, sys
settings = json.load(open(sys.argv[1]))
settings["binary"] = sys.argv[2]
json.dump(settings, open(sys.argv[3], "w"), indent=2)
PY
  echo "== packaged program: $kind ($program)"
  OSTREL_E2E_SETTINGS=$work/settings-$kind.json OSTREL_EXPECTED_BUNDLE_TYPE=$kind \
  PYTHONPATH=$root/tests/e2e PYTHONDONTWRITEBYTECODE=1 \
    /usr/bin/python3 -m pytest -c tests/e2e/pytest.ini -p conftest \
      tests/packaging/e2e/test_packaged_bundle_type.py "$@" || status=1
done
exit $status
