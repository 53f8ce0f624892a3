/*
 * Serves the fetch command with which a page collects a channel body too large for its script. The
 * id comes from a request header, and ChannelQueue::take decides whether the caller owns the body.
 */
#include "bridge/bridge_messages.hpp"
#include "bridge/channel.hpp"
#include "bridge/ipc_request.hpp"
#include "bridge/plugins.hpp"
#include "core/page_contract.hpp"
#include "schemes/request.hpp"

namespace ostrel::bridge {
namespace {

class ChannelPlugin final : public app::Plugin {
 public:
  std::string name() const override { return std::string(page_contract::k_channel_group); }
  std::vector<std::string_view> command_names() const override { return {page_contract::k_channel_fetch}; }

  bool handle_command(const app::AppHandle& app, app::InvokeRequest& request,
                      app::InvokeResponder& responder) override {
    if (request.command != page_contract::k_channel_fetch) return false;
    const auto header = schemes::find_header(request.headers, page_contract::k_channel_id_header);
    // A missing header and one that is not a u32 get the same answer.
    const auto id = header ? parse_u32(*header) : std::nullopt;
    if (!id) {
      responder.respond(app::invoke_error(std::string(messages::k_missing_channel_id)));
      return true;
    }
    // The requester is the calling web view and the kind of page the
    // dispatcher classified; a request from outside the bridge is served
    // nothing.
    std::optional<ChannelBody> body;
    if (request.origin)
      body = channel_queue_of(app)->take(*id,
                                         ChannelOwner{request.webview_label, *request.origin, request.page_generation});
    // An unknown id, one already fetched and one owned by another page are not told apart.
    if (!body) {
      responder.respond(app::invoke_error(std::string(messages::k_data_not_found)));
      return true;
    }
    // take has already removed the body from the queue, so it can be moved into the answer.
    std::visit([&](auto& value) { responder.respond(std::move(value)); }, *body);
    return true;
  }
};

}  // namespace

std::shared_ptr<app::Plugin> make_channel_plugin() { return std::make_shared<ChannelPlugin>(); }

}  // namespace ostrel::bridge
