#pragma once
// What the shell does when a web view's web process ends (a renderer crash,
// or the memory limit): load the page again, as a browser does, unless it
// ended too often lately; then a small page of the shell's own says so and
// offers to try again, instead of reloading in a loop.
#include <chrono>
#include <cstddef>
#include <deque>
#include <string>

namespace ostrel::window {

class RendererRestarts {
 public:
  using Clock = std::chrono::steady_clock;
  // The third end within a minute shows the stopped page.
  static constexpr std::size_t k_limit = 3;
  static constexpr Clock::duration k_period = std::chrono::minutes(1);

  enum class Action { Reload, ShowStoppedPage };

  // Records an end of the web process at `now` and says what to do.
  [[nodiscard]] Action on_terminated(Clock::time_point now);

 private:
  std::deque<Clock::time_point> m_ends;  // within the last period, oldest first
};

// The shell's page for a web process that keeps ending: a line of text and a
// "Try again" button that loads `retry_uri`.
[[nodiscard]] std::string stopped_page_html(const std::string& retry_uri);

}  // namespace ostrel::window
