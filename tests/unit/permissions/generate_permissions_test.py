#!/usr/bin/python3
"""The permission generator refuses data that does not resolve, and resolves
default sets through other sets."""

import importlib.util
import os
import sys
import unittest

sys.dont_write_bytecode = True  # keep the source tree clean
GENERATOR = os.environ["OSTREL_PERMISSION_GENERATOR"]
module_spec = importlib.util.spec_from_file_location("generate_permissions", GENERATOR)
gen = importlib.util.module_from_spec(module_spec)
module_spec.loader.exec_module(gen)


def data(groups, permissions, context="local"):
    return {
        "groups": groups,
        "capabilities": [{"identifier": "default", "context": context, "windows": ["main"],
                          "permissions": permissions}],
    }


def resolve(d):
    groups = gen.load_groups(d["groups"])
    for name in groups:
        gen.resolve(groups, f"{name}:default")
    return gen.load_capabilities(d["capabilities"], groups)


GROUPS = {
    "core": {"commands": [], "default": ["core:window:default"]},
    "core:window": {"commands": ["inner_size", "set_title", "title"],
                    "default": ["allow-title", "allow-inner-size"]},
}


class Resolution(unittest.TestCase):
    def test_nested_default_sets_become_command_keys(self):
        _, allowed, denied = resolve(data(GROUPS, ["core:default", "core:window:deny-set-title"]))
        self.assertEqual(sorted(allowed), ["plugin:window|inner_size", "plugin:window|title"])
        self.assertEqual(sorted(denied), ["plugin:window|set_title"])

    def test_remote_context_keeps_its_pattern(self):
        caps, _, _ = resolve(data(GROUPS, ["core:window:allow-title"], {"remote": "https://*.example.com/*"}))
        self.assertEqual(caps[0]["remote"], "https://*.example.com/*")


class Refusals(unittest.TestCase):
    def assert_refused(self, d, fragment):
        with self.assertRaises(gen.DataError) as caught:
            resolve(d)
        self.assertIn(fragment, str(caught.exception))

    def test_unknown_permission_in_a_default_set(self):
        groups = dict(GROUPS, **{"core:window": {"commands": ["title"], "default": ["allow-titel"]}})
        self.assert_refused(data(groups, ["core:default"]), "allow-titel")

    def test_unknown_group_in_a_capability(self):
        self.assert_refused(data(GROUPS, ["core:tray:default"]), "core:tray")

    def test_unsorted_or_repeated_commands(self):
        for commands in (["title", "inner_size"], ["title", "title"]):
            groups = dict(GROUPS, **{"core:window": {"commands": commands, "default": []}})
            self.assert_refused(data(groups, ["core:default"]), "sorted and unique")

    def test_a_set_that_includes_itself(self):
        groups = dict(GROUPS, core={"commands": [], "default": ["core:default"]})
        self.assert_refused(data(groups, ["core:default"]), "includes itself")

    def test_bad_context(self):
        self.assert_refused(data(GROUPS, ["core:default"], "everywhere"), "bad context")


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])
