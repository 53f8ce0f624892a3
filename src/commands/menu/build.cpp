/*
 * Turns the item descriptions a page sends into trees of MenuNode objects, and finds nodes made
 * earlier by their resource ids. make_node and resolve_payloads both lead into a pair of functions
 * that call each other, one making a node and the other resolving the list of its items, so
 * nesting is followed to its end. On the way down an item without a handler takes the one of the
 * item around it. Handlers are channels shared through a record in the application state, keyed by
 * page and callback. An error at any depth gives up the whole call.
 */
#include "commands/menu/build.hpp"

#include <map>
#include <mutex>
#include <tuple>

#include "commands/menu/icons.hpp"
#include "commands/menu/messages.hpp"
#include "core/error.hpp"

namespace ostrel::commands {
namespace {

// The live handler channels by web view, page generation and callback id. A
// page may give one callback to many items: they share one channel, so its
// values are counted in one sequence and it ends once, when the last of those
// items goes. Items keep their channel after their page is gone; its values
// then reach no page.
struct HandlerChannels {
  // Held through the whole of page_channel, so that two calls for the same callback cannot both
  // find no channel and make one each.
  std::mutex mutex;
  // Weak pointers, because the nodes own the channels: a strong one here would keep a channel from
  // ever ending. The generation is part of the key since a reloaded page may use the same callback
  // id again: callback 7 of generation 3 and callback 7 of generation 4 are different channels.
  std::map<std::tuple<std::string, std::uint64_t, std::uint32_t>, std::weak_ptr<const bridge::Channel>> channels;
};

std::shared_ptr<const bridge::Channel> page_channel(const MenuCall& call, std::uint32_t callback) {
  auto registry = call.app.state().get_or_create<HandlerChannels>();
  std::lock_guard lock(registry->mutex);
  // Entries whose channel has ended are dropped on each call, before the lookup, so the map does
  // not grow with every page load. No reference into the map is held yet at this point.
  std::erase_if(registry->channels, [](const auto& entry) { return entry.second.expired(); });
  auto& slot = registry->channels[{call.request.webview_label, call.request.page_generation, callback}];
  if (auto live = slot.lock()) return live;
  // The owner ties the channel to the page that made the call. A request that carries no origin
  // counts as Remote.
  bridge::ChannelOwner owner{call.request.webview_label,
                             call.request.origin.value_or(permissions::OriginClass::Kind::Remote),
                             call.request.page_generation};
  auto channel = std::make_shared<const bridge::Channel>(
      bridge::Channel::Kind::Page, callback,
      bridge::ChannelSink{bridge::evaluator_of(call.app), bridge::channel_queue_of(call.app), std::move(owner)});
  // The slot was empty or expired, and is filled under the same lock, so the next item with this
  // callback finds the channel.
  slot = channel;
  return channel;
}

bool takes_accelerator(MenuKind kind) {
  return kind == MenuKind::MenuItem || kind == MenuKind::Check || kind == MenuKind::Icon;
}

std::shared_ptr<MenuNode> predefined_node(Predefined item, AboutMetadata about = {}) {
  auto node = std::make_shared<MenuNode>(MenuKind::Predefined, generated_item_id());
  node->set_predefined(PredefinedItem{item, std::move(about)});
  return node;
}

std::shared_ptr<MenuNode> submenu_node(const MenuCall& call, std::string id, std::string text,
                                       std::vector<std::shared_ptr<MenuNode>> items) {
  auto node = std::make_shared<MenuNode>(MenuKind::Submenu, std::move(id));
  node->set_text(std::move(text));
  (void)node->insert(call.app, 0, std::move(items));
  return node;
}

}  // namespace

void create_handler_channels(const app::AppHandle& app) { (void)app.state().get_or_create<HandlerChannels>(); }

// Looked up by the label of the calling web view, so a resource id is only searched for among that
// web view's own objects.
ResourceTable& MenuCall::table() const { return resource_tables(app)->webview(request.webview_label); }

// An unknown id and a node of another kind give the same message. Callers can rely on the kind
// afterwards without testing it again.
Result<std::shared_ptr<MenuNode>> lookup_node(const MenuCall& call, ResourceId rid, MenuKind kind) {
  auto node = call.table().get<MenuNode>(rid);
  if (!node || node->kind() != kind) return fail(invalid_resource_message(rid));
  return node;
}

namespace {

using Handler = std::shared_ptr<const bridge::Channel>;

// Declared ahead because make_with and resolve_with call each other.
Result<std::vector<std::shared_ptr<MenuNode>>> resolve_with(const MenuCall& call, const std::vector<ItemPayload>& items,
                                                            const Handler& handler);

// The node belongs to nobody else until it is returned, so a failure halfway just drops it
// together with the items made for it.
Result<std::shared_ptr<MenuNode>> make_with(const MenuCall& call, const NewItem& item, const Handler& inherited) {
  auto node = std::make_shared<MenuNode>(item.kind, item.id.value_or(generated_item_id()));
  if (item.kind != MenuKind::Menu) {
    node->set_text(item.text.value_or(""));
    node->set_enabled(item.enabled);
  }
  if (item.kind == MenuKind::Predefined) {
    if (!item.predefined) return fail(std::string(menu_messages::k_missing_predefined_item));
    node->set_predefined(*item.predefined);
  }
  if (item.kind == MenuKind::Check) node->set_checked(item.checked);
  if (takes_accelerator(item.kind)) {
    OSTREL_TRY(node->set_accelerator(item.accelerator));
  }
  // An icon given for another kind is ignored, not refused.
  if (item.icon && (item.kind == MenuKind::Icon || item.kind == MenuKind::Submenu)) {
    auto icon = OSTREL_TRY(resolve_icon(*item.icon, call.table()));
    node->set_icon(std::move(icon));
  }
  // The item's own handler wins over the inherited one, and is what its items inherit in turn. In
  // a menu with handler 5, an item without a handler reports to 5 and one with handler 9 to 9.
  const Handler handler = item.handler ? page_channel(call, *item.handler) : inherited;
  node->set_handler(handler);
  if (node->is_container()) {
    // The items are resolved before the first is inserted, so the container gets all of them or
    // none.
    auto items = OSTREL_TRY(resolve_with(call, item.items, handler));
    OSTREL_TRY(node->insert(call.app, 0, std::move(items)));
  }
  return node;
}

Result<std::vector<std::shared_ptr<MenuNode>>> resolve_with(const MenuCall& call, const std::vector<ItemPayload>& items,
                                                            const Handler& handler) {
  std::vector<std::shared_ptr<MenuNode>> nodes;
  for (const auto& payload : items) {
    if (const auto* existing = std::get_if<ExistingItem>(&payload.value)) {
      // A menu is never an item of another menu.
      if (existing->kind == MenuKind::Menu) return fail(std::string(menu_messages::k_unexpected_kind));
      // An existing node is taken as it is: the inherited handler goes only to items made here.
      auto node = OSTREL_TRY(lookup_node(call, existing->rid, existing->kind));
      nodes.push_back(std::move(node));
    } else {
      auto node = OSTREL_TRY(make_with(call, std::get<NewItem>(payload.value), handler));
      nodes.push_back(std::move(node));
    }
  }
  return nodes;
}

}  // namespace

// The handler given here is only the starting value for inheritance: when the item names its own,
// that one is used.
Result<std::shared_ptr<MenuNode>> make_node(const MenuCall& call, const NewItem& item,
                                            std::optional<std::uint32_t> handler) {
  return make_with(call, item, handler ? page_channel(call, *handler) : nullptr);
}

// No handler is passed down, so a new item that brings none stays without one, even if the menu it
// is meant for has one.
Result<std::vector<std::shared_ptr<MenuNode>>> resolve_payloads(const MenuCall& call,
                                                                const std::vector<ItemPayload>& items) {
  return resolve_with(call, items, nullptr);
}

std::shared_ptr<MenuNode> make_default_menu(const MenuCall& call) {
  const auto& package = call.app.context().package_info;
  AboutMetadata about;
  about.name = package.name;
  about.version = package.version.to_string();
  // The bundle settings name no publisher or copyright, so neither is set.
  auto edit = submenu_node(
      call, generated_item_id(), "Edit",
      {predefined_node(Predefined::Undo), predefined_node(Predefined::Redo), predefined_node(Predefined::Separator),
       predefined_node(Predefined::Cut), predefined_node(Predefined::Copy), predefined_node(Predefined::Paste),
       predefined_node(Predefined::SelectAll)});
  // This submenu and the Help one have fixed ids, unlike the other nodes of the default menu, so
  // they can be recognised by id.
  auto window = submenu_node(call, "__shell_window_menu__", "Window",
                             {predefined_node(Predefined::Minimize), predefined_node(Predefined::Maximize),
                              predefined_node(Predefined::CloseWindow)});
  auto help = submenu_node(call, "__shell_help_menu__", "Help", {predefined_node(Predefined::About, std::move(about))});
  auto menu = std::make_shared<MenuNode>(MenuKind::Menu, generated_item_id());
  (void)menu->insert(call.app, 0, {std::move(edit), std::move(window), std::move(help)});
  return menu;
}

}  // namespace ostrel::commands
