#include "commands/menu/bars.hpp"

#include <cmath>
#include <map>

#include "core/owners.hpp"
#include "window/registry.hpp"

namespace ostrel::commands {
namespace {

// The bar a window shows. The bar pointer clears itself when GTK destroys
// the bar (with its window, for one).
struct WindowMenu {
  std::shared_ptr<MenuNode> menu;
  GtkWidget* bar = nullptr;
  bool app_menu = false;

  WindowMenu() = default;
  WindowMenu(const WindowMenu&) = delete;
  WindowMenu& operator=(const WindowMenu&) = delete;
  ~WindowMenu() { set_bar(nullptr); }

  void set_bar(GtkWidget* widget) {
    if (bar) {
      g_object_remove_weak_pointer(G_OBJECT(bar), reinterpret_cast<gpointer*>(&bar));
      gtk_widget_destroy(bar);
    }
    bar = widget;
    if (bar) g_object_add_weak_pointer(G_OBJECT(bar), reinterpret_cast<gpointer*>(&bar));
  }
};

struct MenuBars {
  std::map<std::string, std::unique_ptr<WindowMenu>> windows;
  std::shared_ptr<MenuNode> app_menu;
  // One accelerator group per window, added to it on first use; a new
  // window under an old label gets a new group.
  struct Accelerators {
    GtkWindow* window = nullptr;  // compared only, never used
    GObjectPtr<GtkAccelGroup> group;
  };
  std::map<std::string, Accelerators> accel_groups;
};

std::shared_ptr<MenuBars> bars_of(const app::AppHandle& app) { return app.state().get_or_create<MenuBars>(); }

}  // namespace

void create_menu_bars(const app::AppHandle& app) { (void)bars_of(app); }

namespace {

GtkAccelGroup* accel_group_for(MenuBars& bars, const std::string& label, GtkWindow* window) {
  auto& slot = bars.accel_groups[label];
  if (!slot.group || slot.window != window) {
    slot.group = GObjectPtr<GtkAccelGroup>::adopt(gtk_accel_group_new());
    slot.window = window;
    gtk_window_add_accel_group(window, slot.group.get());
  }
  return slot.group.get();
}

// Replaces the window's bar; answers the menu shown before.
std::optional<std::shared_ptr<MenuNode>> show_bar(const app::AppHandle& app, MenuBars& bars, const std::string& label,
                                                  std::shared_ptr<MenuNode> menu, bool app_menu) {
  auto entry = window::registry_of(app)->window(label);
  if (!entry || !entry->window || !entry->box) return std::nullopt;
  auto& slot = bars.windows[label];
  if (!slot) slot = std::make_unique<WindowMenu>();
  auto previous = std::exchange(slot->menu, nullptr);
  slot->set_bar(nullptr);
  GtkWidget* bar = menu->build_bar(app, accel_group_for(bars, label, entry->window));
  gtk_box_pack_start(entry->box, bar, FALSE, FALSE, 0);
  gtk_box_reorder_child(entry->box, bar, 0);
  // GTK rebuilds the window's table of accelerators and mnemonics in an idle
  // callback, which a busy main loop puts off: until then the bar's keys go
  // to the page. Rebuild it now, so that they work once the command has
  // answered.
  g_signal_emit_by_name(entry->window, "keys-changed");
  slot->set_bar(bar);
  slot->menu = std::move(menu);
  slot->app_menu = app_menu;
  return previous;
}

GtkWidget* attach_widget_of(const app::AppHandle& app, const window::WindowEntry& entry) {
  auto registry = window::registry_of(app);
  for (const auto& label : entry.webviews) {
    if (auto view = registry->webview(label); view && view->view) return GTK_WIDGET(view->view);
  }
  return GTK_WIDGET(entry.window);
}

gboolean destroy_popup(gpointer menu) {
  gtk_widget_destroy(GTK_WIDGET(menu));
  return G_SOURCE_REMOVE;
}

// GTK places a context menu for the input event that asked for it. The
// page's request comes from no event GTK knows of, so the menu gets the event
// being handled, if any, or else a press of no button by the pointer, now;
// without one, GTK warns on standard error.
CPtr<GdkEvent, gdk_event_free> trigger_event(GdkWindow* surface, GdkDevice* pointer) {
  if (GdkEvent* current = gtk_get_current_event()) return CPtr<GdkEvent, gdk_event_free>(current);
  CPtr<GdkEvent, gdk_event_free> event(gdk_event_new(GDK_BUTTON_PRESS));
  event->button.window = GDK_WINDOW(g_object_ref(surface));  // the event owns it
  event->button.time = GDK_CURRENT_TIME;
  gdk_event_set_device(event.get(), pointer);
  return event;
}

// A context menu goes once it closes: after the activated item has run,
// which GTK does right after this signal.
void on_popup_closed(GtkMenuShell* menu, gpointer) {
  g_idle_add_full(G_PRIORITY_DEFAULT_IDLE, destroy_popup, g_object_ref(menu), g_object_unref);
}

}  // namespace

std::optional<std::shared_ptr<MenuNode>> set_window_menu(const app::AppHandle& app, const std::string& label,
                                                         std::shared_ptr<MenuNode> menu) {
  return show_bar(app, *bars_of(app), label, std::move(menu), false);
}

std::shared_ptr<MenuNode> set_app_menu(const app::AppHandle& app, const std::shared_ptr<MenuNode>& menu) {
  auto bars = bars_of(app);
  auto previous = std::exchange(bars->app_menu, menu);
  if (previous) std::erase_if(bars->windows, [](const auto& entry) { return entry.second->app_menu; });
  for (const auto& label : window::registry_of(app)->window_labels()) {
    auto it = bars->windows.find(label);
    if (it != bars->windows.end() && it->second->menu && !it->second->app_menu) continue;
    (void)show_bar(app, *bars, label, menu, true);
  }
  return previous;
}

void popup_menu(const app::AppHandle& app, const std::string& label, const std::shared_ptr<MenuNode>& menu,
                std::optional<MenuPosition> at) {
  auto entry = window::registry_of(app)->window(label);
  if (!entry || !entry->window) return;
  GtkWidget* window = GTK_WIDGET(entry->window);
  GdkWindow* surface = gtk_widget_get_window(window);
  if (!surface) return;
  GtkWidget* popup = menu->build_menu(app, nullptr);
  gtk_menu_attach_to_widget(GTK_MENU(popup), attach_widget_of(app, *entry), nullptr);
  g_signal_connect(popup, "deactivate", G_CALLBACK(on_popup_closed), nullptr);

  GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(gtk_widget_get_display(window)));
  GdkRectangle rect{0, 0, 1, 1};
  if (at) {
    // GDK places in logical pixels.
    const double scale = at->logical ? 1.0 : gtk_widget_get_scale_factor(window);
    rect.x = static_cast<int>(std::lround(at->x / scale));
    rect.y = static_cast<int>(std::lround(at->y / scale));
  } else {
    gdk_window_get_device_position(surface, pointer, &rect.x, &rect.y, nullptr);
  }
  const auto trigger = trigger_event(surface, pointer);
  gtk_menu_popup_at_rect(GTK_MENU(popup), surface, &rect, GDK_GRAVITY_NORTH_WEST, GDK_GRAVITY_NORTH_WEST,
                         trigger.get());
}

}  // namespace ostrel::commands
