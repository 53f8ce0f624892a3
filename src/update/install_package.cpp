// Debian and RPM install: the package is written to a private directory and
// handed to the package tool through pkexec, else through sudo with the
// password from a zenity or kdialog dialog, else through plain sudo.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

#include "update/install_detail.hpp"
#include "update/install_locks.hpp"
#include "update/install_process.hpp"

namespace ostrel::update::detail {
namespace {

constexpr const char* k_package_prefix = "shell_rpm_update";
constexpr const char* k_package_name = "package.rpm";
constexpr const char* k_password_text = "Enter your password to install the update:";

// The first place where the directory can be made and the whole package
// written into it; a place that fails is cleaned up and the next one tried.
std::unique_ptr<ScopedDirectory> write_package(const std::filesystem::path& install_path,
                                               std::span<const std::uint8_t> artifact,
                                               const InstallEnvironment& environment) {
  for (const auto& place : temp_places(environment, install_path)) {
    auto dir = make_random_dir(place, k_package_prefix);
    if (!dir) continue;
    auto owned = std::make_unique<ScopedDirectory>(std::move(*dir));
    const auto file_path = owned->path() / k_package_name;
    if (step_fails(environment, InstallStep::WritePackage, file_path)) continue;
    auto file = create_exclusive(file_path);
    if (!file) continue;
    if (write_all(file->get(), artifact) != 0 || file->close() != 0) continue;
    return owned;
  }
  return nullptr;
}

std::optional<std::string> lookup_path(const InstallEnvironment& environment) {
  return environment.variables.lookup ? environment.variables.lookup("PATH") : std::nullopt;
}

// Runs a dialog and takes its standard output as the password when it
// exits with status 0.
bool ask_with(const char* dialog, const std::vector<std::string>& args, const std::optional<std::string>& path_value,
              SecretBytes& password) {
  auto program = find_program(dialog, path_value);
  if (!program) return false;
  SecretBytes output;
  auto ran = run_capturing(*program, args, output);
  if (!ran || !*ran) return false;
  SecretBytes decoded = decode_utf8_lossy(output.view());
  output.wipe();
  password.wipe();
  password.append(trim_unicode_space(decoded.view()));
  return true;
}

bool ask_password(const std::optional<std::string>& path_value, SecretBytes& password) {
  return ask_with("zenity", {"--password", "--title=Authentication Required", std::string("--text=") + k_password_text},
                  path_value, password) ||
         ask_with("kdialog", {"--password", k_password_text}, path_value, password);
}

}  // namespace

UpdateResult<void> install_package(const std::filesystem::path& install_path,
                                   const std::optional<FileIdentity>& started_from,
                                   std::span<const std::uint8_t> artifact, const char* tool, const char* option,
                                   const InstallEnvironment& environment) {
  // A package tool handed an older package installs it over a newer one.
  auto guard = InstallGuard::take(install_path, started_from, environment);
  // No place that can hold the lock file can hold the package either.
  if (!guard && guard.error().kind == Failure::FileSystem) return update_fail(Failure::NoTempDir, text::k_no_temp_dir);
  if (!guard) return std::unexpected(guard.error());
  auto package_dir = write_package(install_path, artifact, environment);
  if (!package_dir) return update_fail(Failure::NoTempDir, text::k_no_temp_dir);
  const std::string package_path = package_dir->path() / k_package_name;
  const std::vector<std::string> command{tool, option, package_path};
  const auto path_value = lookup_path(environment);

  if (auto pkexec = find_program("pkexec", path_value)) {
    auto ran = run_inheriting(*pkexec, command);
    if (ran && *ran) return {};
  }

  {
    SecretBytes password;
    if (ask_password(path_value, password)) {
      auto sudo = find_program("sudo", path_value);
      if (!sudo) return os_failure(ENOENT);
      auto ran = run_with_secret_input(*sudo, {"-S", tool, option, package_path}, password.view());
      password.wipe();
      if (!ran) return os_failure(ran.error());
      if (*ran) return {};
    }
  }

  auto sudo = find_program("sudo", path_value);
  if (!sudo) return os_failure(ENOENT);
  auto ran = run_inheriting(*sudo, command);
  if (!ran) return os_failure(ran.error());
  if (!*ran) return update_fail(Failure::PackageFailed, text::k_package_failed);
  return {};
}

}  // namespace ostrel::update::detail
