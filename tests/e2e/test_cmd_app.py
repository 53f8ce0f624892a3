"""The app group as the page sees it."""
from support.commands import invoke, open_shell


def test_app_answers(automation, page_server, settings):
    driver = open_shell(automation, page_server, settings)
    expected = {
        "name": "Ostrel",
        "version": "1.27.1",
        "identifier": settings.identifier,
        "framework_version": "2.10.3",
        "bundle_type": "appimage",  # the marker as built
    }
    answers = {command: invoke(driver, f"plugin:app|{command}") for command in expected}
    assert answers == {command: {"ok": value} for command, value in expected.items()}


def test_granted_listener_commands_are_not_found(automation, page_server, settings):
    driver = open_shell(automation, page_server, settings)
    for command in ("register_listener", "remove_listener"):
        assert invoke(driver, f"plugin:app|{command}", {"event": "x", "handler": 1}) == \
            {"err": f"Command {command} not found"}
    # Defined but not granted: refused before the group is asked.
    assert invoke(driver, "plugin:app|app_hide") == {"err": "Command plugin:app|app_hide not allowed by ACL"}
