/*
 * Connects WebKit's C callback for custom URI schemes to C++ handlers. Registration puts the
 * handler on the heap as the callback's user data; dispatch then turns each WebKit request into a
 * plain record and calls the handler with it and a one-shot responder. A request without a URI or
 * with malformed parts is finished with an error at once and never reaches the handler. After
 * that, the responder alone decides when the request ends.
 */
#include "schemes/scheme.hpp"

#include <libsoup/soup.h>

#include <memory>
#include <string>
#include <utility>

#include "core/owners.hpp"
#include "schemes/body.hpp"
#include "schemes/messages.hpp"

namespace ostrel::schemes {
namespace {

// Copies the headers in their order, repeated names included, so the record does not depend on
// WebKit's memory.
[[nodiscard]] Headers headers_of(WebKitURISchemeRequest* request) {
  Headers headers;
  SoupMessageHeaders* soup_headers = webkit_uri_scheme_request_get_http_headers(request);
  if (soup_headers == nullptr) return headers;
  SoupMessageHeadersIter iter;
  soup_message_headers_iter_init(&iter, soup_headers);
  const char* name = nullptr;
  const char* value = nullptr;
  while (soup_message_headers_iter_next(&iter, &name, &value)) headers.emplace_back(name, value);
  return headers;
}

// The label is read from data attached to the web view; a request without a view, or a view
// without a label, gives an empty string.
[[nodiscard]] std::string label_of(WebKitURISchemeRequest* request) {
  WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
  if (view == nullptr) return {};
  const auto* label = static_cast<const char*>(g_object_get_data(G_OBJECT(view), k_webview_label_key));
  return label ? label : "";
}

void finish_error(WebKitURISchemeRequest* request, GQuark domain, int code, std::string_view message) {
  GErrorPtr error(g_error_new_literal(domain, code, std::string(message).c_str()));
  webkit_uri_scheme_request_finish_error(request, error.get());
}

// Builds the request record, or nothing when the parts do not make a valid
// HTTP request (or the body cannot be read).
[[nodiscard]] std::optional<Request> request_of(WebKitURISchemeRequest* scheme_request, const char* uri) {
  Request request;
  const char* method = webkit_uri_scheme_request_get_http_method(scheme_request);
  request.method = method ? method : "GET";
  request.uri = uri;
  request.headers = headers_of(scheme_request);
  // Checked before the body is read, so a malformed request is refused without loading its body.
  if (!is_valid_request(request.method, request.uri, request.headers)) return std::nullopt;
  // The getter hands over a reference, hence adopt. A null stream is fine: read_to_end makes it an
  // empty body.
  auto stream = GObjectPtr<GInputStream>::adopt(webkit_uri_scheme_request_get_http_body(scheme_request));
  auto body = read_to_end(stream.get());
  if (!body) return std::nullopt;
  request.body = std::move(*body);
  request.webview_label = label_of(scheme_request);
  return request;
}

void dispatch(WebKitURISchemeRequest* scheme_request, gpointer user_data) {
  try {
    const auto& handler = *static_cast<const Handler*>(user_data);
    const char* uri = webkit_uri_scheme_request_get_uri(scheme_request);
    if (uri == nullptr) {
      finish_error(scheme_request, G_FILE_ERROR, G_FILE_ERROR_FAILED, messages::k_no_uri);
      return;
    }
    auto request = request_of(scheme_request, uri);
    if (!request) {
      finish_error(scheme_request, G_URI_ERROR, G_URI_ERROR_FAILED, messages::k_bad_request);
      return;
    }
    // Copied first because the record is moved in the same call; a reference into it could show
    // the handler an emptied string.
    const std::string label = request->webview_label;
    handler(label, std::move(*request), Responder::for_request(scheme_request));
  } catch (...) {
    // A handler that throws has dropped its responder: the request stays open,
    // as for any unanswered request.
  }
}

}  // namespace

bool register_scheme(WebKitWebContext* context, std::set<std::string>& registered, const std::string& name,
                     Handler handler) {
  // A name already in the set returns false before WebKit is touched, and the new handler is
  // dropped while the earlier one stays in place.
  if (!registered.insert(name).second) return false;
  webkit_security_manager_register_uri_scheme_as_secure(webkit_web_context_get_security_manager(context), name.c_str());
  // WebKit owns this heap copy and frees it through the destroy callback; dispatch borrows it for
  // each request, so its address must stay fixed.
  webkit_web_context_register_uri_scheme(context, name.c_str(), dispatch, new Handler(std::move(handler)),
                                         [](gpointer data) { delete static_cast<Handler*>(data); });
  return true;
}

}  // namespace ostrel::schemes
