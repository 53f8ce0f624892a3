/*
 * Compiles a URL pattern into token lists, one per URL component, and matches URLs against them.
 * parse cuts the text into scheme, authority and tail, normalises what has several spellings, and
 * passes the pieces to compile. matches needs each component's tokens to cover that part of the
 * URL in full. Pattern syntax outside wildcards, named groups and escapes is refused while
 * parsing, so a stored pattern is one the matcher can carry out exactly.
 */
#include "permissions/url_pattern.hpp"

#include <fmt/format.h>
#include <glib.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <tuple>
#include <utility>

#include "core/ascii.hpp"
#include "core/error.hpp"

namespace ostrel::permissions {
namespace {

using Token = UrlPattern::Token;
using Component = UrlPattern::Component;

// Whole-text match of a compiled component: a set of reachable positions,
// advanced token by token, so the cost is linear in tokens times text.
bool match_component(const Component& tokens, std::string_view text) {
  // reach[i] is nonzero when the tokens so far can cover exactly the first i characters. Positions
  // run from 0 to n, so both vectors need n + 1 cells.
  const std::size_t n = text.size();
  // Only the start, until the first token. (Built so rather than written
  // after construction, which GCC's -Wnull-dereference takes for a write into
  // a vector that may be empty.)
  std::vector<char> reach{1};
  reach.resize(n + 1, 0);
  std::vector<char> next(n + 1, 0);
  // Tokens `a`, any, `c` on "abc": the reachable positions go from {0} to {1}, then {1, 2, 3},
  // then {3}. Position 3 is n, so the text matches.
  for (const Token& token : tokens) {
    std::ranges::fill(next, 0);
    switch (token.kind) {
      case Token::Kind::Literal:
        for (std::size_t i = 0; i < n; ++i)
          if (reach[i] && text[i] == token.ch) next[i + 1] = 1;
        break;
      case Token::Kind::Any: {
        bool open = false;
        // From the first reachable position on, each later one is reachable too. That position
        // itself is included, which lets the wildcard match an empty run.
        for (std::size_t i = 0; i <= n; ++i) next[i] = static_cast<char>(open = open || reach[i]);
        break;
      }
      case Token::Kind::Segment: {
        bool open = false;
        // Writing to next[i + 1] makes the segment take at least one character. The delimiter test
        // follows the reach test, so a run can neither cross a delimiter nor begin with one:
        // `/:id` on "/a/b" reaches only position 2 of 4 and fails.
        for (std::size_t i = 0; i < n; ++i) {
          open = open || reach[i];
          if (token.ch != '\0' && text[i] == token.ch) open = false;
          next[i + 1] = static_cast<char>(open);
        }
        break;
      }
    }
    std::swap(reach, next);
  }
  // Only the end position counts, which makes this a whole-text match. An empty token list
  // therefore matches only the empty text.
  return reach[n] != 0;
}

bool is_name_start(char c) { return g_ascii_isalpha(c) || c == '_' || c == '$'; }
bool is_name_char(char c) { return g_ascii_isalnum(c) || c == '_' || c == '$'; }

// Compiles one component's pattern text. `segment_delimiter` is what a named
// group may not cross ('\0': nothing); `named_groups` is false where ':' has
// already been taken as a separator.
Result<Component> compile(std::string_view text, char segment_delimiter, bool named_groups) {
  Component out;
  bool after_group = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    // The flag lasts for one character. A `?` or `+` directly after a wildcard or name is a
    // modifier and is refused, while elsewhere it is a literal; `**` is refused by the same rule.
    const bool was_group = std::exchange(after_group, false);
    if (c == '\\') {
      // The escaped character becomes a literal whatever it is, and stepping over it here keeps
      // the branches below from seeing it.
      if (++i == text.size()) return fail("URL pattern ends with an escape character");
      out.push_back({Token::Kind::Literal, text[i]});
    } else if (c == '(' || c == ')' || c == '{' || c == '}') {
      return fail(fmt::format("URL pattern groups \"{}\" are not supported", c));
    } else if (was_group && (c == '?' || c == '+' || c == '*')) {
      return fail(fmt::format("URL pattern modifier \"{}\" is not supported", c));
    } else if (c == '*') {
      out.push_back({Token::Kind::Any, '\0'});
      after_group = true;
    } else if (c == ':' && named_groups && i + 1 < text.size() && is_name_start(text[i + 1])) {
      while (i + 1 < text.size() && is_name_char(text[i + 1])) ++i;
      // The name is dropped, so `:id` and `:page` compile to the same token. A `:` with no name
      // after it falls through to the literal branch.
      out.push_back({Token::Kind::Segment, segment_delimiter});
      after_group = true;
    } else {
      out.push_back({Token::Kind::Literal, c});
    }
  }
  return out;
}

Component literal(std::string_view text) {
  Component out;
  for (char c : text) out.push_back({Token::Kind::Literal, c});
  return out;
}

// Index of the first of `stops` in `text` that is not escaped by a backslash.
std::size_t find_unescaped(std::string_view text, std::string_view stops, std::size_t from = 0) {
  // With stops "?#", the text a\?b?c gives 4, because the first `?` is skipped together with its
  // backslash. A lone backslash at the end runs past the text and gives npos.
  for (std::size_t i = from; i < text.size(); ++i) {
    if (text[i] == '\\') {
      ++i;
    } else if (stops.find(text[i]) != std::string_view::npos) {
      return i;
    }
  }
  return std::string_view::npos;
}

bool is_protocol_char(char c) { return g_ascii_isalnum(c) || c == '+' || c == '-' || c == '.' || c == '*'; }

// What the components after the protocol need to know about it.
struct ComponentContext {
  // Refers to the scheme string held by the caller, so the context must not outlive it.
  std::optional<std::string_view> protocol;  // absent when the protocol has wildcards
  bool special;                              // hostnames compare in lower case
};

// Hostname and port; an omitted or empty port means the scheme's default.
Result<std::pair<Component, Component>> compile_authority(std::string_view authority, const ComponentContext& context) {
  if (authority.find('@') != std::string_view::npos) return fail("credentials are not supported");
  std::string_view host = authority;
  std::string_view port;
  const bool bracketed = authority.starts_with('[');
  if (bracketed) {
    // An IPv6 host holds colons of its own, so the port is looked for only after the closing
    // bracket.
    const std::size_t close = authority.find(']');
    if (close == std::string_view::npos) return fail("unclosed \"[\" in the host");
    host = authority.substr(1, close - 1);
    const std::string_view after = authority.substr(close + 1);
    if (!after.empty() && !after.starts_with(':')) return fail("text after the IPv6 host");
    port = after.empty() ? after : after.substr(1);
  } else if (const std::size_t colon = authority.rfind(':'); colon != std::string_view::npos) {
    host = authority.substr(0, colon);
    port = authority.substr(colon + 1);
  }
  if (host.empty()) return fail("the host is empty");
  // Matching compares character by character, so spellings that mean the same host are made equal
  // before compiling.
  const std::string hostname = bracketed         ? canonical_ipv6(std::string(host))
                               : context.special ? ascii::lower(host)
                                                 : std::string(host);
  // With named groups off, the colons of an IPv6 host stay literals. No delimiter limits `*` here:
  // `*.localhost` covers `a.b.localhost`, but not `localhost`, which lacks the dot.
  auto host_tokens = OSTREL_TRY(compile(hostname, '\0', false));

  Component port_tokens;
  if (port == "*") {
    port_tokens.push_back({Token::Kind::Any, '\0'});
  } else if (!port.empty()) {
    unsigned value = 0;
    const auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), value);
    // The number must use up the whole port text, so "80a" is refused; a value too large for
    // `unsigned` is caught through `ec`.
    if (ec != std::errc{} || end != port.data() + port.size() || value > 65535)
      return fail("the port must be a number up to 65535 or \"*\"");
    // A port equal to the scheme's default leaves the tokens empty, the same as an omitted one,
    // and then only a URL without a port matches. A wildcard scheme has no known default, so its
    // number is kept. Going through the number also drops leading zeros: "0808" becomes "808".
    if (!context.protocol || default_port_of(*context.protocol) != value) port_tokens = literal(std::to_string(value));
  }
  return std::pair{std::move(host_tokens), std::move(port_tokens)};
}

// Pathname, search and hash. "?" and "#" end a component unless escaped; the
// defaults for omitted ones follow the standard's constructor strings.
Result<std::tuple<Component, Component, Component>> compile_tail(std::string_view tail,
                                                                 const ComponentContext& context) {
  const std::size_t query_at = find_unescaped(tail, "?#");
  const std::string_view path_text = tail.substr(0, query_at);
  std::optional<std::string_view> search_text;
  std::optional<std::string_view> hash_text;
  if (query_at != std::string_view::npos) {
    const std::string_view after = tail.substr(query_at);
    if (after.starts_with('?')) {
      const std::size_t hash_at = find_unescaped(after, "#", 1);
      // hash_at counts from the `?` at index 0, so the search text is one shorter: "?q#h" has
      // hash_at 2 and gives "q".
      search_text = after.substr(1, hash_at == std::string_view::npos ? std::string_view::npos : hash_at - 1);
      if (hash_at != std::string_view::npos) hash_text = after.substr(hash_at + 1);
    } else {
      hash_text = after.substr(1);
    }
  }
  const bool more = search_text || hash_text;
  const std::string_view any = "*";
  const std::string_view path = !path_text.empty() ? path_text : more ? (context.special ? "/" : "") : any;
  // Only the path has a delimiter, so `:id` stops at `/` there but may span any text in the search
  // and hash.
  auto pathname = compile(path, '/', true);
  auto search = compile(search_text ? *search_text : hash_text ? "" : any, '\0', true);
  auto hash = compile(hash_text ? *hash_text : any, '\0', true);
  // If several parts are wrong, the first in path, search, hash order is reported.
  for (const auto* part : {&pathname, &search, &hash})
    if (!*part) return std::unexpected(part->error());
  return std::tuple{std::move(*pathname), std::move(*search), std::move(*hash)};
}

}  // namespace

Result<UrlPattern> UrlPattern::parse(std::string_view pattern) {
  // Puts the full pattern text before each reason, so the helpers can return the bare cause.
  auto refuse = [&](const Error& why) { return fail(fmt::format("URL pattern {}: {}", pattern, why.message)); };
  const std::size_t scheme_end = pattern.find("://");
  if (scheme_end == std::string_view::npos || scheme_end == 0)
    return refuse(Error{"only absolute patterns of the form scheme://host/path are supported"});
  const std::string protocol = ascii::lower(pattern.substr(0, scheme_end));
  if (!std::ranges::all_of(protocol, is_protocol_char))
    return refuse(Error{R"(the scheme may hold letters, digits, "+", "-", "." and "*")"});
  const bool literal_protocol = protocol.find('*') == std::string::npos;
  // A wildcard scheme may match a special one, so it is treated as special: the host is lowered
  // and an omitted path before a search or hash becomes "/".
  const ComponentContext context{literal_protocol ? std::optional<std::string_view>(protocol) : std::nullopt,
                                 !literal_protocol || Url::is_special_scheme(protocol)};

  const std::string_view rest = pattern.substr(scheme_end + 3);
  // Without any of these characters the authority takes all that is left and the tail is empty,
  // which leaves path, search and hash open.
  const std::size_t authority_end = std::min(rest.find_first_of("/?#"), rest.size());
  UrlPattern out;
  out.m_text = pattern;
  auto protocol_tokens = compile(protocol, '\0', false);
  // The character check does not rule this out: a scheme of `**` passes it, and compile then
  // refuses the second star.
  if (!protocol_tokens) return refuse(protocol_tokens.error());
  out.m_protocol = std::move(*protocol_tokens);
  if (auto authority = compile_authority(rest.substr(0, authority_end), context); authority) {
    std::tie(out.m_hostname, out.m_port) = std::move(*authority);
  } else {
    return refuse(authority.error());
  }
  if (auto tail = compile_tail(rest.substr(authority_end), context); tail) {
    std::tie(out.m_pathname, out.m_search, out.m_hash) = std::move(*tail);
  } else {
    return refuse(tail.error());
  }
  return out;
}

// A URL that does not parse matches no pattern, not even one made of wildcards.
bool UrlPattern::matches(std::string_view url) const {
  const auto parts = Url::parse(url);
  return parts && matches(*parts);
}

bool UrlPattern::matches(const Url& url) const {
  // An absent part compares as the empty text, as in the standard.
  const std::string port = url.port() ? std::to_string(*url.port()) : std::string();
  return match_component(m_protocol, url.scheme()) && match_component(m_hostname, url.host().value_or("")) &&
         match_component(m_port, port) && match_component(m_pathname, url.path()) &&
         match_component(m_search, url.query().value_or("")) && match_component(m_hash, url.fragment().value_or(""));
}

}  // namespace ostrel::permissions
