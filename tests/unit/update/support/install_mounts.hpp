#pragma once
// Mounts for the Install tests: the test process moves into a private mount
// namespace of its own (needs root), so that its tmpfs and bind mounts are
// invisible to the machine and vanish when the process ends.
#include <linux/capability.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <ranges>
#include <string>
#include <vector>

namespace ostrel::update::testing {

// Empty when the namespace is in place, else why it is not.
inline const std::string& private_mount_namespace() {
  static const std::string k_problem = [] {
    if (::unshare(CLONE_NEWNS) != 0) return std::string("unshare(CLONE_NEWNS): ") + std::strerror(errno);
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
      return std::string("making / private: ") + std::strerror(errno);
    return std::string();
  }();
  return k_problem;
}

inline bool mount_tmpfs(const std::filesystem::path& dir, const char* size) {
  std::filesystem::create_directories(dir);
  std::string options = std::string("size=") + size + ",mode=0755";
  return ::mount("tmpfs", dir.c_str(), "tmpfs", 0, options.c_str()) == 0;
}

// Unmounts in the destructor, newest first, so that the sandbox can be removed.
class Mounts {
 public:
  Mounts() = default;
  Mounts(const Mounts&) = delete;
  Mounts& operator=(const Mounts&) = delete;
  ~Mounts() {
    for (const auto& target : std::views::reverse(m_targets)) ::umount2(target.c_str(), MNT_DETACH);
  }
  bool tmpfs(const std::filesystem::path& dir, const char* size) { return track(dir, mount_tmpfs(dir, size)); }
  bool bind(const std::filesystem::path& source, const std::filesystem::path& target, bool read_only = false) {
    if (!track(target, ::mount(source.c_str(), target.c_str(), nullptr, MS_BIND, nullptr) == 0)) return false;
    return !read_only || ::mount(nullptr, target.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) == 0;
  }

 private:
  bool track(const std::filesystem::path& target, bool mounted) {
    if (mounted) m_targets.push_back(target);
    return mounted;
  }
  std::vector<std::filesystem::path> m_targets;
};

// Lowers capabilities of the calling thread from its effective set until
// destroyed; they stay permitted, so the destructor can raise them again.
class LoweredCapabilities {
 public:
  explicit LoweredCapabilities(std::initializer_list<int> capabilities) {
    m_ok = ::syscall(SYS_capget, &m_header, m_saved.data()) == 0;
    if (!m_ok) return;
    std::array<__user_cap_data_struct, 2> lowered = m_saved;
    for (int capability : capabilities)
      lowered[static_cast<std::size_t>(capability / 32)].effective &= ~(1u << (capability % 32));
    m_ok = ::syscall(SYS_capset, &m_header, lowered.data()) == 0;
  }
  LoweredCapabilities(const LoweredCapabilities&) = delete;
  LoweredCapabilities& operator=(const LoweredCapabilities&) = delete;
  ~LoweredCapabilities() {
    if (m_ok) ::syscall(SYS_capset, &m_header, m_saved.data());
  }
  [[nodiscard]] explicit operator bool() const { return m_ok; }

 private:
  __user_cap_header_struct m_header{_LINUX_CAPABILITY_VERSION_3, 0};
  std::array<__user_cap_data_struct, 2> m_saved{};
  bool m_ok = false;
};

}  // namespace ostrel::update::testing
