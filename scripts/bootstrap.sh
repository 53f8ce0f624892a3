#!/usr/bin/env bash
# Installs every Debian package that building, testing, benchmarking and the
# demo need. Safe to run again; needs root (or sudo) and Debian 12.
set -euo pipefail

packages=(
  # toolchain
  build-essential cmake ninja-build pkg-config git clang clang-format clang-tidy ccache
  # formatting and static checks (scripts/format.sh, scripts/tidy.sh): the 16 series
  clang-format-16 clang-tidy-16
  libclang-rt-14-dev
  # fuzz targets (tests/fuzz): clang 16 compiles libstdc++ 12's std::expected, clang 14 cannot
  clang-16 libclang-rt-16-dev zlib1g-dev
  # libraries
  libgtk-3-dev libwebkit2gtk-4.1-dev libsoup-3.0-dev libcurl4-openssl-dev
  libsodium-dev libarchive-dev nlohmann-json3-dev libfmt-dev
  libgtest-dev libgmock-dev googletest libx11-dev libxi-dev
  # end-to-end tests, benchmarks and the demo
  xvfb xauth x11-utils x11-apps xdotool openbox imagemagick librsvg2-bin dbus-x11
  webkit2gtk-driver python3 python3-selenium python3-pytest python3-pytest-timeout
  python3-xlib python3-pyinotify wmctrl
  minisign openssl curl procps util-linux e2fsprogs
  # the web process's sandbox (WebKitGTK runs bubblewrap and xdg-dbus-proxy),
  # the session bus of the end-to-end tests, and their Wayland stage: a
  # headless compositor and its screenshots
  bubblewrap xdg-dbus-proxy dbus-daemon sway grim
  # page-level script tests, and the page module's tests (api/)
  nodejs
  # packaging checks
  desktop-file-utils appstream rpm dpkg-dev file
  # the AppImage: its runtime's static libraries (squashfuse with the
  # decompressors it was built with, libfuse3), mksquashfs, fusermount3, and
  # for the tests squashfuse and libappimage as independent readers
  libsquashfuse-dev libfuse3-dev libzstd-dev liblzma-dev liblz4-dev liblzo2-dev
  squashfs-tools fuse3 squashfuse libappimage-dev
  # what the AppImage carries beyond the libraries the program links
  # (tools/appimage/carry-libraries): GIO's TLS, proxy and dconf modules, the
  # SVG loader, the desktop's proxy schemas, the tools that write the module
  # caches and compile the schemas, and patchelf for the helpers' RPATH
  glib-networking dconf-gsettings-backend librsvg2-common gsettings-desktop-schemas libglib2.0-bin patchelf
  # the AppImage tests in fresh Debian roots (tests/packaging/appimage)
  mmdebstrap
)

# npm installs the TypeScript compiler that checks the page module (api/),
# from its lock file. A node that brings its own npm needs no second one.
command -v npm >/dev/null || packages+=(npm)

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
