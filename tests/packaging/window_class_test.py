"""The installed desktop entry's StartupWMClass is the class of the window
the installed program opens (needs a display: run under tests/support/xvfb.sh)."""
import os
import re
import subprocess
import time
import unittest

from support import EXECUTABLE, IDENTIFIER, Sandbox, desktop_entry, needs


@needs(os.environ.get("DISPLAY"), "needs a display (tests/support/xvfb.sh)")
class WindowClass(Sandbox):
    def window_classes(self):
        tree = self.run_tool(["xwininfo", "-root", "-tree"]).stdout
        return re.findall(r'\("([^"]*)" "([^"]*)"\)', tree)

    def test_startup_wm_class_matches_the_running_window(self):
        prefix = os.path.join(self.root, "prefix")
        self.install_into(prefix)
        entry = desktop_entry(os.path.join(prefix, "share", "applications", IDENTIFIER + ".desktop"))
        env = dict(self.env, WEBKIT_DISABLE_COMPOSITING_MODE="1", NO_AT_BRIDGE="1")
        program = subprocess.Popen([os.path.join(prefix, "bin", entry["Exec"].split()[0])], env=env,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            # Generous: the first start of a web view on two busy cores takes a while.
            deadline = time.monotonic() + 120
            classes = []
            while time.monotonic() < deadline and program.poll() is None:
                classes = [c for c in self.window_classes() if c[0] == EXECUTABLE]
                if classes:
                    break
                time.sleep(0.1)
            self.assertTrue(classes, f"no window of {EXECUTABLE} appeared (exit status {program.poll()})")
            self.assertEqual({res_class for _, res_class in classes}, {entry["StartupWMClass"]})
        finally:
            program.terminate()
            program.wait(timeout=10)


if __name__ == "__main__":
    unittest.main()
