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
// window.isShell: true in every page the shell hosts (is-shell script).
inline constexpr std::string_view k_is_shell_global = "isShell";
// window.__SHELL_INTERNALS__: invoke, runCallback and the rest; every answer script calls it.
inline constexpr std::string_view k_internals_global = "__SHELL_INTERNALS__";
// window.ipc: its postMessage forwards to the script-message handler (web view script).
inline constexpr std::string_view k_ipc_global = "ipc";
// window[...]: the page's listener table, written by the host's listen script.
inline constexpr std::string_view k_listeners_object = "__internal_unstable_listeners_object_id__";
// window[...]: the page's event dispatch function, called by the host's delivery script.
inline constexpr std::string_view k_listeners_function = "__internal_unstable_listeners_function_id__";
// window.__SHELL_EVENT_PLUGIN_INTERNALS__.unregisterListener (event group's script).
inline constexpr std::string_view k_event_plugin_internals = "__SHELL_EVENT_PLUGIN_INTERNALS__";
// __SHELL_INTERNALS__.__SHELL_PATTERN__, the frozen pattern record.
inline constexpr std::string_view k_pattern_property = "__SHELL_PATTERN__";
// __SHELL_INTERNALS__.isDocument(token): true in the one document whose bridge
// drew `token`; every script the host runs in a page is behind this check.
inline constexpr std::string_view k_document_check = "isDocument";
// A payload object's own method that the sender calls to encode it.
inline constexpr std::string_view k_to_ipc_key_method = "__SHELL_TO_IPC_KEY__";
// <element data-shell-drag-region>: a drag region (window group's script).
inline constexpr std::string_view k_drag_region_attribute = "data-shell-drag-region";

// Schemes and the script-message handler.
// ipc://localhost/<percent-encoded command key>: where the sender posts requests.
inline constexpr std::string_view k_ipc_scheme = "ipc";
// The shell's own asset scheme, registered on the web view.
inline constexpr std::string_view k_asset_scheme = "shell";
// Its origin: pages there are always local to the permission check.
inline constexpr std::string_view k_asset_origin = "shell://localhost";
static_assert(k_asset_origin.starts_with(k_asset_scheme) &&
              k_asset_origin.substr(k_asset_scheme.size()) == "://localhost");
// window.webkit.messageHandlers.ipc, the script-message transport.
inline constexpr std::string_view k_message_handler = "ipc";

// Headers of an ipc scheme request and its answer.
// Request: the invoke key, which the sender adds to every request.
inline constexpr std::string_view k_invoke_key_header = "Shell-Invoke-Key";
// Request: the success callback id, decimal.
inline constexpr std::string_view k_callback_header = "Shell-Callback";
// Request: the error callback id, decimal.
inline constexpr std::string_view k_error_header = "Shell-Error";
// Request of the fetch command: the data id of the queued channel value.
inline constexpr std::string_view k_channel_id_header = "Shell-Channel-Id";
// Answer: its outcome; the sender reads it (so it is exposed to the page's fetch).
inline constexpr std::string_view k_response_header = "Shell-Response";
// Shell-Response of a success: the sender runs the success callback.
inline constexpr std::string_view k_response_ok = "ok";
// Shell-Response of a failure: the sender runs the error callback.
inline constexpr std::string_view k_response_error = "error";

// Fields of a script message (the JSON record the sender posts).
// The invoke key, beside cmd, callback, error, payload and options.
inline constexpr std::string_view k_invoke_key_field = "__SHELL_INVOKE_KEY__";
// The script message that announces a document: its token, then the invoke key.
inline constexpr std::string_view k_document_field = "__SHELL_DOCUMENT__";
// options.customProtocolIpcBlocked: true when the page's scheme transport has failed.
inline constexpr std::string_view k_ipc_blocked_option = "customProtocolIpcBlocked";

// Command keys.
// invoke('plugin:<group>|<command>'): a key with this prefix names a group's command.
inline constexpr std::string_view k_command_prefix = "plugin:";
// The internal group that hands out queued channel values.
inline constexpr std::string_view k_channel_group = "__SHELL_CHANNEL__";
// Its one command.
inline constexpr std::string_view k_channel_fetch = "fetch";
// Its key, which the host's channel scripts invoke; never checked against the table.
inline constexpr std::string_view k_channel_fetch_command = "plugin:__SHELL_CHANNEL__|fetch";
static_assert(k_channel_fetch_command.starts_with(k_command_prefix) &&
              k_channel_fetch_command.substr(k_command_prefix.size(), k_channel_group.size()) == k_channel_group &&
              k_channel_fetch_command.ends_with(k_channel_fetch) &&
              k_channel_fetch_command.size() ==
                  k_command_prefix.size() + k_channel_group.size() + 1 + k_channel_fetch.size());
// A command argument "__CHANNEL__:<callback id>" names a page channel.
inline constexpr std::string_view k_channel_prefix = "__CHANNEL__:";

// The events the shell emits for a window, delivered to its window listeners.
// Every configure event of the window, first: { x, y }.
inline constexpr std::string_view k_event_move = "shell://move";
// Every configure event of the window, second: { width, height }.
inline constexpr std::string_view k_event_resize = "shell://resize";
// The user asked to close the window; a listener aimed at the window keeps it open.
inline constexpr std::string_view k_event_close_requested = "shell://close-requested";
// The window was destroyed.
inline constexpr std::string_view k_event_destroyed = "shell://destroyed";
// The window gained focus.
inline constexpr std::string_view k_event_focus = "shell://focus";
// The window lost focus.
inline constexpr std::string_view k_event_blur = "shell://blur";
// The window's scale factor changed: { scaleFactor, size }.
inline constexpr std::string_view k_event_scale_change = "shell://scale-change";

}  // namespace ostrel::page_contract
