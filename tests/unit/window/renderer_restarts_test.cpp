#include "window/renderer_restarts.hpp"

#include <gtest/gtest.h>

#include <array>

namespace ostrel::window {
namespace {

using Action = RendererRestarts::Action;
using std::chrono::seconds;

TEST(RendererRestarts, TheThirdEndWithinAMinuteShowsTheStoppedPage) {
  struct Case {
    std::vector<int> at_seconds;  // when the web process ended
    std::vector<Action> actions;
  };
  auto cases = std::to_array<Case>({
      {{0}, {Action::Reload}},
      {{0, 1}, {Action::Reload, Action::Reload}},
      {{0, 1, 2}, {Action::Reload, Action::Reload, Action::ShowStoppedPage}},
      {{0, 1, 59}, {Action::Reload, Action::Reload, Action::ShowStoppedPage}},
      // A minute after the first end it no longer counts.
      {{0, 1, 60}, {Action::Reload, Action::Reload, Action::Reload}},
      {{0, 30, 70, 80}, {Action::Reload, Action::Reload, Action::Reload, Action::ShowStoppedPage}},
      // Ends after the stopped page (its own web process, or Try again) keep
      // showing it while they come that often.
      {{0, 1, 2, 3}, {Action::Reload, Action::Reload, Action::ShowStoppedPage, Action::ShowStoppedPage}},
      {{0, 1, 2, 200}, {Action::Reload, Action::Reload, Action::ShowStoppedPage, Action::Reload}},
  });
  for (const auto& c : cases) {
    RendererRestarts restarts;
    const auto start = RendererRestarts::Clock::time_point{} + std::chrono::hours(1);
    std::vector<Action> actions;
    actions.reserve(c.at_seconds.size());
    for (int at : c.at_seconds) actions.push_back(restarts.on_terminated(start + seconds(at)));
    EXPECT_EQ(actions, c.actions) << ::testing::PrintToString(c.at_seconds);
  }
}

TEST(RendererRestarts, TheStoppedPageRetriesTheUriItIsGivenWrittenAsText) {
  const auto html = stopped_page_html("http://127.0.0.1:3000/a?b=1&c=\"<x>'");
  EXPECT_NE(html.find("data-uri=\"http://127.0.0.1:3000/a?b=1&amp;c=&quot;&lt;x&gt;&apos;\""), std::string::npos)
      << html;
  EXPECT_NE(html.find(">Try again</button>"), std::string::npos) << html;
}

}  // namespace
}  // namespace ostrel::window
