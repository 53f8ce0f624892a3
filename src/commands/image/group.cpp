#include "commands/image/group.hpp"

#include <array>

#include "bridge/answers.hpp"
#include "bridge/args.hpp"
#include "commands/image/arg.hpp"
#include "commands/resources/group.hpp"
#include "commands/shared/command_group.hpp"
#include "core/error.hpp"

namespace ostrel::commands {
namespace {

using nlohmann::json;

ResourceTable& webview_table(const app::AppHandle& app, const app::InvokeRequest& request) {
  return resource_tables(app)->webview(request.webview_label);
}

Result<std::shared_ptr<Image>> stored_image(const app::AppHandle& app, const app::InvokeRequest& request) {
  auto rid = OSTREL_TRY(bridge::Args(request).required<ResourceId>("rid"));
  if (auto image = webview_table(app, request).get<Image>(rid)) return image;
  return fail(invalid_resource_message(rid));
}

Result<json> new_image(const app::AppHandle& app, const app::InvokeRequest& request) {
  bridge::Args args(request);
  auto rgba = OSTREL_TRY(args.required<ByteArray>("rgba"));
  auto width = OSTREL_TRY(args.required<std::uint32_t>("width"));
  auto height = OSTREL_TRY(args.required<std::uint32_t>("height"));
  // Pixels that do not fill the size would make a broken image for every
  // later use, so they are refused here already.
  auto image = OSTREL_TRY(Image::from_rgba(std::move(rgba.bytes), width, height));
  return json(webview_table(app, request).add(std::move(image)));
}

// The pixels as a JSON array of numbers, written straight from the bytes (an
// image of a few megabytes would otherwise become a document of one value per
// byte first).
app::InvokeResponse rgba(const app::AppHandle& app, const app::InvokeRequest& request) {
  auto image = stored_image(app, request);
  if (!image) return app::invoke_error(std::move(image.error().message));
  return app::InvokeJson{bridge::json_byte_array((*image)->rgba())};
}

Result<json> size(const app::AppHandle& app, const app::InvokeRequest& request) {
  auto image = OSTREL_TRY(stored_image(app, request));
  return json{{"width", image->width()}, {"height", image->height()}};
}

Result<json> from_bytes(const app::AppHandle&, const app::InvokeRequest&) {
  return fail(std::string(k_from_bytes_unsupported));
}

Result<json> from_path(const app::AppHandle&, const app::InvokeRequest&) {
  return fail(std::string(k_from_path_unsupported));
}

constexpr auto k_commands = std::to_array<GroupCommand>({
    {"new", new_image, RunsOn::MainThread},
    {"rgba", rgba, RunsOn::MainThread},
    {"size", size, RunsOn::MainThread},
    {"from_bytes", from_bytes, RunsOn::MainThread},
    {"from_path", from_path, RunsOn::MainThread},
});

}  // namespace

std::shared_ptr<app::Plugin> make_image_plugin() { return std::make_shared<CommandGroup>("image", k_commands); }

}  // namespace ostrel::commands
