/*
 * Decides whether a page is reloaded after its web process ends, by counting recent ends, and
 * builds the page to show once they are too many.
 */
#include "window/renderer_restarts.hpp"

#include <fmt/core.h>
#include <glib.h>

#include "core/owners.hpp"

namespace ostrel::window {

RendererRestarts::Action RendererRestarts::on_terminated(Clock::time_point now) {
  while (!m_ends.empty() && now - m_ends.front() >= k_period) m_ends.pop_front();
  // Ends at 0, 20 and 59 s reach the limit; at 0, 20 and 60 s the first has expired, so two remain
  // and the page reloads.
  m_ends.push_back(now);
  return m_ends.size() >= k_limit ? Action::ShowStoppedPage : Action::Reload;
}

std::string stopped_page_html(const std::string& retry_uri) {
  // Escaped for the attribute only: the click handler reads it back through dataset, so it needs
  // no JavaScript quoting.
  GCharPtr uri(g_markup_escape_text(retry_uri.c_str(), static_cast<gssize>(retry_uri.size())));
  return fmt::format(
      "<!doctype html><html><head><meta charset='utf-8'><title>Page stopped</title></head>"
      "<body style='font-family: sans-serif; margin: 3em'>"
      "<p>The page stopped working.</p>"
      "<button autofocus data-uri=\"{}\" onclick='location.replace(this.dataset.uri)'>Try again</button>"
      "</body></html>",
      uri.get());
}

}  // namespace ostrel::window
