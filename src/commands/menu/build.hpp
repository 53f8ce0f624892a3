#pragma once
// Menu nodes made from the page's payloads, and looked up by resource id.
#include <memory>
#include <string>

#include "app/app_handle.hpp"
#include "commands/menu/model.hpp"
#include "commands/menu/payload.hpp"

namespace ostrel::commands {

// One command call of the menu group.
struct MenuCall {
  app::AppHandle app;
  app::InvokeRequest request;

  [[nodiscard]] ResourceTable& table() const;
};

// Makes the record of the pages' handler channels, once, when the application
// is assembled.
void create_handler_channels(const app::AppHandle& app);

// The object under `rid` in the calling web view's table when it is of
// `kind`; "The resource id {} is invalid." otherwise.
[[nodiscard]] Result<std::shared_ptr<MenuNode>> lookup_node(const MenuCall& call, ResourceId rid, MenuKind kind);

// A new node from `item`. It and the items made with it that bring no
// handler of their own send their activations to `handler`, when given.
[[nodiscard]] Result<std::shared_ptr<MenuNode>> make_node(const MenuCall& call, const NewItem& item,
                                                          std::optional<std::uint32_t> handler);

// The nodes the payloads name or make, for adding to a menu.
[[nodiscard]] Result<std::vector<std::shared_ptr<MenuNode>>> resolve_payloads(const MenuCall& call,
                                                                              const std::vector<ItemPayload>& items);

// The default menu: Edit, Window and Help submenus.
[[nodiscard]] std::shared_ptr<MenuNode> make_default_menu(const MenuCall& call);

}  // namespace ostrel::commands
