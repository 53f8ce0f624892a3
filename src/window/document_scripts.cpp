/*
 * Holds scripts back until the document they are meant for announces its token, then wraps each in
 * a check of that token. new_document starts a generation without a token, announce sets it and
 * releases the queue, and submit queues before that point and wraps after it.
 */
#include "window/document_scripts.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "core/page_contract.hpp"

namespace ostrel::window {

bool is_document_token(std::string_view token) {
  return token.size() == 32 &&
         std::ranges::all_of(token, [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

std::string guarded_script(std::string_view token, std::string script) {
  const std::string head = fmt::format("if (window.{}.{}('{}')) {{\n", page_contract::k_internals_global,
                                       page_contract::k_document_check, token);
  constexpr std::string_view k_tail = "\n}";
  // One reservation covers both additions, so neither the insert nor the append reallocates a
  // large script.
  script.reserve(script.size() + head.size() + k_tail.size());
  script.insert(0, head);
  script.append(k_tail);
  return script;
}

void DocumentScripts::new_document(std::uint64_t generation) {
  m_generation = generation;
  m_token.reset();
  m_waiting.clear();
}

std::vector<std::string> DocumentScripts::announce(std::uint64_t generation, std::string_view token) {
  // A repeated announcement must not replace the token, since scripts already handed out check for
  // the first one.
  if (generation != m_generation || m_token || !is_document_token(token)) return {};
  m_token = std::string(token);
  std::vector<std::string> ready;
  ready.reserve(m_waiting.size());
  for (auto& script : m_waiting) ready.push_back(guarded_script(*m_token, std::move(script)));
  m_waiting.clear();
  return ready;
}

std::optional<std::string> DocumentScripts::submit(std::uint64_t generation, std::string script) {
  if (generation != m_generation) return std::nullopt;
  if (!m_token) {
    m_waiting.push_back(std::move(script));
    return std::nullopt;
  }
  return guarded_script(*m_token, std::move(script));
}

}  // namespace ostrel::window
