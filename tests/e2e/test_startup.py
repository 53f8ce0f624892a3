"""Start-up outcomes seen from outside: exit status and what is printed."""
import pytest
from selenium.common.exceptions import SessionNotCreatedException

from conftest import EXIT_TIMEOUT
from support.pages import page
from support.processes import program_output

GTK_FAILURE = "Failed to initialize gtk backend!"


@pytest.mark.parametrize("display", [None, ":4095"], ids=["DISPLAY unset", "no server on DISPLAY"])
def test_without_a_display_exits_101_before_any_network_access(display, launch, page_server):
    page_server.add("/", page("never loaded"))
    shell = launch(display=False, env={"DISPLAY": display})
    assert shell.wait(EXIT_TIMEOUT) == 101
    lines = shell.stderr().splitlines()
    assert len(lines) == 1 and lines[0].startswith(GTK_FAILURE), shell.stderr()
    assert page_server.requests == []


@pytest.mark.parametrize("env, named", [
    ({"GDK_BACKEND": "wayland", "WAYLAND_DISPLAY": "wayland-77"}, "wayland-77"),
    ({"GDK_BACKEND": "wayland"}, "wayland-0"),
    ({"WAYLAND_DISPLAY": "wayland-77", "DISPLAY": ":4095"}, "wayland-77, :4095"),
], ids=["Wayland socket named", "Wayland's default socket", "Wayland, then X11"])
def test_the_failure_names_the_displays_tried(env, named, launch):
    shell = launch(display=False, env=env)
    assert shell.wait(EXIT_TIMEOUT) == 101
    assert shell.stderr() == f"{GTK_FAILURE}: cannot open display: {named}\n"


@pytest.mark.parametrize("variables", [
    {},
    {"APPIMAGE": "/opt/Ostrel.AppImage"},
    {"APPDIR": "/opt/ostrel.AppDir"},
    {"APPIMAGE": "/opt/Ostrel.AppImage", "APPDIR": "/opt/ostrel.AppDir"},
], ids=["neither", "APPIMAGE", "APPDIR", "both"])
def test_appimage_variables_outside_a_mount_start_normally_and_print_nothing(
        variables, start_shell, page_server, windows):
    page_server.add("/", page("quiet"))
    shell = start_shell(env=variables)
    windows.request_close(shell.window)
    assert shell.program.wait(EXIT_TIMEOUT) == 0
    assert program_output(shell.program) == ("", "")


def test_gtk_options_name_the_window_and_other_arguments_are_ignored(start_shell, page_server, xwindows):
    page_server.add("/", page("named"))
    shell = start_shell(args=["--class=Foo", "--name=bar", "extra"])
    assert xwindows.wm_class(shell.window) == ("bar", "Foo")
    xwindows.request_close(shell.window)
    assert shell.program.wait(EXIT_TIMEOUT) == 0
    assert program_output(shell.program) == ("", "")


def test_automation_session_reports_the_program_name_and_version(automation, settings):
    session = automation()
    capabilities = session.driver.capabilities
    assert (capabilities["browserName"], capabilities["browserVersion"]) == \
        (settings.browser_name, settings.browser_version)


@pytest.mark.parametrize("value", ["TRUE", "1", "yes", ""])
def test_automation_needs_exactly_true(value, automation, page_server):
    page_server.add("/", page("no automation"))
    with pytest.raises(SessionNotCreatedException):
        automation(env={"SHELL_WEBVIEW_AUTOMATION": value})
