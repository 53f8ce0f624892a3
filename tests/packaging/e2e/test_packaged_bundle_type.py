"""The program as a package installs it, started from the package's files,
answers the page's plugin:app|bundle_type with its package kind. Run by
run.sh once per package, with the end-to-end fixtures of tests/e2e."""
import os

from support.commands import invoke
from support.pages import page


def test_packaged_program_names_its_package(automation, page_server, settings):
    expected = os.environ["OSTREL_EXPECTED_BUNDLE_TYPE"]
    page_server.add("/", page("commands"))
    session = automation()
    # The program under the driver is the packaged file, not the build's.
    assert os.readlink(f"/proc/{session.shell_pid}/exe") == str(settings.binary)
    session.driver.get(settings.page_url)
    assert invoke(session.driver, "plugin:app|bundle_type") == {"ok": expected}
    # Started with the harness's variable like every program of the suite,
    # the packaged one hands its invoke key to nobody.
    assert not session.key_file.exists() and not list(session.key_file.parent.glob(session.key_file.name + "*"))
