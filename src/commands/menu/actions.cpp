// What the predefined items do: editing commands go to the web view of the
// window showing the item, window items act on that window.
#include <webkit2/webkit2.h>

#include <array>

#include "commands/menu/icons.hpp"
#include "commands/menu/model.hpp"
#include "window/registry.hpp"

namespace ostrel::commands {
namespace {

// The window a menu item is shown in: up through its menus' attach widgets
// (a context menu is attached to the web view, a submenu to its item).
GtkWindow* host_window(GtkWidget* widget) {
  // The walk goes from a widget to its parent, except where the parent is a menu: there it jumps
  // to the widget that menu is attached to. From an item of a submenu it goes to the item that
  // opens the submenu, then through that item's own menu in the same way, until it reaches the
  // window.
  GtkWidget* current = widget;
  while (current) {
    GtkWidget* parent = gtk_widget_get_parent(current);
    // A GtkMenu sits in a popup window of its own, which is a GtkWindow too, so climbing plain
    // parents would end at that popup. A menu attached to nothing makes current null, which ends
    // the loop.
    if (parent && GTK_IS_MENU(parent)) {
      current = gtk_menu_get_attach_widget(GTK_MENU(parent));
      continue;
    }
    if (!parent) break;
    current = parent;
  }
  // The topmost widget need not be a window, for an item that is in no window yet, so callers have
  // to handle null.
  return current && GTK_IS_WINDOW(current) ? GTK_WINDOW(current) : nullptr;
}

// Finds the registry entry by comparing window pointers, then takes the first web view listed for
// it. Null when no entry matches, when the window lists no web view or when that first label is no
// longer registered.
WebKitWebView* webview_of(const app::AppHandle& app, GtkWindow* window) {
  auto registry = window::registry_of(app);
  for (const auto& label : registry->window_labels()) {
    auto entry = registry->window(label);
    if (!entry || entry->window != window || entry->webviews.empty()) continue;
    if (auto view = registry->webview(entry->webviews.front())) return view->view;
  }
  return nullptr;
}

// The reverse of a registry lookup: it tries the labels in turn until one leads to this very view.
// set_logo needs the label because image tables are kept by web view label.
std::string webview_label_of(const app::AppHandle& app, WebKitWebView* view) {
  auto registry = window::registry_of(app);
  for (const auto& label : registry->webview_labels()) {
    if (auto entry = registry->webview(label); entry && entry->view == view) return label;
  }
  return {};
}

// The item's own icon; false when it gives none that can be shown.
bool set_logo(const app::AppHandle& app, GtkAboutDialog* dialog, const IconSource& icon, GtkWindow* parent) {
  if (const auto* native = std::get_if<NativeIcon>(&icon)) {
    const std::string name(theme_icon_for(native->name));
    // A name without a counterpart in the icon theme counts as no icon, so that about_dialog falls
    // back to the window's.
    if (name.empty()) return false;
    gtk_about_dialog_set_logo_icon_name(dialog, name.c_str());
    return true;
  }
  // An image id names an image of the web view the dialog is for.
  WebKitWebView* view = parent ? webview_of(app, parent) : nullptr;
  const std::string label = view ? webview_label_of(app, view) : std::string();
  auto& table = resource_tables(app)->webview(label);
  // An icon that is not a NativeIcon is taken to be an ImageArg; std::get throws on another
  // alternative, so a new kind of icon needs its own branch above.
  auto image = resolve_image(std::get<ImageArg>(icon), table);
  if (!image) return false;
  auto pixbuf = pixbuf_of(**image);
  if (!pixbuf) return false;
  // The dialog takes its own reference to the pixbuf, so the local one may go at the end of the
  // function.
  gtk_about_dialog_set_logo(dialog, pixbuf->get());
  return true;
}

// Without an icon of its own the dialog would show GTK's missing-image
// picture: it shows the window's icon, or the shell's own.
void set_window_logo(const app::AppHandle& app, GtkAboutDialog* dialog, GtkWindow* parent) {
  // gtk_window_get_icon lends its pixbuf: there is no reference to give back here.
  if (GdkPixbuf* icon = parent ? gtk_window_get_icon(parent) : nullptr) {
    gtk_about_dialog_set_logo(dialog, icon);
    return;
  }
  const auto& shell_icon = app.context().default_window_icon;
  GBytes* bytes = g_bytes_new(shell_icon.rgba.data(), shell_icon.rgba.size());
  // The shell's icon is 8-bit RGBA with no padding between rows, so a row takes width times 4
  // bytes: 128 for an icon 32 pixels wide. The pixbuf keeps its own reference to the bytes, which
  // g_bytes_new has copied, so ours can be dropped right after.
  auto pixbuf = GObjectPtr<GdkPixbuf>::adopt(gdk_pixbuf_new_from_bytes(
      bytes, GDK_COLORSPACE_RGB, TRUE, 8, shell_icon.width, shell_icon.height, shell_icon.width * 4));
  g_bytes_unref(bytes);
  gtk_about_dialog_set_logo(dialog, pixbuf.get());
}

void show_about(const app::AppHandle& app, const AboutMetadata& about, GtkWindow* parent) {
  GtkWidget* dialog = about_dialog(app, about, parent);
  // Showing the dialog does not wait for an answer, so nobody is left to destroy it afterwards.
  // Its response signal does that, whichever response it is.
  g_signal_connect(dialog, "response", G_CALLBACK(gtk_widget_destroy), nullptr);
  gtk_widget_show(dialog);
}

}  // namespace

// Builds the dialog without showing it; show_about does that. Only the fields that are set are
// passed on, except the program name, which falls back to the package's, and the logo, which has
// fallbacks of its own.
GtkWidget* about_dialog(const app::AppHandle& app, const AboutMetadata& about, GtkWindow* parent) {
  GtkWidget* dialog = gtk_about_dialog_new();
  auto* about_dialog = GTK_ABOUT_DIALOG(dialog);
  const auto& package = app.context().package_info;
  gtk_about_dialog_set_program_name(about_dialog, about.name.value_or(package.name).c_str());
  std::string version = about.version.value_or("");
  // With version 1.2.0 and short version 42 the dialog shows "1.2.0 (42)"; with only the short
  // version it shows "42".
  if (about.short_version) version += version.empty() ? *about.short_version : " (" + *about.short_version + ")";
  if (!version.empty()) gtk_about_dialog_set_version(about_dialog, version.c_str());
  if (about.comments) gtk_about_dialog_set_comments(about_dialog, about.comments->c_str());
  if (about.copyright) gtk_about_dialog_set_copyright(about_dialog, about.copyright->c_str());
  if (about.license) gtk_about_dialog_set_license(about_dialog, about.license->c_str());
  if (about.website) gtk_about_dialog_set_website(about_dialog, about.website->c_str());
  if (about.website_label) gtk_about_dialog_set_website_label(about_dialog, about.website_label->c_str());
  if (about.authors) {
    // GTK wants an array of C strings ended by a null pointer. The pointers borrow from the
    // metadata, which is enough because GTK copies the strings during the call.
    std::vector<const char*> authors;
    for (const auto& author : *about.authors) authors.push_back(author.c_str());
    authors.push_back(nullptr);
    gtk_about_dialog_set_authors(about_dialog, authors.data());
  }
  if (about.credits) {
    std::array<const char*, 2> credits{about.credits->c_str(), nullptr};
    gtk_about_dialog_add_credit_section(about_dialog, "Credits", credits.data());
  }
  // set_logo is tried first and changes nothing when it fails, so the fallback runs both for a
  // missing icon and for one that cannot be shown.
  if (!about.icon || !set_logo(app, about_dialog, *about.icon, parent)) set_window_logo(app, about_dialog, parent);
  if (parent) gtk_window_set_transient_for(GTK_WINDOW(dialog), parent);
  return dialog;
}

namespace {

void toggle_maximized(GtkWindow* window) {
  if (gtk_window_is_maximized(window)) gtk_window_unmaximize(window);
  else gtk_window_maximize(window);
}

void toggle_fullscreen(GtkWindow* window) {
  // GTK 3 has no call that tells whether a window is full screen, so the state is read from its
  // GdkWindow. A window not yet realized has none and counts as not full screen.
  GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window));
  const bool fullscreen = gdk_window && (gdk_window_get_state(gdk_window) & GDK_WINDOW_STATE_FULLSCREEN);
  if (fullscreen) gtk_window_unfullscreen(window);
  else gtk_window_fullscreen(window);
}

}  // namespace

std::string predefined_text(const PredefinedItem& item) {
  switch (item.item) {
    case Predefined::Separator:
      return "";
    case Predefined::SelectAll:
      return "Select All";
    case Predefined::Fullscreen:
      return "Toggle Full Screen";
    case Predefined::HideOthers:
      return "Hide Others";
    case Predefined::ShowAll:
      return "Show All";
    case Predefined::CloseWindow:
      return "Close Window";
    case Predefined::About:
      // With the name Demo this gives "About Demo".
      return item.about.name ? "About " + *item.about.name : "About";
    default:
      return std::string(predefined_name(item.item));
  }
}

// Without a window the editing and window cases do nothing, while Quit still asks for the exit and
// About opens a dialog with no parent.
void run_predefined(const app::AppHandle& app, const PredefinedItem& item, GtkWidget* widget) {
  GtkWindow* window = host_window(widget);
  const auto edit = [&](const char* command) {
    if (auto* view = window ? webview_of(app, window) : nullptr) webkit_web_view_execute_editing_command(view, command);
  };
  switch (item.item) {
    case Predefined::Copy:
      edit(WEBKIT_EDITING_COMMAND_COPY);
      break;
    case Predefined::Cut:
      edit(WEBKIT_EDITING_COMMAND_CUT);
      break;
    case Predefined::Paste:
      edit(WEBKIT_EDITING_COMMAND_PASTE);
      break;
    case Predefined::SelectAll:
      edit(WEBKIT_EDITING_COMMAND_SELECT_ALL);
      break;
    case Predefined::Undo:
      edit(WEBKIT_EDITING_COMMAND_UNDO);
      break;
    case Predefined::Redo:
      edit(WEBKIT_EDITING_COMMAND_REDO);
      break;
    // Hiding the only window would leave nothing to bring it back with:
    // Hide minimises instead.
    case Predefined::Minimize:
    case Predefined::Hide:
      if (window) gtk_window_iconify(window);
      break;
    case Predefined::Maximize:
      if (window) toggle_maximized(window);
      break;
    case Predefined::Fullscreen:
      if (window) toggle_fullscreen(window);
      break;
    case Predefined::CloseWindow:
      // gtk_window_close acts like the close button: it raises delete-event, whose handlers can
      // still keep the window open.
      if (window) gtk_window_close(window);
      break;
    case Predefined::Quit:
      app.request_exit();
      break;
    case Predefined::About:
      show_about(app, item.about, window);
      break;
    // Separators do nothing; HideOthers, ShowAll and Services have no
    // counterpart on this desktop.
    default:
      break;
  }
}

}  // namespace ostrel::commands
