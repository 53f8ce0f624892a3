#pragma once
// The URL pattern matcher of remote grant entries.
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "core/url.hpp"

namespace ostrel::permissions {

// A pattern in the URL Pattern standard's constructor-string form. Supported:
//
//   <protocol>://<hostname>[:<port>][<pathname>][?<search>][#<hash>]
//
// * Every component may hold literal text and `*` (any run of characters, also
//   empty); `\` makes the next character literal. So `https://*.example.com/*`
//   accepts every https page of every subdomain, `http://localhost:*/*` every
//   port of localhost.
// * The pathname, search and hash may hold named groups `:name`, which match
//   one or more characters (in the pathname, none of them "/").
// * Omitted components: the port must be the scheme's default (write `:*` for
//   any port); an omitted pathname, search or hash accepts anything, except
//   that a search or hash after the authority makes the pathname "/", and a
//   hash makes an omitted search empty, as the standard has it.
// * Literals compare case-sensitively, except the protocol and (for the
//   special schemes) the hostname, which compare in lower case. Write path
//   literals percent-encoded, as they appear in URLs.
// * Credentials in a matched URL are ignored.
//
// Not supported, and refused when parsing: relative patterns, patterns without
// "//", credentials in the pattern, regular-expression groups `(...)`, `{...}`
// groups and the modifiers `?`, `+`, `*` after a group.
class UrlPattern {
 public:
  [[nodiscard]] static Result<UrlPattern> parse(std::string_view pattern);

  [[nodiscard]] bool matches(std::string_view url) const;
  [[nodiscard]] bool matches(const Url& url) const;
  [[nodiscard]] const std::string& text() const { return m_text; }

  struct Token {
    enum class Kind { Literal, Any, Segment };
    Kind kind;
    char ch;  // the literal character, or the segment's excluded delimiter ('\0': none)
  };
  using Component = std::vector<Token>;

 private:
  std::string m_text;
  Component m_protocol;
  Component m_hostname;
  Component m_port;
  Component m_pathname;
  Component m_search;
  Component m_hash;
};

}  // namespace ostrel::permissions
