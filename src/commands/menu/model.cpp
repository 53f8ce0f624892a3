/*
 * Keeps a graph of menu nodes in step with the GTK widgets that show them. Building goes from a
 * menu down through build_item and records the item and shell widgets in their node's WidgetSet,
 * by which the setters, insert and remove_at reach them later. Upwards, m_parents leads a node to
 * its containers for the cycle check and the depth limit, which insert settles before it touches a
 * widget or a list. Activations come back through on_activate to activated, where m_syncing tells
 * the node's own state changes from the user's.
 */
#include "commands/menu/model.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <unordered_set>

#include "commands/menu/messages.hpp"
#include "core/error.hpp"

namespace ostrel::commands {
namespace {

// Keys under which a widget carries its parts as GObject data: label, image, accelerator group and
// the accelerator now bound. A widget without a label or image, such as a separator, is passed
// over when texts, accelerators and icons change.
constexpr const char* k_label_key = "ostrel-menu-label";
constexpr const char* k_image_key = "ostrel-menu-image";
constexpr const char* k_group_key = "ostrel-menu-accel-group";
constexpr const char* k_bound_key = "ostrel-menu-accel-bound";

void forget_widget(GtkWidget* widget, gpointer data) {
  auto& set = **static_cast<std::shared_ptr<WidgetSet>*>(data);
  std::erase(set.widgets, widget);
}

// The signal data is a shared_ptr of its own, so the set outlives the node if the node goes first;
// the closure's notifier frees it. Without the handler, a widget that GTK destroys with its window
// would stay listed and the next setter would use a dangling pointer.
void track(const std::shared_ptr<WidgetSet>& set, GtkWidget* widget) {
  set->widgets.push_back(widget);
  g_signal_connect_data(
      widget, "destroy", G_CALLBACK(forget_widget), new std::shared_ptr<WidgetSet>(set),
      [](gpointer data, GClosure*) { delete static_cast<std::shared_ptr<WidgetSet>*>(data); }, GConnectFlags(0));
}

// Destroys what is still listed; a widget GTK destroyed meanwhile has
// already left its set.
void destroy_listed(WidgetSet& set) {
  while (!set.widgets.empty()) {
    GtkWidget* widget = set.widgets.back();
    gtk_widget_destroy(widget);
    std::erase(set.widgets, widget);
  }
}

// The node is held weakly: with a strong reference its own widgets would keep it alive, and the
// destructor that destroys them would not run.
struct ActivationTarget {
  std::weak_ptr<MenuNode> node;
  app::AppHandle app;
};

void on_activate(GtkWidget* widget, gpointer data) {
  try {
    auto* target = static_cast<ActivationTarget*>(data);
    // The lock fails when the node ended on another thread and its widgets still await
    // destruction; such an activation is dropped. A lock that succeeds keeps the node alive until
    // activated returns.
    if (auto node = target->node.lock()) node->activated(target->app, widget);
  } catch (...) {
    // A menu activation has no one to report to.
  }
}

GtkAccelGroup* accel_group_of(GtkWidget* widget) {
  return static_cast<GtkAccelGroup*>(g_object_get_data(G_OBJECT(widget), k_group_key));
}

// The widget holds a reference to the group, and accel_group_of lends the pointer out without
// adding one. A null group stores nothing, which is how apply_accelerator later knows that the
// keys are for show.
void set_accel_group(GtkWidget* widget, GtkAccelGroup* group) {
  if (group) g_object_set_data_full(G_OBJECT(widget), k_group_key, g_object_ref(group), g_object_unref);
}

std::optional<Accelerator> default_accelerator(Predefined item) {
  const char* text = nullptr;
  switch (item) {
    case Predefined::Copy:
      text = "Ctrl+C";
      break;
    case Predefined::Cut:
      text = "Ctrl+X";
      break;
    case Predefined::Paste:
      text = "Ctrl+V";
      break;
    case Predefined::SelectAll:
      text = "Ctrl+A";
      break;
    case Predefined::Undo:
      text = "Ctrl+Z";
      break;
    case Predefined::Redo:
      text = "Ctrl+Shift+Z";
      break;
    default:
      return std::nullopt;
  }
  auto parsed = parse_accelerator(text);
  return parsed ? std::optional(*parsed) : std::nullopt;
}

}  // namespace

std::string generated_item_id() {
  static std::atomic<std::uint64_t> next{1};
  return fmt::format("__shell_item_{}__", next.fetch_add(1));
}

// m_levels is worked out from m_kind through is_container, so m_kind has to stay declared before
// it.
MenuNode::MenuNode(MenuKind kind, std::string id)
    : m_kind(kind), m_id(std::move(id)), m_levels(is_container() ? 1 : 0) {}

MenuNode::~MenuNode() {
  if (m_widgets->widgets.empty() && m_shells->widgets.empty()) return;
  // The main thread owns the default context while it dispatches, which is
  // where every menu call runs.
  if (g_main_context_is_owner(g_main_context_default())) {
    destroy_listed(*m_widgets);
    destroy_listed(*m_shells);
    return;
  }
  using Sets = std::pair<std::shared_ptr<WidgetSet>, std::shared_ptr<WidgetSet>>;
  // Running out of memory in a destructor ends the program whether or not
  // this is caught.
  auto* sets = new Sets(m_widgets, m_shells);  // NOLINT(bugprone-unhandled-exception-at-new)
  const auto destroy = [](gpointer data) -> gboolean {
    auto* pair = static_cast<Sets*>(data);
    destroy_listed(*pair->first);
    destroy_listed(*pair->second);
    return G_SOURCE_REMOVE;
  };
  const auto release = [](gpointer data) { delete static_cast<Sets*>(data); };
  // The pair keeps both sets alive after the node is gone; release frees it once the source ends,
  // also when the source is removed without having run.
  g_idle_add_full(G_PRIORITY_DEFAULT, destroy, sets, release);
}

void MenuNode::set_text(std::string text) {
  m_text = std::move(text);
  for (GtkWidget* widget : m_widgets->widgets) {
    if (auto* label = g_object_get_data(G_OBJECT(widget), k_label_key))
      gtk_label_set_text_with_mnemonic(GTK_LABEL(label), mnemonic_label(m_text).c_str());
  }
}

void MenuNode::set_enabled(bool enabled) {
  m_enabled = enabled;
  for (GtkWidget* widget : m_widgets->widgets) gtk_widget_set_sensitive(widget, enabled);
}

void MenuNode::set_checked(bool checked) {
  m_checked = checked;
  if (m_kind != MenuKind::Check) return;
  // Setting the state emits "activate"; that is no user activation.
  m_syncing = true;
  for (GtkWidget* widget : m_widgets->widgets) gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(widget), checked);
  m_syncing = false;
}

Result<void> MenuNode::set_accelerator(const std::optional<std::string>& text) {
  std::optional<Accelerator> accelerator;
  if (text) {
    // A text that does not parse returns here, before m_accelerator or a widget has changed. No
    // text at all clears the accelerator.
    auto parsed = OSTREL_TRY(parse_accelerator(*text));
    accelerator = parsed;
  }
  m_accelerator = accelerator;
  for (GtkWidget* widget : m_widgets->widgets) apply_accelerator(widget);
  return {};
}

void MenuNode::set_icon(std::optional<ResolvedIcon> icon) {
  m_icon = std::move(icon);
  for (GtkWidget* widget : m_widgets->widgets) apply_icon(widget);
}

// A text or accelerator set beforehand wins over the default: a Copy item with its own text keeps
// it and, having no accelerator, gets Ctrl+C. Widgets built earlier are not updated, so this
// belongs before the first build.
void MenuNode::set_predefined(PredefinedItem item) {
  if (m_text.empty()) m_text = predefined_text(item);
  if (!m_accelerator) m_accelerator = default_accelerator(item.item);
  m_predefined = std::move(item);
}

void MenuNode::apply_accelerator(GtkWidget* widget) const {
  auto* label = static_cast<GtkWidget*>(g_object_get_data(G_OBJECT(widget), k_label_key));
  if (!label) return;
  GtkAccelGroup* group = accel_group_of(widget);
  // A predefined item's keys belong to the web view; the item shows them only.
  if (!group || m_predefined) {
    const Accelerator shown = m_accelerator.value_or(Accelerator{});
    gtk_accel_label_set_accel(GTK_ACCEL_LABEL(label), shown.key, shown.modifiers);
    return;
  }
  // The last binding is remembered on the widget because m_accelerator already holds the new keys,
  // while GTK removes a binding by the keys it was made with. On a change from Ctrl+N to Ctrl+M,
  // bound still says Ctrl+N; without this step both would activate the item.
  if (auto* bound = static_cast<Accelerator*>(g_object_get_data(G_OBJECT(widget), k_bound_key))) {
    gtk_widget_remove_accelerator(widget, group, bound->key, bound->modifiers);
    // Setting null runs the data's notifier, which deletes bound; it must not be read after this.
    g_object_set_data(G_OBJECT(widget), k_bound_key, nullptr);
  }
  if (m_accelerator) {
    gtk_widget_add_accelerator(widget, "activate", group, m_accelerator->key, m_accelerator->modifiers,
                               GTK_ACCEL_VISIBLE);
    g_object_set_data_full(G_OBJECT(widget), k_bound_key, new Accelerator(*m_accelerator),
                           [](gpointer p) { delete static_cast<Accelerator*>(p); });
  }
}

void MenuNode::apply_icon(GtkWidget* widget) const {
  auto* image = static_cast<GtkWidget*>(g_object_get_data(G_OBJECT(widget), k_image_key));
  if (!image) return;
  if (!m_icon) {
    gtk_image_clear(GTK_IMAGE(image));
    gtk_widget_hide(image);
    return;
  }
  if (m_icon->pixbuf) gtk_image_set_from_pixbuf(GTK_IMAGE(image), m_icon->pixbuf.get());
  else gtk_image_set_from_icon_name(GTK_IMAGE(image), m_icon->icon_name.c_str(), GTK_ICON_SIZE_MENU);
  gtk_widget_show(image);
}

GtkWidget* MenuNode::build_item(const app::AppHandle& app, GtkAccelGroup* accel_group) {
  GtkWidget* item = nullptr;
  if (m_predefined && m_predefined->item == Predefined::Separator) {
    item = gtk_separator_menu_item_new();
  } else {
    item = m_kind == MenuKind::Check ? gtk_check_menu_item_new() : gtk_menu_item_new();
    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
    GtkWidget* image = gtk_image_new();
    GtkWidget* label = gtk_accel_label_new("");
    // The gtk_widget_show_all below would otherwise show an empty image on items without an icon;
    // apply_icon alone decides whether it is seen.
    gtk_widget_set_no_show_all(image, TRUE);
    gtk_label_set_xalign(GTK_LABEL(label), 0.0F);
    gtk_widget_set_hexpand(label, TRUE);
    gtk_accel_label_set_accel_widget(GTK_ACCEL_LABEL(label), item);
    gtk_box_pack_start(GTK_BOX(box), image, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(box), label, TRUE, TRUE, 0);
    gtk_container_add(GTK_CONTAINER(item), box);
    g_object_set_data(G_OBJECT(item), k_label_key, label);
    g_object_set_data(G_OBJECT(item), k_image_key, image);
    set_accel_group(item, accel_group);
    gtk_label_set_text_with_mnemonic(GTK_LABEL(label), mnemonic_label(m_text).c_str());
    gtk_widget_set_sensitive(item, m_enabled);
    if (m_kind == MenuKind::Check) {
      m_syncing = true;
      gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(item), m_checked);
      m_syncing = false;
    }
    apply_accelerator(item);
    apply_icon(item);
  }
  if (m_kind == MenuKind::Submenu) {
    GtkWidget* submenu = gtk_menu_new();
    set_accel_group(submenu, accel_group);
    // This goes down by recursion, build_item and fill_shell calling each other; the depth limit
    // kept by insert bounds it.
    fill_shell(app, submenu, accel_group);
    gtk_menu_item_set_submenu(GTK_MENU_ITEM(item), submenu);
    track(m_shells, submenu);
  } else {
    g_signal_connect_data(
        item, "activate", G_CALLBACK(on_activate), new ActivationTarget{weak_from_this(), app},
        [](gpointer data, GClosure*) { delete static_cast<ActivationTarget*>(data); }, GConnectFlags(0));
  }
  track(m_widgets, item);
  gtk_widget_show_all(item);
  return item;
}

void MenuNode::fill_shell(const app::AppHandle& app, GtkWidget* shell, GtkAccelGroup* accel_group) {
  for (const auto& child : m_items) gtk_menu_shell_append(GTK_MENU_SHELL(shell), child->build_item(app, accel_group));
}

GtkWidget* MenuNode::build_bar(const app::AppHandle& app, GtkAccelGroup* accel_group) {
  GtkWidget* bar = gtk_menu_bar_new();
  // insert reads the group back from the shell to bind the accelerators of items added later.
  set_accel_group(bar, accel_group);
  fill_shell(app, bar, accel_group);
  track(m_shells, bar);
  gtk_widget_show_all(bar);
  return bar;
}

GtkWidget* MenuNode::build_menu(const app::AppHandle& app, GtkAccelGroup* accel_group) {
  GtkWidget* menu = gtk_menu_new();
  set_accel_group(menu, accel_group);
  fill_shell(app, menu, accel_group);
  track(m_shells, menu);
  gtk_widget_show_all(menu);
  return menu;
}

// Every walk below goes by a list of its own, never by recursion: the page
// builds these structures, and a walk must not depend on how it built them.
std::vector<std::shared_ptr<const MenuNode>> MenuNode::self_and_ancestors() const {
  // The list is its own queue: parents are appended while next moves through it, by index because
  // appending may move the elements. A container reached by two ways is listed once, thanks to
  // seen.
  std::vector<std::shared_ptr<const MenuNode>> found{shared_from_this()};
  std::unordered_set<const MenuNode*> seen{this};
  for (std::size_t next = 0; next < found.size(); ++next) {
    for (const auto& weak : found[next]->m_parents) {
      if (auto parent = weak.lock(); parent && seen.insert(parent.get()).second) found.push_back(std::move(parent));
    }
  }
  return found;
}

// Callers pass no less than the present m_levels. Say a menu gets 3 levels and its parent has 2:
// above is 4, so the parent is raised to 4 and the parent's own containers come next. A parent
// already at 6 stays, and the climb ends there. A container reached again with a higher number is
// queued again; this comes to an end because the numbers only rise and are capped by the limit.
bool MenuNode::raise_levels(std::size_t levels) {
  if (levels > k_max_menu_levels) return false;
  // The raised levels, tried out before any is kept.
  std::map<MenuNode*, std::size_t> raised{{this, levels}};
  std::vector<std::shared_ptr<MenuNode>> todo{shared_from_this()};
  while (!todo.empty()) {
    const auto node = std::move(todo.back());
    todo.pop_back();
    const std::size_t above = raised.at(node.get()) + 1;
    for (const auto& weak : node->m_parents) {
      auto parent = weak.lock();
      if (!parent) continue;
      const auto known = raised.find(parent.get());
      if (above <= (known != raised.end() ? known->second : parent->m_levels)) continue;
      if (above > k_max_menu_levels) return false;
      raised[parent.get()] = above;
      todo.push_back(std::move(parent));
    }
  }
  for (const auto& [node, value] : raised) node->m_levels = value;
  return true;
}

void MenuNode::settle_levels() {
  std::vector<std::shared_ptr<MenuNode>> todo{shared_from_this()};
  while (!todo.empty()) {
    const auto node = std::move(todo.back());
    todo.pop_back();
    // A container has one level more than its deepest item, and 1 when empty. With submenus of 1
    // and 3 levels it has 4; once the second is removed, 2. An unchanged number ends the climb, as
    // the containers above then see no difference.
    std::size_t levels = 1;
    for (const auto& item : node->m_items) levels = std::max(levels, item->m_levels + 1);
    if (levels == node->m_levels) continue;
    node->m_levels = levels;
    for (const auto& weak : node->m_parents) {
      if (auto parent = weak.lock()) todo.push_back(std::move(parent));
    }
  }
}

Result<void> MenuNode::insert(const app::AppHandle& app, std::size_t position,
                              std::vector<std::shared_ptr<MenuNode>> items) {
  const auto above = self_and_ancestors();
  std::size_t levels = m_levels;
  for (const auto& item : items) {
    if (std::ranges::any_of(above, [&](const auto& node) { return node == item; }))
      return fail(std::string(menu_messages::k_cycle));
    levels = std::max(levels, item->m_levels + 1);
  }
  if (!raise_levels(levels)) return fail(fmt::format(fmt::runtime(menu_messages::k_too_deep), k_max_menu_levels));
  // A position past the end appends: 9 in a menu of 4 items becomes 4. Shells and m_items both use
  // the clamped number and so stay in the same order.
  position = std::min(position, m_items.size());
  // Each shell gets widgets of its own, since a GTK widget can have one parent only. Adding k
  // keeps the new items in their order, which remove_at relies on to find a widget by position.
  for (GtkWidget* shell : m_shells->widgets) {
    GtkAccelGroup* group = accel_group_of(shell);
    for (std::size_t k = 0; k < items.size(); ++k)
      gtk_menu_shell_insert(GTK_MENU_SHELL(shell), items[k]->build_item(app, group), static_cast<gint>(position + k));
  }
  for (const auto& item : items) {
    // Entries of containers that no longer exist are dropped here, so the list does not grow as
    // menus come and go.
    std::erase_if(item->m_parents, [](const auto& parent) { return parent.expired(); });
    item->m_parents.push_back(weak_from_this());
  }
  m_items.insert(m_items.begin() + static_cast<std::ptrdiff_t>(position), items.begin(), items.end());
  return {};
}

Result<void> MenuNode::remove(const MenuNode& item) {
  auto it = std::ranges::find_if(m_items, [&](const auto& child) { return child.get() == &item; });
  if (it == m_items.end()) return fail(std::string(menu_messages::k_not_a_child));
  remove_at(static_cast<std::size_t>(it - m_items.begin()));
  return {};
}

std::shared_ptr<MenuNode> MenuNode::remove_at(std::size_t position) {
  if (position >= m_items.size()) return nullptr;
  // Every shell holds one widget per item, in the items' order.
  const std::vector<GtkWidget*> shells = m_shells->widgets;
  for (GtkWidget* shell : shells) {
    GList* children = gtk_container_get_children(GTK_CONTAINER(shell));
    if (auto* nth = g_list_nth_data(children, static_cast<guint>(position))) gtk_widget_destroy(GTK_WIDGET(nth));
    g_list_free(children);
  }
  // Taken before the erase, because m_items may hold the last reference and the item's parents are
  // still to be edited.
  auto item = m_items[position];
  m_items.erase(m_items.begin() + static_cast<std::ptrdiff_t>(position));
  // One of the item's entries for this container goes, and one only: it may
  // be here more than once.
  const auto entry =
      std::ranges::find_if(item->m_parents, [this](const auto& parent) { return parent.lock().get() == this; });
  if (entry != item->m_parents.end()) item->m_parents.erase(entry);
  settle_levels();
  return item;
}

std::shared_ptr<MenuNode> MenuNode::find(std::string_view id) const {
  // Each container is searched once: a page may put one submenu into many
  // containers, and searching it again for every way down to it would take
  // time that doubles with each such level.
  std::unordered_set<const MenuNode*> searched{this};
  // The top of the stack is the container being searched. An item is compared before the items
  // below it, and the node on which find was called is not compared itself.
  std::vector<std::pair<const MenuNode*, std::size_t>> path{{this, 0}};  // a container, its next item
  while (!path.empty()) {
    auto& [node, next] = path.back();
    if (next == node->m_items.size()) {
      path.pop_back();
      continue;
    }
    const auto& item = node->m_items[next++];
    if (item->id() == id) return item;
    // emplace_back may move the stack's elements, so node and next must not be used after it; next
    // has already been advanced, and the loop takes both afresh.
    if (item->is_container() && searched.insert(item.get()).second) path.emplace_back(item.get(), 0);
  }
  return nullptr;
}

ResourceId MenuNode::store_in(ResourceTable& table, const std::string& table_key) {
  for (const auto& [key, rid] : m_rids) {
    // A remembered id counts only while the table still gives this node for it; otherwise the node
    // is added again and the stale entry replaced.
    if (key == table_key && table.get<MenuNode>(rid).get() == this) return rid;
  }
  const ResourceId rid = table.add(shared_from_this());
  std::erase_if(m_rids, [&](const auto& entry) { return entry.first == table_key; });
  m_rids.emplace_back(table_key, rid);
  return rid;
}

void MenuNode::activated(const app::AppHandle& app, GtkWidget* widget) {
  // GTK also calls this while set_checked changes the widgets; going on would report a change to
  // the page that no user made.
  if (m_syncing) return;
  if (m_kind == MenuKind::Check) {
    // GTK has toggled this widget already; the others follow it.
    set_checked(gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(widget)) != FALSE);
  }
  if (m_predefined) run_predefined(app, *m_predefined, widget);
  if (m_handler) {
    // Handed to the page from the loop, outside GTK's signal emission.
    app.loop().post([handler = m_handler, id = nlohmann::json(m_id).dump()] { handler->send_json(id); });
  }
}

}  // namespace ostrel::commands
