#pragma once
// A real WebKitWebView with the bridge scripts injected as user scripts, the
// `ipc` scheme answered by the test and the `ipc` script message handler
// recorded: the page-level tests in a real engine and a real DOM.
#include <gtest/gtest.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "core/owners.hpp"
#include "schemes/request.hpp"
#include "test_deadline.hpp"

namespace ostrel::js::testing {

inline constexpr const char* k_invoke_key = "a1B2<c3>D4/e5&F6[g7]";
inline constexpr const char* k_page_origin = "https://app.example.test";

class BridgePage : public ::testing::Test {
 protected:
  using Answerer = std::function<schemes::Answer(const schemes::Request&)>;

  void SetUp() override;
  void TearDown() override;

  // Loads `body` as the page's HTML from page_origin with every script the
  // shell injects; fails the test on time-out.
  void open_page(const std::string& body);
  // Runs `body` as an async function in the page; returns the JSON text of
  // its result, "error: ..." or "timeout".
  std::string run_js(const std::string& body, double seconds = ostrel::test::k_deadline_seconds);
  // Runs the main loop until `done()` or the time-out; returns `done()`.
  bool spin_until(const std::function<bool()>& done, double seconds = ostrel::test::k_deadline_seconds);

  // Answers each POST of the ipc scheme; preflights are answered as the host does.
  Answerer m_answer;
  std::vector<schemes::Request> m_posts;     // every POST, in order
  std::vector<std::string> m_messages;       // every script message but announcements, in order
  std::vector<std::string> m_announcements;  // the documents' announcements of their tokens
  WebKitWebView* m_view = nullptr;

 private:
  GObjectPtr<WebKitWebContext> m_context;
  GObjectPtr<WebKitUserContentManager> m_content;
  std::set<std::string> m_registered;
  GtkWidget* m_window = nullptr;
};

// The host's answer for a success with JSON text, and the headers every
// answer to a cross-origin page needs.
[[nodiscard]] schemes::Answer answer(const std::string& shell_response, const std::string& content_type,
                                     const std::string& body);

}  // namespace ostrel::js::testing
