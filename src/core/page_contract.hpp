#pragma once
// The names the page's script library and the shell's own page scripts rely
// on: globals, schemes, headers, record fields, internal commands and the
// events the shell emits. Changing one breaks every page written against the
// bridge. Each value is written once, here; the .js scripts either get it
// through a slot or spell it literally, and tests/unit/js/page_contract_test.cpp
// checks that the scripts and docs/bridge.md agree with this file.
#include <string_view>

namespace ostrel::page_contract {

// Globals on `window`.
// window.isShell, true in every page the shell hosts (is-shell script).
inline constexpr std::string_view k_is_shell_global = "isShell";
// The bridge namespace: invoke, runCallback and the rest; every answer script
// of the host calls into it.
inline constexpr std::string_view k_internals_global = "__SHELL_INTERNALS__";
// window.ipc.postMessage, the object that forwards to the script-message handler.
inline constexpr std::string_view k_ipc_global = "ipc";
// The page's listener table, written by the host's listen script.
inline constexpr std::string_view k_listeners_object = "__internal_unstable_listeners_object_id__";
// The page's event dispatch function, called by the host's delivery script.
inline constexpr std::string_view k_listeners_function = "__internal_unstable_listeners_function_id__";
// The event group's page helper (unregisterListener).
inline constexpr std::string_view k_event_plugin_internals = "__SHELL_EVENT_PLUGIN_INTERNALS__";
// __SHELL_INTERNALS__.__SHELL_PATTERN__, the frozen pattern record.
inline constexpr std::string_view k_pattern_property = "__SHELL_PATTERN__";
// A payload object's own method that the sender calls to encode it.
inline constexpr std::string_view k_to_ipc_key_method = "__SHELL_TO_IPC_KEY__";
// The element attribute that makes a drag region (window group's script).
inline constexpr std::string_view k_drag_region_attribute = "data-shell-drag-region";

// Schemes and the script-message handler.
// Requests go to ipc://localhost/<percent-encoded command key>.
inline constexpr std::string_view k_ipc_scheme = "ipc";
// The shell's own asset scheme; pages under its origin are always local.
inline constexpr std::string_view k_asset_scheme = "shell";
inline constexpr std::string_view k_asset_origin = "shell://localhost";
static_assert(k_asset_origin.starts_with(k_asset_scheme) && k_asset_origin.substr(k_asset_scheme.size()) == "://localhost");
// window.webkit.messageHandlers.ipc, the script-message transport.
inline constexpr std::string_view k_message_handler = "ipc";

// Headers of an ipc scheme request and its answer.
inline constexpr std::string_view k_invoke_key_header = "Shell-Invoke-Key";
inline constexpr std::string_view k_callback_header = "Shell-Callback";
inline constexpr std::string_view k_error_header = "Shell-Error";
// The queued channel value a fetch asks for.
inline constexpr std::string_view k_channel_id_header = "Shell-Channel-Id";
// The answer's outcome: "ok" runs the success callback, anything else the error one.
inline constexpr std::string_view k_response_header = "Shell-Response";
inline constexpr std::string_view k_response_ok = "ok";
inline constexpr std::string_view k_response_error = "error";

// Fields of a script message (the JSON record the sender posts).
inline constexpr std::string_view k_invoke_key_field = "__SHELL_INVOKE_KEY__";
// In `options`: true when the page's scheme transport has failed.
inline constexpr std::string_view k_ipc_blocked_option = "customProtocolIpcBlocked";

// Command keys: "plugin:<group>|<command>".
inline constexpr std::string_view k_command_prefix = "plugin:";
// The internal group whose one command hands out queued channel values; the
// host's channel scripts invoke it, and it is never checked against the table.
inline constexpr std::string_view k_channel_group = "__SHELL_CHANNEL__";
inline constexpr std::string_view k_channel_fetch = "fetch";
inline constexpr std::string_view k_channel_fetch_command = "plugin:__SHELL_CHANNEL__|fetch";
static_assert(k_channel_fetch_command.starts_with(k_command_prefix) &&
              k_channel_fetch_command.substr(k_command_prefix.size(), k_channel_group.size()) == k_channel_group &&
              k_channel_fetch_command.ends_with(k_channel_fetch) &&
              k_channel_fetch_command.size() == k_command_prefix.size() + k_channel_group.size() + 1 +
                                                    k_channel_fetch.size());
// A command argument "__CHANNEL__:<callback id>" names a page channel.
inline constexpr std::string_view k_channel_prefix = "__CHANNEL__:";

// The events the shell emits for a window (delivered to its window listeners).
inline constexpr std::string_view k_event_move = "shell://move";
inline constexpr std::string_view k_event_resize = "shell://resize";
inline constexpr std::string_view k_event_close_requested = "shell://close-requested";
inline constexpr std::string_view k_event_destroyed = "shell://destroyed";
inline constexpr std::string_view k_event_focus = "shell://focus";
inline constexpr std::string_view k_event_blur = "shell://blur";
inline constexpr std::string_view k_event_scale_change = "shell://scale-change";

}  // namespace ostrel::page_contract
