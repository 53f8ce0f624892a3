/*
 * Answers the page's path commands. Each handler reads its arguments from the request, hands the
 * text to a rule in path and turns the outcome into JSON; an argument that can't be read ends the
 * handler with that failure before any rule runs. Most of the work depends on the text alone, but
 * resolve also needs the process's current directory, and resolve_directory needs the
 * application's identity and environment. The table at the end ties command names to handlers, and
 * the plugin passes it to CommandGroup, which does the lookup.
 */
#include "commands/path/group.hpp"

#include <fmt/format.h>

#include <array>
#include <filesystem>

#include "app/environment.hpp"
#include "bridge/args.hpp"
#include "commands/path/dirs.hpp"
#include "commands/path/rules.hpp"
#include "commands/shared/command_group.hpp"
#include "core/error.hpp"
#include "js/bridge_scripts.hpp"

// Lets Args read a BaseDirectory like a built-in argument type. It has to stand before
// resolve_directory, since a specialization must be declared before the first use that would
// instantiate the template.
template <>
struct ostrel::bridge::ArgReader<ostrel::commands::path::BaseDirectory> {
  static Result<commands::path::BaseDirectory> read(const nlohmann::json& value) {
    return commands::path::base_directory_from_json(value);
  }
};

namespace ostrel::commands {
namespace {

using bridge::Args;
using nlohmann::json;

// Taken by value so that either the text or the error can be moved out instead of copied.
Result<json> as_json(Result<std::string> text) {
  if (!text) return std::unexpected(std::move(text.error()));
  return json(std::move(*text));
}

// Commands that map one `path` argument to a result.
template <class F>
Result<json> with_path(const app::InvokeRequest& request, F rule) {
  auto text = OSTREL_TRY(Args(request).required<std::string>("path"));
  return rule(text);
}

Result<json> resolve_directory(const app::AppHandle& app, const app::InvokeRequest& request) {
  Args args(request);
  auto directory = OSTREL_TRY(args.required<path::BaseDirectory>("directory"));
  auto tail = OSTREL_TRY(args.optional<std::string>("path"));
  // Looked up on the first call and kept for the life of the process.
  static const std::filesystem::path k_executable_dir = path::running_executable_dir();
  const auto& context = app.context();
  // APPDIR comes from the launch record of start-up when there is one.
  const auto record = app.state().get<app::LaunchRecord>();
  // A launch record's appdir is used as it stands; the APPDIR variable is read only when there is
  // no record.
  const path::DirectoryContext dirs{xdg::EnvironmentLookup::system(), context.config.identifier,
                                    context.package_info.name, k_executable_dir,
                                    record ? record->appdir : xdg::getenv_lookup("APPDIR")};
  return as_json(path::resolve_directory(directory, tail, dirs));
}

Result<json> resolve(const app::AppHandle&, const app::InvokeRequest& request) {
  auto pieces = OSTREL_TRY(Args(request).required<std::vector<std::string>>("paths"));
  std::error_code ec;
  // With an error_code a failed lookup comes back as a value instead of an exception. The
  // directory is read even if an absolute piece will replace it, so this failure ends the command
  // for any list of pieces.
  const auto cwd = std::filesystem::current_path(ec);
  if (ec) return fail(fmt::format(fmt::runtime(path::k_no_current_dir), ec.message()));
  return json(path::resolve(cwd.string(), pieces));
}

Result<json> join(const app::AppHandle&, const app::InvokeRequest& request) {
  auto pieces = OSTREL_TRY(Args(request).required<std::vector<std::string>>("paths"));
  return json(path::join(pieces));
}

Result<json> normalize(const app::AppHandle&, const app::InvokeRequest& request) {
  return with_path(request, [](const std::string& p) -> Result<json> { return json(path::normalize(p)); });
}

Result<json> dirname(const app::AppHandle&, const app::InvokeRequest& request) {
  return with_path(request, [](const std::string& p) { return as_json(path::dirname(p)); });
}

Result<json> extname(const app::AppHandle&, const app::InvokeRequest& request) {
  return with_path(request, [](const std::string& p) { return as_json(path::extname(p)); });
}

Result<json> basename(const app::AppHandle&, const app::InvokeRequest& request) {
  Args args(request);
  auto text = OSTREL_TRY(args.required<std::string>("path"));
  auto ext = OSTREL_TRY(args.optional<std::string>("ext"));
  // The pointer refers to the local ext and is valid for this call only; null means that no suffix
  // is to be removed.
  return as_json(path::basename(text, ext ? &*ext : nullptr));
}

Result<json> is_absolute(const app::AppHandle&, const app::InvokeRequest& request) {
  return with_path(request, [](const std::string& p) -> Result<json> { return json(path::is_absolute(p)); });
}

// CommandGroup keeps a span over this table, not a copy, so it must have static storage. Each
// entry's RunsOn is checked against its handler's type while compiling.
constexpr auto k_commands = std::to_array<GroupCommand>({
    {"resolve_directory", resolve_directory, RunsOn::MainThread},
    {"resolve", resolve, RunsOn::MainThread},
    {"normalize", normalize, RunsOn::MainThread},
    {"join", join, RunsOn::MainThread},
    {"dirname", dirname, RunsOn::MainThread},
    {"extname", extname, RunsOn::MainThread},
    {"basename", basename, RunsOn::MainThread},
    {"is_absolute", is_absolute, RunsOn::MainThread},
});

}  // namespace

std::shared_ptr<app::Plugin> make_path_plugin() {
  auto script = js::path_group_script();
  return std::make_shared<CommandGroup>("path", k_commands,
                                        std::vector{app::PageScript{std::move(script.source), script.all_frames}});
}

}  // namespace ostrel::commands
