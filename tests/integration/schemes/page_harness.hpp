#pragma once
// A real WebKitWebView on its own web context, with a test scheme registered
// through register_scheme, a page loaded from that scheme, and a way to run
// page script and wait for its result with a time-out.
#include <gtest/gtest.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/owners.hpp"
#include "schemes/scheme.hpp"
#include "test_deadline.hpp"

namespace ostrel::schemes::testing {

inline constexpr const char* k_test_label = "main-under-test";
inline constexpr const char* k_page_uri = "test://localhost/page";

// Byte i of a test body: every value occurs, and shifted chunks differ. The
// page scripts compute the same with `(i + (i >>> 8)) & 255`.
[[nodiscard]] std::vector<std::uint8_t> pattern(std::size_t size);
inline constexpr const char* k_js_pattern =
    "const pattern = (n) => { const a = new Uint8Array(n); for (let i = 0; i < n; i++) a[i] = (i + (i >>> 8)) & 255; "
    "return a; };";

// Runs the default main context until `done()` or `seconds` passed; returns
// whether `done()` became true.
bool spin_until(const std::function<bool()>& done, double seconds);
// Runs the default main context for `seconds`.
void spin_for(double seconds);

class SchemePage : public ::testing::Test {
 protected:
  using Route = std::function<void(const std::string& label, Request request, Responder responder)>;

  void SetUp() override;
  void TearDown() override;

  // Routes requests of the test scheme by path (URI without query).
  void route(const std::string& path, Route handler) { m_routes[path] = std::move(handler); }
  // Creates the web view and loads the test page from the test scheme, or,
  // given `base_uri`, a page of that origin (no network: the HTML is given);
  // fails the test on time-out.
  void open_page(const std::string& base_uri = {});
  // Runs `body` as an async function in the page; returns the JSON text of
  // its result, or "timeout" / "error: ...".
  std::string run_js(const std::string& body, double seconds = ostrel::test::k_deadline_seconds);
  // Destroys the window and the web view and drops the harness' references.
  void close_view();
  // Starts a worker thread joined at tear-down.
  template <class Job>
  void on_worker(Job job) {
    m_workers.emplace_back(std::move(job));
  }

  GObjectPtr<WebKitWebContext> m_context;
  std::set<std::string> m_registered;  // the context's scheme set
  GtkWidget* m_window = nullptr;
  WebKitWebView* m_view = nullptr;
  std::vector<Request> m_requests;  // every request the test scheme saw, in order
  std::vector<std::string> m_labels;

 private:
  void dispatch(const std::string& label, Request request, Responder responder);

  std::map<std::string, Route> m_routes;
  std::vector<std::thread> m_workers;
};

}  // namespace ostrel::schemes::testing
