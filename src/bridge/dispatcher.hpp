#pragma once
// The state one Bridge shares with its handlers, and the dispatch common to
// both transports. Internal to the bridge library.
#include <mutex>

#include "bridge/bridge.hpp"
#include "bridge/events.hpp"

namespace ostrel::bridge {

// Delivers a dispatched request's answer over the transport it came by.
using AnswerFn = std::function<void(app::InvokeResponse response)>;

struct Bridge::Dispatcher {
  Dispatcher(app::AppHandle handle, BridgeHooks bridge_hooks, permissions::PermissionTable permission_table);

  app::AppHandle app;
  BridgeHooks hooks;
  std::mutex table_mutex;
  permissions::PermissionTable table;
  std::shared_ptr<ListenerRegistry> listeners;
  std::shared_ptr<ChannelQueue> queue;

  // Checks the key, the table and the group, then hands the request, sent by
  // the document `page`, to its command group. A wrong key reports one line
  // and drops `answer` uncalled.
  void dispatch(const PageRef& page, const std::string& window_label, BridgeRequest request, AnswerFn answer);

  // Binds the token the document `page` announced in `message` to it, when
  // the message carries the invoke key; a wrong key is reported as for a
  // request.
  void announce(const PageRef& page, std::string_view message) const;

  // The document the web view shows now.
  [[nodiscard]] PageRef current_page(const std::string& webview_label) const;

  // The answer of a script-message request, as evaluated script.
  void answer_by_script(const PageRef& page, permissions::OriginClass::Kind origin, const std::string& command,
                        app::InvokeResponse response, std::uint32_t callback, std::uint32_t error,
                        bool channels_allowed) const;
};

// Byte-for-byte equality that takes the same time wherever the texts differ.
[[nodiscard]] bool same_key(std::string_view a, std::string_view b);

}  // namespace ostrel::bridge
