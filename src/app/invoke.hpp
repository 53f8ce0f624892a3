#pragma once
// A command request as a command group receives it, and the one-shot
// responder through which the group answers.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "core/json_scan.hpp"
#include "permissions/origin_class.hpp"

namespace ostrel::app {

using RawBytes = std::vector<std::uint8_t>;

// A JSON body that was checked but not parsed: a command's argument is parsed
// when the command asks for it, and a value that only passes through can be
// used as the text it came as. Copies share the text.
struct JsonMembers {
  std::shared_ptr<const RawBytes> text;
  std::shared_ptr<const json_scan::Scan> scan;

  [[nodiscard]] std::string_view slice(const json_scan::Slice& part) const {
    return {reinterpret_cast<const char*>(text->data()) + part.offset, part.size};
  }
};

// The request body: a JSON value, raw bytes, or a checked JSON text.
using InvokeBody = std::variant<nlohmann::json, RawBytes, JsonMembers>;

struct InvokeRequest {
  std::string command;  // the short command name for a group command
  InvokeBody body = nlohmann::json::object();
  std::vector<std::pair<std::string, std::string>> headers;
  std::string webview_label;
  std::string window_label;
  // The document of the web view that sent the request (its page generation):
  // what the handler sends back later is for that document only.
  std::uint64_t page_generation = 0;
  // The kind of page that sent it, as the bridge classified it; empty for a
  // request that did not come through the bridge. What the handler queues for
  // the page later is kept for that kind of page only.
  std::optional<permissions::OriginClass::Kind> origin;
};

// Success as JSON text or raw bytes, or failure with a JSON value (for every
// failure the shell itself reports, a JSON string holding the message).
struct InvokeJson {
  std::string text;
};
struct InvokeBytes {
  RawBytes bytes;
};
struct InvokeFailure {
  nlohmann::json value;
};
using InvokeResponse = std::variant<InvokeJson, InvokeBytes, InvokeFailure>;

[[nodiscard]] inline InvokeResponse invoke_ok(const nlohmann::json& value) { return InvokeJson{value.dump()}; }
[[nodiscard]] inline InvokeResponse invoke_error(std::string message) {
  return InvokeFailure{nlohmann::json(std::move(message))};
}

// Taken at most once, from any thread. Dropping it without a call sends no
// answer at all.
class InvokeResponder {
 public:
  using Fn = std::function<void(InvokeResponse)>;
  InvokeResponder() = default;
  explicit InvokeResponder(Fn fn) : m_slot(std::make_shared<Slot>(std::move(fn))) {}

  void respond(InvokeResponse response) const {
    if (!m_slot) return;
    Fn fn;
    {
      std::lock_guard lock(m_slot->mutex);
      fn = std::exchange(m_slot->fn, nullptr);
    }
    if (fn) fn(std::move(response));
  }

 private:
  struct Slot {
    explicit Slot(Fn f) : fn(std::move(f)) {}
    std::mutex mutex;
    Fn fn;
  };
  std::shared_ptr<Slot> m_slot;
};

}  // namespace ostrel::app
