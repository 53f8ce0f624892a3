#pragma once
// Menus and menu items the page makes. A node keeps the item's state and
// builds GTK widgets for every place it is shown (a window's menu bar, a
// context menu, a parent's submenu); changes reach all of them. Everything
// here runs on the main thread, except that the last reference may go
// elsewhere: the destructor then posts the widgets' destruction to the loop.
// A node holds no application handle, so that the resource tables holding
// it do not keep the application alive; its widgets' signal data do.
#include <gtk/gtk.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/app_handle.hpp"
#include "bridge/channel.hpp"
#include "commands/menu/accelerator.hpp"
#include "commands/menu/payload.hpp"
#include "commands/shared/resource_table.hpp"
#include "core/owners.hpp"

namespace ostrel::commands {

// Widgets a node has built, forgotten as GTK destroys them.
struct WidgetSet {
  std::vector<GtkWidget*> widgets;
};

// An icon ready for GTK: a theme icon name or pixels.
struct ResolvedIcon {
  std::string icon_name;
  GObjectPtr<GdkPixbuf> pixbuf;
};

class MenuNode final : public Resource, public std::enable_shared_from_this<MenuNode> {
 public:
  MenuNode(MenuKind kind, std::string id);
  ~MenuNode() override;
  MenuNode(const MenuNode&) = delete;
  MenuNode& operator=(const MenuNode&) = delete;

  [[nodiscard]] MenuKind kind() const { return m_kind; }
  [[nodiscard]] const std::string& id() const { return m_id; }
  [[nodiscard]] bool is_container() const { return m_kind == MenuKind::Menu || m_kind == MenuKind::Submenu; }

  [[nodiscard]] const std::string& text() const { return m_text; }
  void set_text(std::string text);
  [[nodiscard]] bool enabled() const { return m_enabled; }
  void set_enabled(bool enabled);
  [[nodiscard]] bool checked() const { return m_checked; }
  void set_checked(bool checked);
  [[nodiscard]] Result<void> set_accelerator(const std::optional<std::string>& text);
  void set_icon(std::optional<ResolvedIcon> icon);
  void set_predefined(PredefinedItem item);
  [[nodiscard]] const std::optional<PredefinedItem>& predefined() const { return m_predefined; }
  void set_handler(std::shared_ptr<const bridge::Channel> handler) { m_handler = std::move(handler); }

  // Containers only.
  [[nodiscard]] const std::vector<std::shared_ptr<MenuNode>>& items() const { return m_items; }
  // Fails, changing nothing, when an item is this node or holds it, or when
  // some menu would then nest more than k_max_menu_levels levels.
  [[nodiscard]] Result<void> insert(const app::AppHandle& app, std::size_t position,
                                    std::vector<std::shared_ptr<MenuNode>> items);
  [[nodiscard]] Result<void> remove(const MenuNode& item);
  std::shared_ptr<MenuNode> remove_at(std::size_t position);
  // The item with `id` here or in a submenu below, depth first.
  [[nodiscard]] std::shared_ptr<MenuNode> find(std::string_view id) const;
  // The levels of menus from this node down: 0 for an item, 1 for a menu of
  // items, one more for each submenu level below.
  [[nodiscard]] std::size_t levels() const { return m_levels; }

  // New widgets showing this node. `accel_group` binds accelerators (a
  // window's group for a menu bar; none for a context menu). Activations
  // run with `app`.
  [[nodiscard]] GtkWidget* build_bar(const app::AppHandle& app, GtkAccelGroup* accel_group);
  [[nodiscard]] GtkWidget* build_menu(const app::AppHandle& app, GtkAccelGroup* accel_group);

  // The node's resource id in `table`, reusing the one it has there.
  ResourceId store_in(ResourceTable& table, const std::string& table_key);

  // A user activation of one of this node's widgets.
  void activated(const app::AppHandle& app, GtkWidget* widget);

 private:
  // This node and every container above it, each once, kept alive for the walk.
  [[nodiscard]] std::vector<std::shared_ptr<const MenuNode>> self_and_ancestors() const;
  // Gives this container `levels` levels and the containers above it what
  // follows from that; false, changing nothing, when one would pass the limit.
  [[nodiscard]] bool raise_levels(std::size_t levels);
  // Works this container's levels out again from its items, then those of
  // the containers above it, after an item went.
  void settle_levels();

  GtkWidget* build_item(const app::AppHandle& app, GtkAccelGroup* accel_group);
  void fill_shell(const app::AppHandle& app, GtkWidget* shell, GtkAccelGroup* accel_group);
  void apply_accelerator(GtkWidget* widget) const;
  void apply_icon(GtkWidget* widget) const;

  MenuKind m_kind;
  std::string m_id;
  std::string m_text;
  bool m_enabled = true;
  bool m_checked = false;
  bool m_syncing = false;
  std::optional<Accelerator> m_accelerator;
  std::optional<ResolvedIcon> m_icon;
  std::optional<PredefinedItem> m_predefined;
  std::shared_ptr<const bridge::Channel> m_handler;
  std::vector<std::shared_ptr<MenuNode>> m_items;
  // The containers that hold this node, once for each time they hold it.
  std::vector<std::weak_ptr<MenuNode>> m_parents;
  std::size_t m_levels;
  // Item widgets (GtkMenuItem) and, for containers, the menu shells that
  // hold the items' widgets.
  std::shared_ptr<WidgetSet> m_widgets = std::make_shared<WidgetSet>();
  std::shared_ptr<WidgetSet> m_shells = std::make_shared<WidgetSet>();
  std::vector<std::pair<std::string, ResourceId>> m_rids;
};

// How deep menus may nest. Building, showing and destroying a menu walk it
// level by level (GTK too), so its depth must stay far below what a stack
// holds; no menu a person can use comes near.
inline constexpr std::size_t k_max_menu_levels = 64;

// The id text given to an item made without one: "__shell_item_N__", N
// counting from 1 for the process.
[[nodiscard]] std::string generated_item_id();

// The default text of a predefined item.
[[nodiscard]] std::string predefined_text(const PredefinedItem& item);

// The about dialog of an About item, not shown yet: the item's metadata, its
// icon as the logo or else the icon of `parent` (or the shell's own icon).
[[nodiscard]] GtkWidget* about_dialog(const app::AppHandle& app, const AboutMetadata& about, GtkWindow* parent);

// Runs a predefined item's action for the window that shows `widget`.
void run_predefined(const app::AppHandle& app, const PredefinedItem& item, GtkWidget* widget);

}  // namespace ostrel::commands
