#pragma once
// Images the page hands to the shell: the stored RGBA image resource, and
// the image argument that commands taking an image (image|new's cousins, menu
// icons) read in one of four forms:
//   a number               the resource id of a stored image
//   {rgba, width, height}  raw RGBA pixels, 4 bytes per pixel, row by row
//   a string               a file path   } the shell decodes no image files,
//   an array of numbers    encoded bytes } so these two fail when used
#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "bridge/args.hpp"
#include "commands/shared/resource_table.hpp"
#include "core/error.hpp"
#include "core/json_scan.hpp"

namespace ostrel::commands {

// "expected RGBA image data, found {}" with one of the two form names.
inline constexpr std::string_view k_expected_rgba = "expected RGBA image data, found {}";
inline constexpr std::string_view k_found_file_path = "a file path";
inline constexpr std::string_view k_found_raw_bytes = "raw bytes";
inline constexpr std::string_view k_no_image_form =
    "invalid value: {}, expected an image: a resource id, an object with `rgba`, `width` and `height`, a file "
    "path or an array of bytes";  // what came
// An `rgba` that is not an array of bytes: the JSON type, or the element.
inline constexpr std::string_view k_not_a_byte_array = "invalid type: {}, expected an array of bytes";
inline constexpr std::string_view k_not_a_byte = "invalid value: {}, expected a byte from 0 to 255";
// Pixels that do not fit their size: (byte count), then (width, height,
// pixel count, expected pixel count).
inline constexpr std::string_view k_rgba_length =
    "The length of the `rgba` argument ({}) isn't divisible by 4, making it impossible to interpret as 32bpp RGBA "
    "pixels.";
inline constexpr std::string_view k_rgba_dimensions =
    "The specified dimensions ({}x{}) don't match the number of pixels supplied by the `rgba` argument ({}). For "
    "those dimensions, the expected pixel count is {}.";

class Image final : public Resource {
 public:
  // Checks that `rgba` holds exactly width × height pixels of 4 bytes.
  [[nodiscard]] static Result<std::shared_ptr<Image>> from_rgba(std::vector<std::uint8_t> rgba, std::uint32_t width,
                                                                std::uint32_t height);

  [[nodiscard]] const std::vector<std::uint8_t>& rgba() const { return m_rgba; }
  [[nodiscard]] std::uint32_t width() const { return m_width; }
  [[nodiscard]] std::uint32_t height() const { return m_height; }

 private:
  Image(std::vector<std::uint8_t> rgba, std::uint32_t width, std::uint32_t height)
      : m_rgba(std::move(rgba)), m_width(width), m_height(height) {}

  std::vector<std::uint8_t> m_rgba;
  std::uint32_t m_width;
  std::uint32_t m_height;
};

// A JSON array of numbers from 0 to 255. (A plain std::vector<uint8_t>
// would take 256 as 0.)
struct ByteArray {
  std::vector<std::uint8_t> bytes;
};
[[nodiscard]] Result<ByteArray> read_byte_array(const nlohmann::json& value);

struct ImageArg {
  struct Rgba {
    std::vector<std::uint8_t> rgba;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
  };
  struct FilePath {
    std::string path;
  };
  struct EncodedBytes {
    std::vector<std::uint8_t> bytes;
  };
  std::variant<ResourceId, Rgba, FilePath, EncodedBytes> form;
};

// The first of the four forms that `value` fits, else kNoImageForm.
[[nodiscard]] Result<ImageArg> read_image_arg(const nlohmann::json& value);

// The image an argument names: a stored image of `table` ("The resource id
// {} is invalid." when there is none of that id), or a new image of the given
// pixels (failing with the two RGBA messages when they do not fit the size).
[[nodiscard]] Result<std::shared_ptr<const Image>> resolve_image(const ImageArg& arg, const ResourceTable& table);

}  // namespace ostrel::commands

// The argument readers of the bridge for these types, specialised from the
// global namespace: this folder opens no namespace but its own.
template <>
struct ostrel::bridge::ArgReader<ostrel::commands::ImageArg> {
  static Result<commands::ImageArg> read(const nlohmann::json& value) { return commands::read_image_arg(value); }
};

template <>
struct ostrel::bridge::ArgReader<ostrel::commands::ByteArray> {
  static Result<commands::ByteArray> read(const nlohmann::json& value) { return commands::read_byte_array(value); }
  static std::optional<commands::ByteArray> read_text(std::string_view text) {
    auto bytes = json_scan::byte_array(text);
    if (!bytes) return std::nullopt;
    return commands::ByteArray{std::move(*bytes)};
  }
};
