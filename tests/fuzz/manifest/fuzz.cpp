// The release manifest decoder and the platform choice on any JSON value,
// with every bundle type; the date check on the raw text too. A chosen
// artifact is the first candidate the manifest lists.
#include <array>
#include <optional>

#include "support/fuzz_input.hpp"
#include "update/manifest.hpp"

using namespace ostrel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto text = fuzz::as_text(data, size);
  (void)update::is_rfc3339(text);
  auto document = fuzz::parse_json(text);
  if (!document) return 0;
  auto manifest = update::decode_manifest(*document);
  if (!manifest) return 0;
  const std::array<std::optional<BundleType>, 4> bundles{std::nullopt, BundleType::AppImage, BundleType::Deb,
                                                         BundleType::Rpm};
  for (const auto& bundle : bundles) {
    const auto candidates = update::platform_candidates(bundle);
    auto entry = update::choose_platform(*manifest, candidates);
    if (!manifest->platforms) {
      OSTREL_FUZZ_CHECK(entry.has_value() == (manifest->url && manifest->signature));
      continue;
    }
    const std::string* first = nullptr;
    for (const auto& key : candidates) {
      if (manifest->platforms->contains(key)) {
        first = &key;
        break;
      }
    }
    OSTREL_FUZZ_CHECK(entry.has_value() == (first != nullptr));
    if (entry) OSTREL_FUZZ_CHECK(entry->url == manifest->platforms->at(*first).url);
  }
  return 0;
}
