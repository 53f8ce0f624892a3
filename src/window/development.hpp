#pragma once
// What a development build adds to its web views, for the developers of the
// page: the web inspector (its context-menu entry and Ctrl+Shift+I), the
// page's console messages on standard error, F5 and Ctrl+R to reload, and a
// page of the shell's own while the development server cannot be reached,
// which loads the page once the server answers. A release build has none of
// this.
#include <webkit2/webkit2.h>

#include <string>
#include <string_view>

#include "app/plugin.hpp"

namespace ostrel::window {

struct DevelopmentTools {
  app::PageScript console_script;  // posts {level, source, text} to console_handler
  std::string console_handler;
};

// Turns the tools on for `view`, whose page is `page_url`; main thread. The
// console script itself is injected with the other user scripts.
void attach_development_tools(WebKitWebView* view, WebKitUserContentManager* manager, const DevelopmentTools& tools,
                              const std::string& page_url);

// The line a console message posted by the console script becomes on
// standard error, with its newline: "console.LEVEL SOURCE: TEXT", control
// characters other than newline and tab written as \xNN, and every further
// line of TEXT indented. Empty when `message` is no such record.
[[nodiscard]] std::string console_line(std::string_view message);

// The page shown while `uri` cannot be reached: it names the URI and the
// reason, and loads the URI once a request to it gets any answer.
[[nodiscard]] std::string unreachable_page_html(const std::string& uri, const std::string& reason);

}  // namespace ostrel::window
