/*
 * Runs one command of a plugin directly and returns the outcome as a value that a test can
 * compare. make_app supplies the application handle; call fills in a request, passes it to the
 * plugin with a responder that stores the response, and returns a copy of the collected Answer.
 * That copy is taken as soon as handle_command returns, so it suits commands that respond during
 * the call.
 */
#pragma once
// Calls a command group the way the bridge does and captures its answer.
#include <gtest/gtest.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "app/app_handle.hpp"
#include "app/plugin.hpp"

namespace ostrel::commands::testing {

// The answer of one call: handled (false for an unknown command), and the
// response when one was given.
struct Answer {
  bool handled = false;
  std::optional<app::InvokeResponse> response;

  // Without a success answer this marks the test as failed, quoting the failure value if there is
  // one, and returns null JSON. The failure is not fatal, so the test carries on.
  [[nodiscard]] nlohmann::json ok() const {
    const auto* json = response ? std::get_if<app::InvokeJson>(&*response) : nullptr;
    if (json == nullptr) {
      ADD_FAILURE() << "no success answer"
                    << (response && std::holds_alternative<app::InvokeFailure>(*response)
                            ? ": " + std::get<app::InvokeFailure>(*response).value.dump()
                            : std::string());
      return nullptr;
    }
    return nlohmann::json::parse(json->text);
  }
  // Only a failure whose value is a JSON string counts; a structured value is reported as a
  // missing message.
  [[nodiscard]] std::string error() const {
    const auto* failure = response ? std::get_if<app::InvokeFailure>(&*response) : nullptr;
    if (failure == nullptr || !failure->value.is_string()) {
      ADD_FAILURE() << "no failure message";
      return {};
    }
    return failure->value.get<std::string>();
  }
};

inline app::AppHandle make_app(std::shared_ptr<const config::ShellContext> context) {
  return app::AppHandle(std::make_shared<app::App>(std::move(context), "0123456789abcdefghij", nullptr));
}

inline Answer call(app::Plugin& plugin, const app::AppHandle& app, std::string command,
                   app::InvokeBody body = nlohmann::json::object(), std::string webview = "main",
                   std::string window = "main") {
  app::InvokeRequest request;
  request.command = std::move(command);
  request.body = std::move(body);
  request.webview_label = std::move(webview);
  request.window_label = std::move(window);
  // Shared with the responder's callback, so the Answer stays alive for as long as a copy of that
  // callback exists.
  auto answer = std::make_shared<Answer>();
  app::InvokeResponder responder([answer](app::InvokeResponse response) { answer->response = std::move(response); });
  answer->handled = plugin.handle_command(app, request, responder);
  return *answer;
}

}  // namespace ostrel::commands::testing
