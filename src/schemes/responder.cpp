#include "schemes/responder.hpp"

#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <string>
#include <utility>

#include "core/owners.hpp"
#include "schemes/main_context.hpp"

namespace ostrel::schemes {
namespace {

// The request, and a weak reference to the web view that made it. Made and
// destroyed on the main thread only: it holds WebKit references.
struct Pending {
  GObjectPtr<WebKitURISchemeRequest> request;
  GWeakRef view{};
  bool had_view = false;

  explicit Pending(WebKitURISchemeRequest* r) : request(GObjectPtr<WebKitURISchemeRequest>::ref(r)) {
    WebKitWebView* web_view = webkit_uri_scheme_request_get_web_view(r);
    had_view = web_view != nullptr;
    g_weak_ref_init(&view, web_view);
  }
  Pending(const Pending&) = delete;
  Pending& operator=(const Pending&) = delete;
  ~Pending() { g_weak_ref_clear(&view); }
};

// Hands the body's storage to GLib without copying it.
[[nodiscard]] GBytes* bytes_from(Body body) {
  auto* owner = new Body::Storage(std::move(body).release());
  const auto [data, size] = std::visit(
      [](const auto& s) {
        return std::pair{static_cast<gconstpointer>(s.data()), static_cast<gsize>(s.size())};
      },
      *owner);
  return g_bytes_new_with_free_func(
      data, size, [](gpointer p) { delete static_cast<Body::Storage*>(p); }, owner);
}

void finish(Pending& pending, Answer answer) {
  // A web view that is gone has already stopped its requests; a late answer
  // is dropped with the request. (A view destroyed while something still
  // holds the object has stopped them too; WebKitGTK ignores finishing a
  // stopped request, which the integration tests check.)
  if (pending.had_view) {
    auto view = GObjectPtr<GObject>::adopt(static_cast<GObject*>(g_weak_ref_get(&pending.view)));
    if (!view) return;
  }
  const auto length = static_cast<gint64>(answer.body.size());
  GBytesPtr bytes(bytes_from(std::move(answer.body)));
  auto stream = GObjectPtr<GInputStream>::adopt(g_memory_input_stream_new_from_bytes(bytes.get()));
  auto response = GObjectPtr<WebKitURISchemeResponse>::adopt(webkit_uri_scheme_response_new(stream.get(), length));
  webkit_uri_scheme_response_set_status(response.get(), static_cast<guint>(answer.status), nullptr);
  if (const auto content_type = find_header(answer.headers, "Content-Type")) {
    webkit_uri_scheme_response_set_content_type(response.get(), std::string(*content_type).c_str());
  }
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const auto& [name, value] : answer.headers) soup_message_headers_append(headers, name.c_str(), value.c_str());
  webkit_uri_scheme_response_set_http_headers(response.get(), headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(pending.request.get(), response.get());
}

// What WebKitGTK 2.50 does with an unfinished request when our last reference
// goes (checked in the integration tests): nothing. Its scheme handler keeps
// its own reference to every request it started until the request is
// finished or stopped, and stops them when the web view goes or the page
// abandons the load. So a dropped responder only has to release its
// reference (on the main thread: it may be the last one, and WebKit objects
// die only there); the fetch stays pending, as wanted.
class RequestSink final : public Responder::Sink {
 public:
  explicit RequestSink(WebKitURISchemeRequest* request) : m_pending(std::make_unique<Pending>(request)) {}
  RequestSink(const RequestSink&) = delete;
  RequestSink& operator=(const RequestSink&) = delete;

  ~RequestSink() override {
    if (m_pending) run_on_main([pending = std::move(m_pending)] {});
  }

  void deliver(Answer answer) override {
    run_on_main([pending = std::move(m_pending), answer = std::move(answer)]() mutable {
      finish(*pending, std::move(answer));
    });
  }

 private:
  std::unique_ptr<Pending> m_pending;
};

class CallbackSink final : public Responder::Sink {
 public:
  explicit CallbackSink(std::function<void(Answer)> callback) : m_callback(std::move(callback)) {}
  void deliver(Answer answer) override {
    if (m_callback) m_callback(std::move(answer));
  }

 private:
  std::function<void(Answer)> m_callback;
};

}  // namespace

Responder& Responder::operator=(Responder&& other) noexcept {
  if (this != &other) delete m_sink.exchange(other.m_sink.exchange(nullptr));
  return *this;
}

Responder::~Responder() { delete m_sink.exchange(nullptr); }

Responder Responder::for_request(WebKitURISchemeRequest* request) {
  return Responder(std::make_unique<RequestSink>(request));
}

Responder Responder::with_callback(std::function<void(Answer)> callback) {
  return Responder(std::make_unique<CallbackSink>(std::move(callback)));
}

void Responder::respond(Answer answer) {
  std::unique_ptr<Sink> sink(m_sink.exchange(nullptr));
  if (sink) sink->deliver(std::move(answer));
}

}  // namespace ostrel::schemes
