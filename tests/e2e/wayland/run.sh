#!/usr/bin/env bash
# The end-to-end tests where most people run the shell: under Wayland (a
# headless sway from Debian, with the pixman renderer and no input devices,
# one per test) as a normal user, with the web process sandboxed. It runs
# the part of the suite that covers start-up, the window and its events
# (test_wayland.py), the bridge, the menu bar and menus by keyboard (keys
# from a virtual keyboard, support/keyboard.py), the sandbox and what a
# screenshot (grim) shows; tests of those files that need the X
# server say so in their skip reasons. Extra arguments go to pytest.
set -euo pipefail
cd "$(dirname "$0")/../../.."
export OSTREL_E2E_DISPLAY=wayland
export OSTREL_E2E_TESTS="tests/e2e/test_wayland.py tests/e2e/test_sandbox.py tests/e2e/test_startup.py
  tests/e2e/test_window.py tests/e2e/test_bridge_invoke.py tests/e2e/test_bridge_events.py
  tests/e2e/test_menu_keys.py"
exec tests/e2e/run.sh "$@"
