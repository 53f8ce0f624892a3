#pragma once
// The bridge's own command groups: "event" and "__SHELL_CHANNEL__".
#include <memory>
#include <vector>

#include "app/plugin.hpp"

namespace ostrel::bridge {

inline constexpr std::string_view k_event_group = "event";

// listen, unlisten, emit and emit_to, each run as a task on the runtime.
// Its page script defines __SHELL_EVENT_PLUGIN_INTERNALS__.unregisterListener.
[[nodiscard]] std::shared_ptr<app::Plugin> make_event_plugin();

// fetch: hands out a queued channel body once, to the page it was queued for.
[[nodiscard]] std::shared_ptr<app::Plugin> make_channel_plugin();

}  // namespace ostrel::bridge
