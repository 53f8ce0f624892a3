"""The web process's sandbox: on where bubblewrap can make it, and where the
system refuses it the page is still shown, without it. The diagnostic log
(G_MESSAGES_DEBUG=ostrel) says which."""
import os
from pathlib import Path

import pytest

from conftest import EXIT_TIMEOUT, START_TIMEOUT
from support.bridge import bridge_page, run
from support.pages import page
from support.processes import children_named, program_output

DIAGNOSTICS = {"G_MESSAGES_DEBUG": "ostrel"}
SANDBOXED = "web processes run in bubblewrap's sandbox"
UNSANDBOXED = "web processes run without a sandbox: bubblewrap cannot make the sandbox here: "

# Runs the program where no new user namespace may be made, as with
# kernel.unprivileged_userns_clone=0 or user.max_user_namespaces=0: in a
# user namespace of its own whose limit is 0, without capabilities (so that
# root, too, is refused the namespaces bubblewrap makes). It execs, so the
# program keeps the pid it was started with.
NO_USER_NAMESPACES = [
    "unshare", "--user", "--map-current-user", "--keep-caps", "--", "sh", "-c",
    'echo 0 > /proc/sys/user/max_user_namespaces && '
    'exec setpriv --inh-caps=-all --ambient-caps=-all --bounding-set=-all -- "$@"', "sh"]


def namespace(pid: int, kind: str = "pid") -> str:
    return os.readlink(f"/proc/{pid}/ns/{kind}")


def web_processes(shell_pid: int) -> list[int]:
    return children_named(shell_pid, "WebKitWebProcess")


def diagnostics(program) -> list[str]:
    return [line for line in program.stderr().splitlines() if "ostrel-" in line]


def test_the_web_process_runs_in_its_own_namespaces(start_shell, page_server, windows):
    page_server.add("/", page("sandboxed"))
    shell = start_shell(env=DIAGNOSTICS)
    processes = web_processes(shell.program.pid)
    assert processes, "no web process"
    for pid in processes:
        for kind in ("pid", "net", "mnt"):
            assert namespace(pid, kind) != namespace(shell.program.pid, kind), (pid, kind)
    assert any(line.endswith(SANDBOXED) for line in diagnostics(shell.program)), shell.program.stderr()
    assert windows.close_program(shell.window, shell.program, EXIT_TIMEOUT) == 0


def test_without_user_namespaces_the_page_is_shown_unsandboxed_and_the_log_says_why(
        start_shell, page_server, windows):
    page_server.add("/", page("not sandboxed"))
    shell = start_shell(env=DIAGNOSTICS, prefix=NO_USER_NAMESPACES)
    processes = web_processes(shell.program.pid)
    assert processes, "no web process"
    for pid in processes:
        assert namespace(pid, "net") == namespace(shell.program.pid, "net"), pid
    said = [line for line in diagnostics(shell.program) if UNSANDBOXED in line]
    assert len(said) == 1 and ("namespace" in said[0]), shell.program.stderr()
    assert windows.close_program(shell.window, shell.program, EXIT_TIMEOUT) == 0


def test_without_user_namespaces_the_program_prints_nothing_by_default(start_shell, page_server, windows):
    page_server.add("/", page("quiet without a sandbox"))
    shell = start_shell(prefix=NO_USER_NAMESPACES)
    assert windows.close_program(shell.window, shell.program, EXIT_TIMEOUT) == 0
    assert program_output(shell.program) == ("", "")


def test_the_bridge_answers_from_the_sandboxed_page(automation, page_server, settings):
    page_server.add("/", bridge_page("bridge in the sandbox"))
    session = automation()
    session.driver.get(settings.page_url)
    assert all(namespace(pid, "net") != namespace(session.shell_pid, "net")
               for pid in web_processes(session.shell_pid))
    assert run(session.driver, "return await probe.settle(__SHELL_INTERNALS__.invoke('plugin:app|name'))") == \
        {"ok": "Ostrel"}
