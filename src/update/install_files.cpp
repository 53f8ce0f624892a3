/*
 * Holds the file system steps an install is built from: listing candidate places, making a private
 * directory in one, creating a file there and writing the bytes. The low-level steps hand back
 * errno values, which os_failure can turn into an update error. A caller tries the places from
 * temp_places in order, and ScopedDirectory removes its directory with all contents when it is
 * destroyed.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "core/random.hpp"
#include "update/install_detail.hpp"

namespace ostrel::update::detail {

std::unexpected<UpdateError> os_failure(int err) {
  return update_fail(Failure::FileSystem, std::system_category().message(err));
}

bool step_fails(const InstallEnvironment& environment, InstallStep step, const std::filesystem::path& subject) {
  return environment.step_hook && environment.step_hook(step, subject);
}

std::vector<std::filesystem::path> temp_places(const InstallEnvironment& environment,
                                               const std::filesystem::path& install_path) {
  std::vector<std::filesystem::path> places;
  const auto& variables = environment.variables;
  auto tmpdir = variables.lookup ? variables.lookup("TMPDIR") : std::nullopt;
  // An empty TMPDIR counts as unset, so both give /tmp.
  places.emplace_back(tmpdir && !tmpdir->empty() ? std::filesystem::path(*tmpdir) : "/tmp");
  if (auto cache = xdg::cache_dir(variables)) places.push_back(std::move(*cache));
  auto parent = install_path.parent_path();
  places.push_back(parent.empty() ? std::filesystem::path(".") : std::move(parent));
  return places;
}

std::string random_dir_name(const char* prefix) { return std::string(prefix) + random_alphanumeric(6); }

std::expected<std::filesystem::path, int> make_random_dir(const std::filesystem::path& place, const char* prefix) {
  // A taken name is drawn again, a bounded number of times.
  for (int attempt = 0; attempt < 64; ++attempt) {
    auto dir = place / random_dir_name(prefix);
    if (::mkdir(dir.c_str(), 0700) == 0) return dir;
    // Only a taken name is worth another draw; a missing or unwritable place would refuse the next
    // name too.
    if (errno != EEXIST) return std::unexpected(errno);
  }
  return std::unexpected(EEXIST);
}

void UniqueFd::reset(int fd) {
  if (m_fd >= 0) ::close(m_fd);
  m_fd = fd;
}

int UniqueFd::close() {
  if (m_fd < 0) return 0;
  // The member is cleared before the call, so a close that fails is not repeated by a later
  // reset().
  int result = ::close(std::exchange(m_fd, -1));
  return result == 0 ? 0 : errno;
}

int write_all(int fd, std::span<const std::uint8_t> data) {
  while (!data.empty()) {
    ssize_t written = ::write(fd, data.data(), data.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    data = data.subspan(static_cast<std::size_t>(written));
  }
  return 0;
}

std::expected<UniqueFd, int> create_exclusive(const std::filesystem::path& path) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return std::unexpected(errno);
  return UniqueFd(fd);
}

ScopedDirectory::~ScopedDirectory() {
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::error_code ignored;
  std::filesystem::remove_all(m_path, ignored);
}

}  // namespace ostrel::update::detail
