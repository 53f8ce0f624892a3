#pragma once
// The kind of page a request comes from, on its own so that the command
// request (app/invoke.hpp) can carry it without the permission table.
#include <string>
#include <utility>

namespace ostrel::permissions {

// Where the page that sent a request comes from: one of the application's own
// pages (local), or anything else (remote, with the page's URL).
struct OriginClass {
  enum class Kind { Local, Remote };
  Kind kind = Kind::Local;
  std::string url;  // the page's URL; empty for local

  [[nodiscard]] static OriginClass local() { return {}; }
  [[nodiscard]] static OriginClass remote(std::string page_url) { return {Kind::Remote, std::move(page_url)}; }
  [[nodiscard]] bool is_local() const { return kind == Kind::Local; }
  friend bool operator==(const OriginClass&, const OriginClass&) = default;
};

}  // namespace ostrel::permissions
