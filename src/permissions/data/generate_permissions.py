#!/usr/bin/python3
"""Turns permissions.json into the C++ rows of the compiled-in permission table.

Usage: generate_permissions.py permissions.json out.cpp

The JSON file has two parts:

  "groups": group name -> {"commands": [...], "default": [...]}
      Every command of a group gets two permissions, "allow-<command>" and
      "deny-<command>" (underscores written as hyphens), each naming that one
      command. "default" lists the group's default set: permission names of
      the group ("allow-close") or identifiers of other sets
      ("core:path:default").

  "capabilities": a list of {"identifier", "context", "windows", "webviews",
      "permissions"}. "context" is "local" or {"remote": "<URL pattern>"}.
      "permissions" lists identifiers "<group>:<permission or default>".

Every command allowed by a capability's permissions becomes a grant row for the
key "plugin:<group without core:>|<command>"; denied ones become denied rows.
Anything that does not resolve stops the build with a message.
"""

import json
import re
import sys

COMMAND_NAME = re.compile(r"^[a-z][a-z0-9_]*$")
GROUP_NAME = re.compile(r"^[a-z][a-z0-9_-]*(:[a-z][a-z0-9_-]*)*$")


class DataError(Exception):
    pass


def permission_name(verb, command):
    return f"{verb}-{command.replace('_', '-')}"


def command_key(group, command):
    short = group[len("core:"):] if group.startswith("core:") else group
    return f"plugin:{short}|{command}"


def load_groups(raw):
    groups = {}
    for name, body in raw.items():
        if not GROUP_NAME.match(name):
            raise DataError(f"bad group name {name!r}")
        commands = body.get("commands", [])
        for c in commands:
            if not COMMAND_NAME.match(c):
                raise DataError(f"{name}: bad command name {c!r}")
        if commands != sorted(set(commands)):
            raise DataError(f"{name}: commands must be sorted and unique")
        permissions = {}
        for c in commands:
            permissions[permission_name("allow", c)] = ([c], [])
            permissions[permission_name("deny", c)] = ([], [c])
        default = body.get("default", [])
        if len(default) != len(set(default)):
            raise DataError(f"{name}: default set repeats an entry")
        groups[name] = {"commands": commands, "permissions": permissions, "default": default}
    return groups


def split_identifier(identifier):
    group, sep, name = identifier.rpartition(":")
    if not sep:
        raise DataError(f"identifier {identifier!r} names no group")
    return group, name


def resolve(groups, identifier, seen=()):
    """Returns [(group, allowed commands, denied commands)] for one identifier."""
    if identifier in seen:
        raise DataError(f"set {identifier!r} includes itself")
    group, name = split_identifier(identifier)
    if group not in groups:
        raise DataError(f"{identifier!r}: no group {group!r}")
    g = groups[group]
    if name == "default":
        out = []
        for entry in g["default"]:
            qualified = entry if ":" in entry else f"{group}:{entry}"
            out.extend(resolve(groups, qualified, seen + (identifier,)))
        return out
    if name not in g["permissions"]:
        raise DataError(f"{identifier!r}: group {group!r} defines no permission {name!r}")
    allowed, denied = g["permissions"][name]
    return [(group, allowed, denied)]


def load_capabilities(raw, groups):
    capabilities = []
    allowed_rows, denied_rows = {}, {}
    for index, cap in enumerate(raw):
        context = cap["context"]
        if context == "local":
            remote = None
        elif isinstance(context, dict) and isinstance(context.get("remote"), str):
            remote = context["remote"]
        else:
            raise DataError(f"capability {cap['identifier']!r}: bad context {context!r}")
        if not cap.get("windows") and not cap.get("webviews"):
            raise DataError(f"capability {cap['identifier']!r} names no window or web view")
        capabilities.append({
            "identifier": cap["identifier"],
            "remote": remote,
            "windows": cap.get("windows", []),
            "webviews": cap.get("webviews", []),
        })
        for identifier in cap["permissions"]:
            for group, allowed, denied in resolve(groups, identifier):
                for c in allowed:
                    rows = allowed_rows.setdefault(command_key(group, c), [])
                    if index not in rows:
                        rows.append(index)
                for c in denied:
                    rows = denied_rows.setdefault(command_key(group, c), [])
                    if index not in rows:
                        rows.append(index)
    return capabilities, allowed_rows, denied_rows


def cpp_string(text):
    return json.dumps(text, ensure_ascii=True)  # a JSON string is a valid C++ literal here


def string_array(name, items):
    if not items:
        return f"constexpr std::span<const std::string_view> {name}{{}};"
    body = ", ".join(f"{cpp_string(i)}sv" for i in items)
    return f"constexpr std::string_view {name}[] = {{{body}}};"


def emit(capabilities, allowed_rows, denied_rows, groups):
    out = [
        "// Generated from src/permissions/data/permissions.json by generate_permissions.py.",
        "// Do not edit; change the JSON file instead.",
        '#include "permissions/permissions_data.hpp"',
        "",
        "namespace ostrel::permissions::table_data {",
        "namespace {",
        "using namespace std::string_view_literals;",
        "",
    ]
    for i, cap in enumerate(capabilities):
        out.append(string_array(f"kCapWindows{i}", cap["windows"]))
        out.append(string_array(f"kCapWebviews{i}", cap["webviews"]))
    out.append("constexpr CapabilityRow kCapabilities[] = {")
    for i, cap in enumerate(capabilities):
        remote = cap["remote"]
        out.append(f"    {{{cpp_string(cap['identifier'])}sv, {'true' if remote is not None else 'false'}, "
                   f"{cpp_string(remote or '')}sv, kCapWindows{i}, kCapWebviews{i}}},")
    out.append("};")
    out.append("")
    for label, rows in (("kAllowed", allowed_rows), ("kDenied", denied_rows)):
        flat = [(key, cap) for key in sorted(rows) for cap in rows[key]]
        if not flat:
            out.append(f"constexpr std::span<const GrantRow> {label}{{}};")
            continue
        out.append(f"constexpr GrantRow {label}[] = {{")
        out.extend(f"    {{{cpp_string(key)}sv, {cap}}}," for key, cap in flat)
        out.append("};")
    out.append("")
    for gi, (name, g) in enumerate(sorted(groups.items())):
        out.append(string_array(f"kDefault{gi}", g["default"]))
        perms = list(g["permissions"].items())
        for pi, (_, (allowed, denied)) in enumerate(perms):
            out.append(string_array(f"kAllow{gi}_{pi}", allowed))
            out.append(string_array(f"kDeny{gi}_{pi}", denied))
        if perms:
            out.append(f"constexpr PermissionRow kPermissions{gi}[] = {{")
            out.extend(f"    {{{cpp_string(p)}sv, kAllow{gi}_{pi}, kDeny{gi}_{pi}}},"
                       for pi, (p, _) in enumerate(perms))
            out.append("};")
        else:
            out.append(f"constexpr std::span<const PermissionRow> kPermissions{gi}{{}};")
    out.append("constexpr GroupRow kGroups[] = {")
    out.extend(f"    {{{cpp_string(name)}sv, kDefault{gi}, kPermissions{gi}}},"
               for gi, name in enumerate(sorted(groups)))
    out.append("};")
    out += [
        "",
        "}  // namespace",
        "",
        "std::span<const CapabilityRow> capabilities() { return kCapabilities; }",
        "std::span<const GrantRow> allowed() { return kAllowed; }",
        "std::span<const GrantRow> denied() { return kDenied; }",
        "std::span<const GroupRow> groups() { return kGroups; }",
        "",
        "}  // namespace ostrel::permissions::table_data",
        "",
    ]
    return "\n".join(out)


def main(argv):
    if len(argv) != 3:
        sys.stderr.write("usage: generate_permissions.py permissions.json out.cpp\n")
        return 2
    with open(argv[1], encoding="utf-8") as f:
        data = json.load(f)
    try:
        groups = load_groups(data["groups"])
        # Default sets may only name things that exist, even when no capability uses them.
        for name in groups:
            resolve(groups, f"{name}:default")
        capabilities, allowed_rows, denied_rows = load_capabilities(data["capabilities"], groups)
    except (DataError, KeyError) as e:
        sys.stderr.write(f"{argv[1]}: {e}\n")
        return 1
    text = emit(capabilities, allowed_rows, denied_rows, groups)
    with open(argv[2], "w", encoding="utf-8") as f:
        f.write(text)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
