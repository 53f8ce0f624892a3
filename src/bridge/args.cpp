#include "bridge/args.hpp"

#include "bridge/bridge_messages.hpp"

namespace ostrel::bridge {

Error Args::invalid(std::string_view key, std::string_view message) const {
  return Error{fmt::format(fmt::runtime(messages::invalid_args), key, command(), message)};
}

Result<const nlohmann::json*> Args::lookup(std::string_view key) const {
  const auto* body = std::get_if<nlohmann::json>(&m_request.body);
  if (!body) return std::unexpected(invalid(key, fmt::format(fmt::runtime(messages::bytes_payload), command(), key)));
  if (!body->is_object()) return nullptr;
  auto it = body->find(key);
  return it == body->end() ? nullptr : &*it;
}

}  // namespace ostrel::bridge
