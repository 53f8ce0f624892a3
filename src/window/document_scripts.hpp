#pragma once
// Scripts meant for one document of a web view. The web view runs a script
// in whatever document it shows when the script arrives there, which may be
// a newer one than the script was meant for: the host hears of a commit only
// after the web process has made it. So each document's bridge draws a random
// token at its start and announces it, and a script meant for that document
// is run only behind a check, made by the bridge of the document it lands in
// before any page code sees the data, that the token is its own. Pure code.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ostrel::window {

// What a document announces: 32 lower-case hexadecimal digits. Only such a
// token is placed in a script.
[[nodiscard]] bool is_document_token(std::string_view token);

// `script` behind the check that the document it runs in has `token`:
// "if (window.__SHELL_INTERNALS__.isDocument('<token>')) {\n<script>\n}".
// The check goes into the script's own storage: a script with
// k_guard_room bytes of spare capacity (an event with a payload of many
// megabytes) is not copied for it.
[[nodiscard]] std::string guarded_script(std::string_view token, std::string script);
inline constexpr std::size_t k_guard_room = 128;

// The scripts of the document a web view shows now (main thread only).
class DocumentScripts {
 public:
  // The web view shows a new document, of `generation` (or lost its old one
  // with its web process): what waited for the old one is dropped.
  void new_document(std::uint64_t generation);
  // The document of `generation` announced `token`. The first announcement
  // of the document shown now counts; its waiting scripts come back, checked,
  // in the order they were given. Any other announcement changes nothing.
  [[nodiscard]] std::vector<std::string> announce(std::uint64_t generation, std::string_view token);
  // A script for the document of `generation`: the checked script to run
  // now; nothing when it must wait for the announcement or is for a document
  // that is gone.
  [[nodiscard]] std::optional<std::string> submit(std::uint64_t generation, std::string script);

  [[nodiscard]] std::size_t waiting() const { return m_waiting.size(); }

 private:
  std::uint64_t m_generation = 0;
  std::optional<std::string> m_token;
  std::vector<std::string> m_waiting;
};

}  // namespace ostrel::window
