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

namespace {

// "__proto__" as a key, written as it is or with \\u escapes for some of its
// characters. A text with neither may be written as a literal.
bool may_name_the_prototype(std::string_view json_text) {
  return json_text.find("__proto__") != std::string_view::npos || json_text.find("\\u") != std::string_view::npos;
}

}  // namespace

void append_js_value(std::string& out, std::string_view json_text, std::size_t literal_limit) {
  // The parse call must stay below the engine's limit on string length.
  constexpr std::size_t k_max_literal = (std::size_t{1} << 30) - 2;
  const std::size_t first = json_text.find_first_not_of(" \t\n\r");
  const bool structured = first != std::string_view::npos && (json_text[first] == '{' || json_text[first] == '[');
  if (!structured || (json_text.size() <= literal_limit && !may_name_the_prototype(json_text))) {
    out.append(json_text);
    return;
  }
  const std::size_t start = out.size();
  out.reserve(start + json_text.size() + json_text.size() / 8 + 16);
  out.append("JSON.parse('");
  for (const char c : json_text) {
    // A JSON text may hold line breaks between its tokens; a string literal may not.
    if (c == '\n') {
      out.append("\\n");
    } else if (c == '\r') {
      out.append("\\r");
    } else {
      if (c == '\\' || c == '\'') out.push_back('\\');
      out.push_back(c);
    }
  }
  out.append("')");
  if (out.size() - start >= k_max_literal) {
    out.resize(start);
    out.append(json_text);
  }
}

std::string callback_script(std::uint32_t id, std::string_view json_text) {
  std::string argument;
  append_js_value(argument, json_text, k_json_parse_threshold);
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
