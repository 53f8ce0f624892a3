/*
 * Holds two hand-kept tables of command names, one granted and one refused, and flattens either
 * into full command keys. Both tables have the same map type, group to names, so one helper,
 * keys_of, serves them both. Each accessor builds its table on the first call and hands out the
 * same read-only object afterwards, so callers share it and need no set-up or call order. The two
 * tables must stay disjoint within a group, since a command listed in both would be expected to be
 * granted and refused at once.
 */
#pragma once
// What the compiled-in table must grant, written out independently of the
// data file so that a slip in either shows up.
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace ostrel::permissions::testing {

// Command group (as in command keys) -> the commands granted to local pages
// of the window `main`.
inline const std::map<std::string_view, std::vector<std::string_view>>& granted_commands() {
  // Each group needs a single row: a map built from a list keeps one entry per key, so a second
  // "menu" row would be dropped without an error and its names would go unchecked.
  static const std::map<std::string_view, std::vector<std::string_view>> k_granted{
      {"app",
       {"bundle_type", "identifier", "name", "register_listener", "remove_listener", "framework_version", "version"}},
      {"event", {"emit", "emit_to", "listen", "unlisten"}},
      {"image", {"from_bytes", "from_path", "new", "rgba", "size"}},
      {"menu",
       {"append",
        "create_default",
        "get",
        "insert",
        "is_checked",
        "is_enabled",
        "items",
        "new",
        "popup",
        "prepend",
        "remove",
        "remove_at",
        "set_accelerator",
        "set_as_app_menu",
        "set_as_help_menu_for_nsapp",
        "set_as_window_menu",
        "set_as_windows_menu_for_nsapp",
        "set_checked",
        "set_enabled",
        "set_icon",
        "set_text",
        "text"}},
      {"path", {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve", "resolve_directory"}},
      {"resources", {"close"}},
      {"tray",
       {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template", "set_menu",
        "set_show_menu_on_left_click", "set_temp_dir_path", "set_title", "set_tooltip", "set_visible"}},
      {"webview", {"get_all_webviews", "internal_toggle_devtools", "webview_position", "webview_size"}},
      {"window",
       {"available_monitors",
        "current_monitor",
        "cursor_position",
        "get_all_windows",
        "inner_position",
        "inner_size",
        "internal_toggle_maximize",
        "is_always_on_top",
        "is_closable",
        "is_decorated",
        "is_enabled",
        "is_focused",
        "is_fullscreen",
        "is_maximizable",
        "is_maximized",
        "is_minimizable",
        "is_minimized",
        "is_resizable",
        "is_visible",
        "monitor_from_point",
        "outer_position",
        "outer_size",
        "primary_monitor",
        "scale_factor",
        "theme",
        "title"}},
  };
  // Returning a reference is sound because the map is static, and the views in it point at string
  // literals, which last as long as the program.
  return k_granted;
}

// Commands that groups define but the table does not grant.
inline const std::map<std::string_view, std::vector<std::string_view>>& refused_commands() {
  // A name counts only together with its group: "set_icon" is granted under menu and tray but
  // refused here under window. Near names differ too: window grants "internal_toggle_maximize" and
  // refuses "toggle_maximize".
  static const std::map<std::string_view, std::vector<std::string_view>> k_refused{
      {"app",
       {"app_hide", "app_show", "default_window_icon", "fetch_data_store_identifiers", "remove_data_store",
        "set_app_theme", "set_dock_visibility"}},
      {"webview",
       {"clear_all_browsing_data", "create_webview", "create_webview_window", "print", "reparent",
        "set_webview_auto_resize", "set_webview_background_color", "set_webview_focus", "set_webview_position",
        "set_webview_size", "set_webview_zoom", "webview_close", "webview_hide", "webview_show"}},
      {"window",
       {"center",
        "close",
        "create",
        "destroy",
        "hide",
        "maximize",
        "minimize",
        "request_user_attention",
        "set_always_on_bottom",
        "set_always_on_top",
        "set_background_color",
        "set_badge_count",
        "set_badge_label",
        "set_closable",
        "set_content_protected",
        "set_cursor_grab",
        "set_cursor_icon",
        "set_cursor_position",
        "set_cursor_visible",
        "set_decorations",
        "set_effects",
        "set_enabled",
        "set_focus",
        "set_focusable",
        "set_fullscreen",
        "set_icon",
        "set_ignore_cursor_events",
        "set_max_size",
        "set_maximizable",
        "set_min_size",
        "set_minimizable",
        "set_overlay_icon",
        "set_position",
        "set_progress_bar",
        "set_resizable",
        "set_shadow",
        "set_simple_fullscreen",
        "set_size",
        "set_size_constraints",
        "set_skip_taskbar",
        "set_theme",
        "set_title",
        "set_title_bar_style",
        "set_visible_on_all_workspaces",
        "show",
        "start_dragging",
        "start_resize_dragging",
        "toggle_maximize",
        "unmaximize",
        "unminimize"}},
      {"updater", {"check", "download", "download_and_install", "install"}},
  };
  return k_refused;
}

// Joins group and name into one key, so "event" with "emit_to" gives "plugin:event|emit_to". An
// empty map, or a group with no names, adds nothing, and a name listed twice gives two equal keys.
inline std::vector<std::string> keys_of(const std::map<std::string_view, std::vector<std::string_view>>& commands) {
  std::vector<std::string> keys;
  // Groups come in the map's sorted order but names in the order written, so the result is not
  // sorted overall: "plugin:app|version" follows "plugin:app|framework_version", which itself
  // follows "plugin:app|remove_listener".
  for (const auto& [group, names] : commands)
    for (auto name : names) keys.push_back("plugin:" + std::string(group) + "|" + std::string(name));
  return keys;
}

}  // namespace ostrel::permissions::testing
