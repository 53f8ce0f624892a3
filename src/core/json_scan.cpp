#include "core/json_scan.hpp"

#include <glib.h>

#include <cmath>
#include <cstdint>
#include <cstring>

#include "core/ascii.hpp"
#include "core/utf8.hpp"

namespace ostrel::json_scan {
namespace {

constexpr std::uint64_t k_ones = 0x0101010101010101ULL;
constexpr std::uint64_t k_highs = 0x8080808080808080ULL;

// Whether any of the eight bytes needs a look inside a string: a quote, a
// backslash, a control character or a byte of a multi-byte character.
[[nodiscard]] constexpr bool has_special_byte(std::uint64_t v) {
  const auto zero_byte = [](std::uint64_t x) { return (x - k_ones) & ~x & k_highs; };
  const std::uint64_t below_space = (v - k_ones * 0x20) & ~v & k_highs;
  return (zero_byte(v ^ (k_ones * '"')) | zero_byte(v ^ (k_ones * '\\')) | below_space | (v & k_highs)) != 0;
}

class Scanner {
 public:
  Scanner(std::string_view text, std::size_t max_depth)
      : m_begin(reinterpret_cast<const unsigned char*>(text.data())),
        m_p(m_begin),
        m_end(m_begin + text.size()),
        m_max_depth(max_depth) {}

  std::optional<Scan> run() {
    // The reader skips a byte order mark at the very start.
    if (m_p < m_end && *m_p == 0xEF) {
      if (m_end - m_p < 3 || m_p[1] != 0xBB || m_p[2] != 0xBF) return std::nullopt;
      m_p += 3;
    }
    skip_whitespace();
    Scan out;
    out.whole.offset = offset();
    if (m_p < m_end && *m_p == '{') {
      out.is_object = true;
      if (!object(out.whole.verbatim, &out)) return std::nullopt;
    } else if (!value(out.whole.verbatim)) {
      return std::nullopt;
    }
    out.whole.size = offset() - out.whole.offset;
    skip_whitespace();
    if (m_p != m_end) return std::nullopt;
    return out;
  }

 private:
  [[nodiscard]] std::size_t offset() const { return static_cast<std::size_t>(m_p - m_begin); }

  void skip_whitespace() {
    while (m_p < m_end && (*m_p == ' ' || *m_p == '\t' || *m_p == '\n' || *m_p == '\r')) ++m_p;
  }

  bool value(bool& verbatim) {
    if (m_p == m_end) return false;
    switch (*m_p) {
      case '{':
        return object(verbatim, nullptr);
      case '[':
        return array(verbatim);
      case '"':
        return string(nullptr);
      case 't':
        return literal("true");
      case 'f':
        return literal("false");
      case 'n':
        return literal("null");
      default:
        return number(verbatim);
    }
  }

  // The elements of an object or array, the opening bracket under m_p:
  // `element()` reads one (for an object, its key and value) and the
  // separators and the closing bracket are checked here.
  template <class Element>
  bool container(unsigned char close, Element&& element) {
    if (++m_depth > m_max_depth) return false;
    ++m_p;
    skip_whitespace();
    if (m_p < m_end && *m_p == close) {
      ++m_p;
      --m_depth;
      return true;
    }
    while (true) {
      if (!element()) return false;
      skip_whitespace();
      if (m_p == m_end) return false;
      if (*m_p == close) break;
      if (*m_p != ',') return false;
      ++m_p;
      skip_whitespace();
    }
    ++m_p;
    --m_depth;
    return true;
  }

  // `members`: record the members (the top-level object only).
  bool object(bool& verbatim, Scan* members) {
    std::optional<std::string_view> previous;
    return container('}', [&] {
      if (m_p == m_end || *m_p != '"') return false;
      std::string_view key;
      bool escaped = false;
      if (!string(&key, &escaped)) return false;
      if (escaped && members) return false;  // the key's text is not the key
      if (escaped || (previous && !(*previous < key))) verbatim = false;
      previous = key;
      skip_whitespace();
      if (m_p == m_end || *m_p != ':') return false;
      ++m_p;
      skip_whitespace();
      Slice slice{offset(), 0, true};
      if (!value(slice.verbatim)) return false;
      slice.size = offset() - slice.offset;
      if (!slice.verbatim) verbatim = false;
      if (members) members->members.insert_or_assign(std::string(key), slice);
      return true;
    });
  }

  bool array(bool& verbatim) {
    return container(']', [&] { return value(verbatim); });
  }

  bool literal(std::string_view word) {
    if (static_cast<std::size_t>(m_end - m_p) < word.size() || std::memcmp(m_p, word.data(), word.size()) != 0)
      return false;
    m_p += word.size();
    return true;
  }

  std::size_t digits() {
    const unsigned char* start = m_p;
    while (m_p < m_end && *m_p >= '0' && *m_p <= '9') ++m_p;
    return static_cast<std::size_t>(m_p - start);
  }

  bool number(bool& verbatim) {
    const unsigned char* start = m_p;
    if (*m_p == '-') ++m_p;
    if (m_p == m_end) return false;
    std::size_t integer_digits = 0;
    if (*m_p == '0') {
      ++m_p;
      integer_digits = 1;
    } else if (*m_p >= '1' && *m_p <= '9') {
      integer_digits = digits();
    } else {
      return false;
    }
    bool fraction_or_exponent = false;
    if (m_p < m_end && *m_p == '.') {
      ++m_p;
      if (digits() == 0) return false;
      fraction_or_exponent = true;
    }
    if (m_p < m_end && (*m_p == 'e' || *m_p == 'E')) {
      ++m_p;
      if (m_p < m_end && (*m_p == '+' || *m_p == '-')) ++m_p;
      if (digits() == 0) return false;
      fraction_or_exponent = true;
    }
    const std::string_view token(reinterpret_cast<const char*>(start), static_cast<std::size_t>(m_p - start));
    if (!fraction_or_exponent && token == "-0") verbatim = false;
    // The reader refuses a number that overflows a double; an integer of at
    // most 300 digits cannot.
    if (fraction_or_exponent || integer_digits > 300) {
      const std::string copy(token);
      if (!std::isfinite(g_ascii_strtod(copy.c_str(), nullptr))) return false;
    }
    return true;
  }

  // After a backslash: one escape; a high surrogate must be followed by the
  // escape of a low one, a low surrogate must not stand alone.
  bool escape() {
    ++m_p;
    if (m_p == m_end) return false;
    switch (*m_p) {
      case '"':
      case '\\':
      case '/':
      case 'b':
      case 'f':
      case 'n':
      case 'r':
      case 't':
        ++m_p;
        return true;
      case 'u':
        break;
      default:
        return false;
    }
    const int unit = code_unit();
    if (unit < 0 || (unit >= 0xDC00 && unit <= 0xDFFF)) return false;
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      if (m_end - m_p < 2 || m_p[0] != '\\' || m_p[1] != 'u') return false;
      ++m_p;
      const int low = code_unit();
      if (low < 0xDC00 || low > 0xDFFF) return false;
    }
    return true;
  }

  // At the 'u' of "\uXXXX": the four hex digits, or -1.
  int code_unit() {
    ++m_p;
    if (m_end - m_p < 4) return -1;
    int unit = 0;
    for (int i = 0; i < 4; ++i) {
      const int digit = ascii::hex_value(static_cast<char>(m_p[i]));
      if (digit < 0) return -1;
      unit = unit * 16 + digit;
    }
    m_p += 4;
    return unit;
  }

  // One well-formed UTF-8 sequence of two to four bytes.
  bool utf8() {
    std::size_t consumed = 0;
    const std::size_t length = utf8::valid_sequence(
        std::string_view(reinterpret_cast<const char*>(m_p), static_cast<std::size_t>(m_end - m_p)), consumed);
    m_p += length;
    return length != 0;
  }

  // At the opening quote. `content` receives the text between the quotes and
  // `escaped` whether it holds an escape.
  bool string(std::string_view* content, bool* escaped = nullptr) {
    ++m_p;
    const unsigned char* start = m_p;
    while (true) {
      while (m_end - m_p >= 8) {
        std::uint64_t word = 0;
        std::memcpy(&word, m_p, sizeof word);
        if (has_special_byte(word)) break;
        m_p += 8;
      }
      if (m_p == m_end) return false;
      const unsigned char c = *m_p;
      if (c == '"') break;
      if (c == '\\') {
        if (escaped) *escaped = true;
        if (!escape()) return false;
      } else if (c >= 0x80) {
        if (!utf8()) return false;
      } else if (c < 0x20) {
        return false;
      } else {
        ++m_p;
      }
    }
    if (content)
      *content = std::string_view(reinterpret_cast<const char*>(start), static_cast<std::size_t>(m_p - start));
    ++m_p;
    return true;
  }

  const unsigned char* m_begin;
  const unsigned char* m_p;
  const unsigned char* m_end;
  std::size_t m_max_depth;
  std::size_t m_depth = 0;
};

}  // namespace

std::optional<Scan> scan(std::string_view text, std::size_t max_depth) { return Scanner(text, max_depth).run(); }

std::optional<std::vector<std::uint8_t>> byte_array(std::string_view text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const auto* const end = p + text.size();
  const auto is_space = [](unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  const auto skip_space = [&] {
    while (p < end && is_space(*p)) ++p;
  };
  skip_space();
  if (p == end || *p != '[') return std::nullopt;
  ++p;
  std::vector<std::uint8_t> out;
  // At least two characters per element ("0," ... "0]").
  out.reserve(static_cast<std::size_t>(end - p) / 2);
  skip_space();
  if (p < end && *p == ']') {
    ++p;
  } else {
    while (true) {
      if (p == end || *p < '0' || *p > '9') return std::nullopt;
      unsigned value = *p++ - '0';
      // No leading zero, at most three digits.
      if (value != 0) {
        for (int more = 0; more < 2 && p < end && *p >= '0' && *p <= '9'; ++more) value = value * 10 + (*p++ - '0');
      }
      if (value > 0xff) return std::nullopt;
      out.push_back(static_cast<std::uint8_t>(value));
      skip_space();
      if (p == end) return std::nullopt;
      if (*p == ']') {
        ++p;
        break;
      }
      if (*p != ',') return std::nullopt;
      ++p;
      skip_space();
    }
  }
  skip_space();
  if (p != end) return std::nullopt;
  return out;
}

}  // namespace ostrel::json_scan
