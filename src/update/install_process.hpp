#pragma once
// Starting the package tools: an argument vector handed to posix_spawn,
// never a shell. Each function answers whether the program exited with
// status 0, or the errno of a failure to start it, feed it or wait for it.
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "update/install_secret.hpp"

namespace ostrel::update::detail {

// The first executable regular file called `name` in the directories of a
// PATH value (unset: /bin:/usr/bin). Empty entries are skipped.
[[nodiscard]] std::optional<std::filesystem::path> find_program(std::string_view name,
                                                                const std::optional<std::string>& path_value);

// Standard streams inherited.
[[nodiscard]] std::expected<bool, int> run_inheriting(const std::filesystem::path& program,
                                                      const std::vector<std::string>& args);

// Standard output captured into `output`; the other streams inherited.
[[nodiscard]] std::expected<bool, int> run_capturing(const std::filesystem::path& program,
                                                     const std::vector<std::string>& args, SecretBytes& output);

// `secret` and a line feed written to standard input through a pipe, which
// is then closed; standard output and standard error discarded.
[[nodiscard]] std::expected<bool, int> run_with_secret_input(const std::filesystem::path& program,
                                                             const std::vector<std::string>& args,
                                                             std::string_view secret);

}  // namespace ostrel::update::detail
