#pragma once
// The page scripts of src/js/scripts, byte for byte, as the build embedded
// them (embed_scripts.cmake). Slots are still unfilled: see template.hpp.
#include <string_view>

namespace ostrel::js::embedded {

[[nodiscard]] std::string_view is_shell_js() noexcept;
[[nodiscard]] std::string_view sender_js() noexcept;
[[nodiscard]] std::string_view payload_encoder_js() noexcept;
[[nodiscard]] std::string_view metadata_js() noexcept;
[[nodiscard]] std::string_view combined_js() noexcept;
[[nodiscard]] std::string_view pattern_js() noexcept;
[[nodiscard]] std::string_view ipc_brownfield_js() noexcept;
[[nodiscard]] std::string_view core_js() noexcept;
[[nodiscard]] std::string_view event_js() noexcept;
[[nodiscard]] std::string_view path_group_js() noexcept;
[[nodiscard]] std::string_view event_group_js() noexcept;
[[nodiscard]] std::string_view window_group_js() noexcept;
[[nodiscard]] std::string_view dev_console_js() noexcept;

}  // namespace ostrel::js::embedded
