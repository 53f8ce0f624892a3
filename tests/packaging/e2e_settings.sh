# Sourced by the packaging stages that run against the end-to-end build:
# sets `root`, `settings` (the settings file tests/e2e/run.sh leaves, or
# OSTREL_E2E_SETTINGS) and `build` (the build directory it names), and ends
# the script with a message naming `stage` when there is no settings file.
# e2e_setting NAME prints one value of the settings file.
cd "$(dirname "${BASH_SOURCE[0]}")/../.."
root=$PWD
settings=${OSTREL_E2E_SETTINGS:-$root/build/e2e/e2e-settings.json}
if [ ! -s "$settings" ]; then
  echo "$stage: no $settings; run tests/e2e/run.sh first" >&2
  exit 1
fi
e2e_setting() {
  /usr/bin/python3 -c 'import json, sys; print(json.load(open(sys.argv[1]))[sys.argv[2]])' "$settings" "$1"
}
build=$(e2e_setting build)
