/*
 * Reads the image arguments a page sends and turns them into stored or new RGBA images. Reading
 * sorts a JSON value into one of four forms without judging whether the pixels fit the size;
 * resolving then looks up the id or builds the image, and that is where a wrong size, a file path
 * or encoded bytes fail. Bytes are range-checked before they are converted, because the conversion
 * itself narrows without a check.
 */
#include "commands/image/arg.hpp"

#include "core/error.hpp"

#include <fmt/format.h>

namespace ostrel::commands {
namespace {

using nlohmann::json;

bool is_byte(const json& value) {
  // Unsigned values are compared as such first: one above the signed 64-bit maximum would turn
  // negative in the signed read below. Floating-point numbers are refused, even 1.0.
  if (value.is_number_unsigned()) return value.get<std::uint64_t>() <= 0xff;
  return value.is_number_integer() && value.get<std::int64_t>() >= 0 && value.get<std::int64_t>() <= 0xff;
}

bool is_byte_array(const json& value) {
  if (!value.is_array()) return false;
  for (const auto& element : value)
    if (!is_byte(element)) return false;
  return true;
}

// Requires an array that passed the byte check; a 256 would silently become 0 here.
std::vector<std::uint8_t> bytes_of(const json& array) {
  std::vector<std::uint8_t> out;
  out.reserve(array.size());
  for (const auto& element : array) out.push_back(static_cast<std::uint8_t>(element.get<std::int64_t>()));
  return out;
}

std::optional<std::uint32_t> as_u32(const json& value) {
  auto out = bridge::ArgReader<std::uint32_t>::read(value);
  return out ? std::optional(*out) : std::nullopt;
}

}  // namespace

Result<std::shared_ptr<Image>> Image::from_rgba(std::vector<std::uint8_t> rgba, std::uint32_t width,
                                                std::uint32_t height) {
  const std::size_t byte_count = rgba.size();
  if (byte_count % 4 != 0) return fail(fmt::format(fmt::runtime(k_rgba_length), byte_count));
  const std::uint64_t pixel_count = byte_count / 4;
  // Widened before multiplying: 65536 x 65536 wraps to 0 in 32 bits and would then match an empty
  // buffer.
  const std::uint64_t expected = std::uint64_t{width} * height;
  if (pixel_count != expected)
    return fail(fmt::format(fmt::runtime(k_rgba_dimensions), width, height, pixel_count, expected));
  // The constructor is private, which rules out std::make_shared.
  return std::shared_ptr<Image>(new Image(std::move(rgba), width, height));
}

Result<ByteArray> read_byte_array(const json& value) {
  if (!value.is_array()) return fail(fmt::format(fmt::runtime(k_not_a_byte_array), value.type_name()));
  for (const auto& element : value)
    if (!is_byte(element)) return fail(fmt::format(fmt::runtime(k_not_a_byte), element.dump()));
  return ByteArray{bytes_of(value)};
}

Result<ImageArg> read_image_arg(const json& value) {
  if (value.is_number()) {
    // A number that is no valid 32-bit id falls through to the shared error at the end, as does an
    // object with a missing or malformed field.
    if (auto id = as_u32(value)) return ImageArg{*id};
  } else if (value.is_object()) {
    const auto rgba = value.find("rgba");
    const auto width = value.find("width");
    const auto height = value.find("height");
    if (rgba != value.end() && width != value.end() && height != value.end() && is_byte_array(*rgba)) {
      auto w = as_u32(*width);
      auto h = as_u32(*height);
      if (w && h) return ImageArg{ImageArg::Rgba{bytes_of(*rgba), *w, *h}};
    }
  } else if (value.is_string()) {
    return ImageArg{ImageArg::FilePath{value.get<std::string>()}};
  } else if (is_byte_array(value)) {
    // An empty array also lands here, since it holds no element that could fail the check.
    return ImageArg{ImageArg::EncodedBytes{bytes_of(value)}};
  }
  return fail(fmt::format(fmt::runtime(k_no_image_form), bridge::describe_value(value)));
}

Result<std::shared_ptr<const Image>> resolve_image(const ImageArg& arg, const ResourceTable& table) {
  if (const auto* id = std::get_if<ResourceId>(&arg.form)) {
    if (auto image = table.get<Image>(*id)) return image;
    return fail(invalid_resource_message(*id));
  }
  if (const auto* pixels = std::get_if<ImageArg::Rgba>(&arg.form)) {
    auto image = OSTREL_TRY(Image::from_rgba(pixels->rgba, pixels->width, pixels->height));
    return std::shared_ptr<const Image>(std::move(image));
  }
  const bool is_path = std::holds_alternative<ImageArg::FilePath>(arg.form);
  return fail(fmt::format(fmt::runtime(k_expected_rgba), is_path ? k_found_file_path : k_found_raw_bytes));
}

}  // namespace ostrel::commands
