#pragma once
// Registering a custom URI scheme on a web context, and the dispatcher that
// turns each WebKitGTK scheme request into a plain Request for its handler.
#include <webkit2/webkit2.h>

#include <functional>
#include <set>
#include <string>

#include "schemes/request.hpp"
#include "schemes/responder.hpp"

namespace ostrel::schemes {

// Called on the main thread; returns at once and answers through the
// responder, now or later, from any thread.
using Handler = std::function<void(const std::string& webview_label, Request request, Responder responder)>;

// Main thread. Registers `name` on `context` unless `registered` (the
// context's scheme set, owned by the web-context store) already holds it:
// adds the name to the set, marks the scheme secure on the context's security
// manager and installs the dispatcher. The handler lives as long as the
// context. Returns whether the scheme was registered now.
bool register_scheme(WebKitWebContext* context, std::set<std::string>& registered, const std::string& name,
                     Handler handler);

// The object-data key under which a web view carries its label.
inline constexpr const char* k_webview_label_key = "webview_id";

}  // namespace ostrel::schemes
