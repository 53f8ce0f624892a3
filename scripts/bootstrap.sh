#!/usr/bin/env bash
# Installs every Debian package that building, testing, benchmarking and the
# demo need. Safe to run again; needs root (or sudo) and Debian 12.
#
#   scripts/bootstrap.sh             install what is missing
#   scripts/bootstrap.sh --commands  print the command table below, one
#                                    "command package" a line
#
# scripts/check-tools reads the command table: it fails when a script, test or
# benchmark of the tree runs a command the table does not name, and (with
# --installed, the first check of scripts/test.sh) when a command of the table
# is missing or comes from another package than the one named.
set -euo pipefail

# Libraries, headers and Python modules: what the build links and includes and
# the tests import.
packages=(
  # toolchain (the compilers are found through CMake)
  build-essential cmake ninja-build pkg-config git ccache
  # the fuzz targets (tests/fuzz): clang 16 compiles libstdc++ 12's
  # std::expected, clang 14 cannot; llvm-16 has the symbolizer that names the
  # frames of a crash report
  clang-16 libclang-rt-16-dev llvm-16 zlib1g-dev
  # libraries
  libgtk-3-dev libwebkit2gtk-4.1-dev libsoup-3.0-dev libcurl4-openssl-dev
  libsodium-dev libarchive-dev nlohmann-json3-dev libfmt-dev
  libgtest-dev libgmock-dev googletest libx11-dev libxi-dev
  # Python modules of the end-to-end tests, benchmarks and the demo
  python3 python3-selenium python3-pytest python3-pytest-timeout python3-xlib python3-pyinotify
  # the AppImage: its runtime's static libraries (squashfuse with the
  # decompressors it was built with, libfuse3), and libappimage as an
  # independent reader for the tests
  libsquashfuse-dev libfuse3-dev libzstd-dev liblzma-dev liblz4-dev liblzo2-dev libappimage-dev
  # run by the programs under test rather than by the tests themselves
  xauth dbus-x11 librsvg2-bin procps e2fsprogs file
  # the web process's sandbox (WebKitGTK runs bubblewrap and xdg-dbus-proxy)
  bubblewrap xdg-dbus-proxy
  # the session's accessibility bus, which every desktop has (GTK recommends
  # it): without it the sandboxed web process warns on standard error that it
  # cannot reach the bus, and the end-to-end tests want that empty
  at-spi2-core
  # what the AppImage carries beyond the libraries the program links
  # (tools/appimage/carry-libraries): GIO's TLS, proxy and dconf modules, the
  # SVG loader, the desktop's proxy schemas, the tools that write the module
  # caches and compile the schemas
  glib-networking dconf-gsettings-backend librsvg2-common gsettings-desktop-schemas libglib2.0-bin
)

# Every command that a script, test, benchmark or build step of the tree
# runs, and the package that installs it. "-" marks a command the bootstrap
# cannot install, with the reason beside it.
commands=(
  # the base system and the toolchain
  "apt-get apt" "apt-cache apt" "dpkg dpkg" "dpkg-query dpkg" "dpkg-deb dpkg"
  "bash bash" "sh dash" "env coreutils" "cat coreutils" "cp coreutils" "rm coreutils" "mkdir coreutils"
  "mktemp coreutils" "chmod coreutils" "tee coreutils" "nice coreutils" "awk mawk" "basename coreutils" "dirname coreutils" "readlink coreutils"
  "head coreutils" "cut coreutils" "tr coreutils" "wc coreutils" "sort coreutils" "stat coreutils"
  "sleep coreutils" "nproc coreutils" "id coreutils" "timeout coreutils" "base64 coreutils"
  "sha256sum coreutils" "mkfifo coreutils" "dd coreutils" "cmp diffutils" "grep grep" "sed sed"
  "tar tar" "xargs findutils" "setsid util-linux" "unshare util-linux" "taskset util-linux"
  "git git" "cmake cmake" "ctest cmake" "cpack cmake" "ninja ninja-build" "pkg-config pkgconf"
  "c++ g++" "cc gcc" "ccache ccache" "python3 python3-minimal"
  "readelf binutils" "objcopy binutils"
  # the linker CI links with (scripts/test.sh)
  "mold mold"
  # formatting and static checks (scripts/format.sh, scripts/tidy.sh): the 16 series
  "clang-format-16 clang-format-16" "clang-tidy-16 clang-tidy-16"
  # the fuzz targets (tests/fuzz)
  "clang-16 clang-16" "clang++-16 clang-16" "llvm-symbolizer-16 llvm-16"
  # end-to-end tests, benchmarks and the demo
  "Xvfb xvfb" "WebKitWebDriver webkit2gtk-driver" "openbox openbox" "xdotool xdotool" "wmctrl wmctrl"
  "xwininfo x11-utils" "import imagemagick-6.q16" "convert imagemagick-6.q16"
  "dbus-daemon dbus-daemon" "dbus-run-session dbus-daemon" "minisign minisign" "openssl openssl"
  "curl curl" "mount mount"
  # page-level script tests and the page module's (api/)
  "node nodejs"
  # npm: Debian's nodejs comes without it, another node may bring its own;
  # the line after this table installs package npm where it is missing
  "npm -"
  # the end-to-end tests as a normal user, under Wayland, in the web process's sandbox
  "useradd passwd" "chown coreutils" "setpriv util-linux" "sway sway" "swaymsg sway" "grim grim"
  "bwrap bubblewrap" "xdg-dbus-proxy xdg-dbus-proxy"
  # the AppImage: what it carries (tools/appimage/carry-libraries), its checks,
  # and its tests in fresh Debian roots
  "patchelf patchelf" "ldconfig libc-bin" "gio-querymodules libglib2.0-bin"
  "glib-compile-schemas libglib2.0-bin" "nm binutils" "objdump binutils" "mmdebstrap mmdebstrap"
  "chroot coreutils"
  # packaging checks: validators, the package tools, the AppImage's image tools
  "desktop-file-validate desktop-file-utils" "appstreamcli appstream" "rpm rpm" "rpmbuild rpm"
  "rpm2archive rpm2cpio" "mksquashfs squashfs-tools" "unsquashfs squashfs-tools"
  "squashfuse squashfuse" "fusermount3 fuse3"
  # scripts/bootstrap.sh itself, for a user who is not root: the machine's own
  "sudo -"
)

# npm installs the TypeScript compiler that checks the page module (api/),
# from its lock file. A node that brings its own npm needs no second one.
command -v npm >/dev/null || packages+=(npm)

if [ "${1:-}" = "--commands" ]; then
  printf '%s\n' "${commands[@]}"
  exit 0
fi

for entry in "${commands[@]}"; do
  package=${entry#* }
  if [ "$package" != - ]; then packages+=("$package"); fi
done
mapfile -t packages < <(printf '%s\n' "${packages[@]}" | sort -u)

as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "bootstrap: all packages present"
  exit 0
fi

echo "bootstrap: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
as_root apt-get update
as_root apt-get install -y --no-install-recommends "${missing[@]}"
