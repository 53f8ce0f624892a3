#include "bridge/answers.hpp"

#include <fmt/format.h>

#include <array>
#include <cstring>

#include "core/page_contract.hpp"

namespace ostrel::bridge {
namespace {

void add_access_headers(schemes::Headers& headers) {
  headers.emplace_back("Access-Control-Allow-Origin", "*");
  headers.emplace_back("Access-Control-Expose-Headers", std::string(page_contract::k_response_header));
}

schemes::Answer ok_or_error(std::string_view content_type, std::string_view outcome, schemes::Body body) {
  schemes::Answer answer{.status = 200, .headers = {}, .body = std::move(body)};
  answer.headers.emplace_back("Content-Type", std::string(content_type));
  answer.headers.emplace_back(std::string(page_contract::k_response_header), std::string(outcome));
  add_access_headers(answer.headers);
  return answer;
}

}  // namespace

schemes::Answer options_answer() {
  schemes::Answer answer{.status = 200, .headers = {{"Access-Control-Allow-Headers", "*"}}, .body = {}};
  add_access_headers(answer.headers);
  return answer;
}

schemes::Answer text_answer(int status, std::string_view message) {
  schemes::Answer answer{
      .status = status, .headers = {{"Content-Type", "text/plain"}}, .body = schemes::to_bytes(message)};
  add_access_headers(answer.headers);
  return answer;
}

schemes::Answer invoke_answer(const app::InvokeResponse& response) {
  return invoke_answer(app::InvokeResponse(response));
}

schemes::Answer invoke_answer(app::InvokeResponse&& response) {
  if (auto* json_text = std::get_if<app::InvokeJson>(&response))
    return ok_or_error("application/json", page_contract::k_response_ok, schemes::Body(std::move(json_text->text)));
  if (auto* bytes = std::get_if<app::InvokeBytes>(&response))
    return ok_or_error("application/octet-stream", page_contract::k_response_ok, std::move(bytes->bytes));
  const auto& failure = std::get<app::InvokeFailure>(response);
  // The failure goes out as JSON whatever it holds; bytes that are not UTF-8
  // are replaced rather than losing the answer.
  const auto text = failure.value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  return ok_or_error("application/json", page_contract::k_response_error, schemes::to_bytes(text));
}

std::string raw_callback_script(std::uint32_t id, std::string_view argument) {
  return fmt::format("window.{}.runCallback({}, {})", page_contract::k_internals_global, id, argument);
}

std::string callback_script(std::uint32_t id, std::string_view json_text) {
  constexpr std::size_t k_max_literal = (std::size_t{1} << 30) - 2;
  const bool structured = json_text.starts_with('{') || json_text.starts_with('[');
  if (json_text.size() <= k_json_parse_threshold || !structured) return raw_callback_script(id, json_text);
  std::string argument = "JSON.parse('";
  argument.reserve(json_text.size() + json_text.size() / 8 + 16);
  for (char c : json_text) {
    if (c == '\\' || c == '\'') argument.push_back('\\');
    argument.push_back(c);
  }
  argument += "')";
  if (argument.size() >= k_max_literal) return raw_callback_script(id, json_text);
  return raw_callback_script(id, argument);
}

std::string json_byte_array(std::span<const std::uint8_t> bytes) {
  // Each byte's digits with a comma after them, padded to four characters,
  // and how many of the four count.
  struct Digits {
    std::array<char, 4> text;
    std::uint8_t length;
  };
  static constexpr auto k_digits = [] {
    std::array<Digits, 256> table{};
    for (unsigned value = 0; value < 256; ++value) {
      auto& entry = table[value];
      std::size_t n = 0;
      if (value >= 100) entry.text[n++] = static_cast<char>('0' + value / 100);
      if (value >= 10) entry.text[n++] = static_cast<char>('0' + value / 10 % 10);
      entry.text[n++] = static_cast<char>('0' + value % 10);
      entry.text[n++] = ',';
      entry.length = static_cast<std::uint8_t>(n);
    }
    return table;
  }();
  std::string out;
  // At most three digits and a comma a byte, and the two brackets.
  out.resize_and_overwrite(bytes.size() * 4 + 2, [&](char* data, std::size_t) {
    char* p = data;
    *p++ = '[';
    for (const std::uint8_t byte : bytes) {
      std::memcpy(p, k_digits[byte].text.data(), 4);
      p += k_digits[byte].length;
    }
    if (!bytes.empty()) --p;  // the last comma
    *p++ = ']';
    return static_cast<std::size_t>(p - data);
  });
  return out;
}

std::string strict_dump(const nlohmann::json& value) { return value.dump(); }

}  // namespace ostrel::bridge
