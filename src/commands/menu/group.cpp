/*
 * Answers the page's menu commands. Each command reads its arguments, finds its node by resource
 * id and kind in the calling web view's table, acts on it and answers in JSON; a failed step
 * returns its error at once. Most commands do all this on the main thread. The three that show a
 * menu first check their arguments and find the node, then return a piece of main-thread work that
 * holds the node and calls into the bars. The table at the end ties command names to functions and
 * threads, and make_menu_plugin hands it to the command group.
 */
#include "commands/menu/group.hpp"

#include <array>

#include "bridge/args.hpp"
#include "commands/menu/bars.hpp"
#include "commands/menu/build.hpp"
#include "commands/menu/icons.hpp"
#include "commands/menu/messages.hpp"
#include "commands/shared/command_group.hpp"
#include "core/error.hpp"

namespace ostrel::commands {
namespace {

using nlohmann::json;

Result<json> unexpected_kind() { return fail(std::string(menu_messages::k_unexpected_kind)); }

// The answer for a newly made node: its resource id, then its menu id. Storing the node in the
// caller's table is what lets later commands name it.
json pair_of(const MenuCall& call, const std::shared_ptr<MenuNode>& node) {
  return json::array({node->store_in(call.table(), call.request.webview_label), node->id()});
}
// Like pair_of with the kind added, since the page cannot know what kind of node it gets back. A
// null node becomes a JSON null, which is how remove_at and get answer when the node gives them
// nothing.
json triple_of(const MenuCall& call, const std::shared_ptr<MenuNode>& node) {
  if (!node) return nullptr;
  return json::array({node->store_in(call.table(), call.request.webview_label), node->id(), kind_name(node->kind())});
}

// The `rid` and `kind` every item command takes, checked against the kinds
// the command works on.
Result<std::shared_ptr<MenuNode>> target(const MenuCall& call, std::initializer_list<MenuKind> kinds) {
  bridge::Args args(call.request);
  auto rid = OSTREL_TRY(args.required<ResourceId>("rid"));
  auto kind = OSTREL_TRY(args.required<MenuKind>("kind"));
  // The kind is tested before the lookup, so a kind the command does not take is reported as such
  // even when the resource id is stale too.
  if (std::ranges::find(kinds, kind) == kinds.end()) return fail(std::string(menu_messages::k_unexpected_kind));
  // Looks up with the kind the page stated, so a node of a different kind is refused here even if
  // the command would take both.
  return lookup_node(call, rid, kind);
}

constexpr std::initializer_list<MenuKind> k_containers{MenuKind::Menu, MenuKind::Submenu};
// Every kind but Menu, which has no text of its own.
constexpr std::initializer_list<MenuKind> k_texts{MenuKind::MenuItem, MenuKind::Predefined, MenuKind::Submenu,
                                                  MenuKind::Check, MenuKind::Icon};
// Predefined items are left out: their text can be read and set, but they cannot be enabled or
// disabled through these commands.
constexpr std::initializer_list<MenuKind> k_enables{MenuKind::MenuItem, MenuKind::Submenu, MenuKind::Check,
                                                    MenuKind::Icon};
// The same kinds as takes_accelerator accepts when an item is made; a kind added to one belongs in
// the other.
constexpr std::initializer_list<MenuKind> k_accelerated{MenuKind::MenuItem, MenuKind::Check, MenuKind::Icon};
// The same kinds for which make_with reads an icon.
constexpr std::initializer_list<MenuKind> k_iconed{MenuKind::Icon, MenuKind::Submenu};

Result<json> new_object(const MenuCall& call) {
  bridge::Args args(call.request);
  auto kind = OSTREL_TRY(args.required<MenuKind>("kind"));
  auto options = OSTREL_TRY(args.optional<json>("options"));
  auto handler = OSTREL_TRY(args.optional<bridge::ChannelId>("handler"));
  // The kind is read first because it decides how the options are understood. Missing options are
  // handed over as a JSON null, leaving it to the reader whether that will do for the kind.
  auto item = read_new_options(kind, options.value_or(nullptr));
  // The reader's error is wrapped so that it names the argument at fault, as errors of the other
  // arguments do.
  if (!item) return std::unexpected(args.invalid("options", item.error().message));
  std::optional<std::uint32_t> callback;
  if (handler) callback = handler->id;
  auto node = OSTREL_TRY(make_node(call, *item, callback));
  return pair_of(call, node);
}

// One body for three commands: append is <true, false>, prepend <false, false> and insert <false,
// true>. Only insert reads a position argument.
template <bool AtEnd, bool AtPosition>
Result<json> add_items(const MenuCall& call) {
  auto node = OSTREL_TRY(target(call, k_containers));
  bridge::Args args(call.request);
  auto payloads = OSTREL_TRY(args.required<std::vector<ItemPayload>>("items"));
  // Appending to a container of three items gives position 3, just past the last; prepending gives
  // 0.
  std::size_t position = AtEnd ? node->items().size() : 0;
  if (AtPosition) {
    auto at = OSTREL_TRY(args.required<std::uint32_t>("position"));
    position = at;
  }
  // All payloads are resolved before the container is touched, so one bad item leaves it as it
  // was.
  auto items = OSTREL_TRY(resolve_payloads(call, payloads));
  OSTREL_TRY(node->insert(call.app, position, std::move(items)));
  return json(nullptr);
}

Result<json> remove(const MenuCall& call) {
  auto node = OSTREL_TRY(target(call, k_containers));
  auto item = OSTREL_TRY(bridge::Args(call.request).required<ExistingItem>("item"));
  // A menu is never an item of another menu, so it is refused before any lookup.
  if (item.kind == MenuKind::Menu) return unexpected_kind();
  auto child = OSTREL_TRY(lookup_node(call, item.rid, item.kind));
  OSTREL_TRY(node->remove(*child));
  return json(nullptr);
}

Result<json> remove_at(const MenuCall& call) {
  auto node = OSTREL_TRY(target(call, k_containers));
  auto position = OSTREL_TRY(bridge::Args(call.request).required<std::uint32_t>("position"));
  // The item taken out is stored in the caller's table again by triple_of, so the page can go on
  // using it.
  return triple_of(call, node->remove_at(position));
}

Result<json> items(const MenuCall& call) {
  auto node = OSTREL_TRY(target(call, k_containers));
  json out = json::array();
  // Answers in display order, and stores each item in the caller's table, so that the page can
  // address items it did not make itself.
  for (const auto& item : node->items()) out.push_back(triple_of(call, item));
  return out;
}

Result<json> get(const MenuCall& call) {
  auto node = OSTREL_TRY(target(call, k_containers));
  auto id = OSTREL_TRY(bridge::Args(call.request).required<std::string>("id"));
  return triple_of(call, node->find(id));
}

Result<json> text(const MenuCall& call) {
  auto node = OSTREL_TRY(target(call, k_texts));
  return json(node->text());
}

Result<json> set_text(const MenuCall& call) {
  auto node = OSTREL_TRY(target(call, k_texts));
  auto value = OSTREL_TRY(bridge::Args(call.request).required<std::string>("text"));
  node->set_text(std::move(value));
  return json(nullptr);
}

Result<json> is_enabled(const MenuCall& call) {
  auto node = OSTREL_TRY(target(call, k_enables));
  return json(node->enabled());
}

Result<json> set_enabled(const MenuCall& call) {
  auto node = OSTREL_TRY(target(call, k_enables));
  auto value = OSTREL_TRY(bridge::Args(call.request).required<bool>("enabled"));
  node->set_enabled(value);
  return json(nullptr);
}

Result<json> set_accelerator(const MenuCall& call) {
  auto node = OSTREL_TRY(target(call, k_accelerated));
  // A missing accelerator is no error: the node is given an empty optional.
  auto value = OSTREL_TRY(bridge::Args(call.request).optional<std::string>("accelerator"));
  OSTREL_TRY(node->set_accelerator(value));
  return json(nullptr);
}

// The check commands take no kind argument, since they work on one kind only; the lookup still
// makes sure of it.
Result<std::shared_ptr<MenuNode>> check_item(const MenuCall& call) {
  auto rid = OSTREL_TRY(bridge::Args(call.request).required<ResourceId>("rid"));
  return lookup_node(call, rid, MenuKind::Check);
}

Result<json> is_checked(const MenuCall& call) {
  auto node = OSTREL_TRY(check_item(call));
  return json(node->checked());
}

Result<json> set_checked(const MenuCall& call) {
  auto node = OSTREL_TRY(check_item(call));
  auto value = OSTREL_TRY(bridge::Args(call.request).required<bool>("checked"));
  node->set_checked(value);
  return json(nullptr);
}

Result<json> set_icon(const MenuCall& call) {
  auto node = OSTREL_TRY(target(call, k_iconed));
  auto icon = OSTREL_TRY(bridge::Args(call.request).optional<IconSource>("icon"));
  // Stays empty when the page gives no icon, and is passed to the node like that. A given icon is
  // resolved first, so a failure returns before the node's present icon is changed.
  std::optional<ResolvedIcon> resolved;
  if (icon) {
    auto made = OSTREL_TRY(resolve_icon(*icon, call.table()));
    resolved = std::move(made);
  }
  node->set_icon(std::move(resolved));
  return json(nullptr);
}

Result<json> create_default(const MenuCall& call) { return pair_of(call, make_default_menu(call)); }

// Commands that only have a meaning on other desktops.
Result<json> no_effect(const MenuCall&) { return json(nullptr); }

// A menu command run on the main thread with the call it is given.
template <Result<json> (*Command)(const MenuCall&)>
Result<json> on_call(const app::AppHandle& app, const app::InvokeRequest& request) {
  // The command is a template argument, so each instance is a plain function with the signature
  // the command table needs. The call object is a temporary that lives until the command returns,
  // so a command that defers work has to copy it.
  return Command(MenuCall{app, request});
}

Result<MainWork> prepare_popup(const app::AppHandle& app, const app::InvokeRequest& request) {
  const MenuCall call{app, request};
  auto node = OSTREL_TRY(target(call, k_containers));
  bridge::Args args(call.request);
  auto label = OSTREL_TRY(args.optional<std::string>("window"));
  auto at = OSTREL_TRY(args.optional<MenuPosition>("at"));
  // The work runs after this function has returned, so it captures copies of the call and the
  // label and a share of the node, which keeps the menu alive until then. Without a window
  // argument the menu opens in the window the call came from.
  return MainWork(
      [call, node = std::move(node), label = label.value_or(call.request.window_label), at]() -> Result<json> {
        popup_menu(call.app, label, node, at);
        return json(nullptr);
      });
}

Result<MainWork> prepare_app_menu(const app::AppHandle& app, const app::InvokeRequest& request) {
  const MenuCall call{app, request};
  auto rid = OSTREL_TRY(bridge::Args(call.request).required<ResourceId>("rid"));
  auto node = OSTREL_TRY(lookup_node(call, rid, MenuKind::Menu));
  return MainWork([call, node = std::move(node)]() mutable -> Result<json> {
    auto previous = set_app_menu(call.app, node);
    // The first application menu replaces none, which answers null. Otherwise the old menu goes
    // into the caller's table and is answered as its resource id and menu id.
    if (!previous) return json(nullptr);
    return json::array({call.table().add(previous), previous->id()});
  });
}

Result<MainWork> prepare_window_menu(const app::AppHandle& app, const app::InvokeRequest& request) {
  const MenuCall call{app, request};
  bridge::Args args(call.request);
  auto rid = OSTREL_TRY(args.required<ResourceId>("rid"));
  auto label = OSTREL_TRY(args.optional<std::string>("window"));
  auto node = OSTREL_TRY(lookup_node(call, rid, MenuKind::Menu));
  return MainWork(
      [call, node = std::move(node), label = label.value_or(call.request.window_label)]() mutable -> Result<json> {
        // The node is moved out of the closure, which is why the closure is mutable and good for
        // one run only.
        auto previous = set_window_menu(call.app, label, std::move(node));
        // Two levels of empty: the outer one means there is no such window, the inner one that the
        // window showed no menu before. The page gets null for both.
        if (!previous || !*previous) return json(nullptr);
        return json::array({call.table().add(*previous), (*previous)->id()});
      });
}

// Arguments of popup and set_as_*_menu are read on a worker; the menu work
// is posted to the main thread, which answers when it has done it. Nothing
// waits on a thread.
constexpr auto k_commands = std::to_array<GroupCommand>({
    {"new", on_call<new_object>, RunsOn::MainThread},
    {"create_default", on_call<create_default>, RunsOn::MainThread},
    {"append", on_call<add_items<true, false>>, RunsOn::MainThread},
    {"prepend", on_call<add_items<false, false>>, RunsOn::MainThread},
    {"insert", on_call<add_items<false, true>>, RunsOn::MainThread},
    {"remove", on_call<remove>, RunsOn::MainThread},
    {"remove_at", on_call<remove_at>, RunsOn::MainThread},
    {"items", on_call<items>, RunsOn::MainThread},
    {"get", on_call<get>, RunsOn::MainThread},
    {"text", on_call<text>, RunsOn::MainThread},
    {"set_text", on_call<set_text>, RunsOn::MainThread},
    {"is_enabled", on_call<is_enabled>, RunsOn::MainThread},
    {"set_enabled", on_call<set_enabled>, RunsOn::MainThread},
    {"set_accelerator", on_call<set_accelerator>, RunsOn::MainThread},
    {"is_checked", on_call<is_checked>, RunsOn::MainThread},
    {"set_checked", on_call<set_checked>, RunsOn::MainThread},
    {"set_icon", on_call<set_icon>, RunsOn::MainThread},
    {"set_as_windows_menu_for_nsapp", on_call<no_effect>, RunsOn::MainThread},
    {"set_as_help_menu_for_nsapp", on_call<no_effect>, RunsOn::MainThread},
    {"popup", prepare_popup, RunsOn::RuntimeTask},
    {"set_as_app_menu", prepare_app_menu, RunsOn::RuntimeTask},
    {"set_as_window_menu", prepare_window_menu, RunsOn::RuntimeTask},
});

}  // namespace

std::shared_ptr<app::Plugin> make_menu_plugin() { return std::make_shared<CommandGroup>("menu", k_commands); }

}  // namespace ostrel::commands
