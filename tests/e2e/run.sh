#!/usr/bin/env bash
# Builds the end-to-end variant of ostrel-desktop in build/e2e and runs the
# end-to-end tests against it. The variant is an optimised build (-O2, as a
# release is) of the program and the benchmarks, so it is also the optimised
# build of scripts/test.sh, whose warnings need the optimiser. The variant loads its page from a loopback
# server and checks for updates at a loopback HTTPS endpoint; its release key
# pair and TLS certificates are made here, in the build directory, never
# committed. tests/e2e/support/settings.py reads the paths from
# build/e2e/e2e-settings.json. The tests run test-harness/ostrel-desktop, the
# program that also hands its invoke key to the harness
# (OSTREL_TEST_EXPOSE_INVOKE_KEY); the installed program of the same build
# does not. The tests run as a normal user (tests/e2e/as-user.sh); the test
# keys are made readable for that. OSTREL_E2E_TESTS names what pytest
# collects (all of tests/e2e by default). Extra arguments go to pytest.
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$PWD
build=$root/build/e2e
# Fixed loopback ports, compiled into the e2e build; override them to run a
# second suite beside another one on the same machine.
page_port=${OSTREL_E2E_PAGE_PORT:-47801}
release_port=${OSTREL_E2E_RELEASE_PORT:-47802}
identifier=com.ostrelapp.client
# The version the e2e build reports; tests/packaging/appimage builds the next
# one from the same tree to update to.
version=1.27.1
release_endpoint=https://127.0.0.1:$release_port/latest.json

mkdir -p "$build/release-key" "$build/tls"

# Release-signing key pair without a password, as the test's release server
# signs artifacts on the fly.
key=$build/release-key
if [ ! -s "$key/minisign.pub" ] || [ ! -s "$key/minisign.key" ]; then
  rm -f "$key/minisign.pub" "$key/minisign.key"
  minisign -G -W -p "$key/minisign.pub" -s "$key/minisign.key" >/dev/null
fi
chmod a+r "$key/minisign.key"

# A certificate authority and a server certificate for 127.0.0.1.
tls=$build/tls
if [ ! -s "$tls/server.pem" ]; then
  openssl req -x509 -newkey rsa:2048 -nodes -days 3650 -subj "/CN=Ostrel e2e test authority" \
    -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign" \
    -keyout "$tls/ca.key" -out "$tls/ca.pem" 2>/dev/null
  openssl req -newkey rsa:2048 -nodes -subj "/CN=127.0.0.1" \
    -keyout "$tls/server.key" -out "$tls/server.csr" 2>/dev/null
  printf 'subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n' \
    >"$tls/server.ext"
  openssl x509 -req -days 3650 -in "$tls/server.csr" -CA "$tls/ca.pem" -CAkey "$tls/ca.key" \
    -CAcreateserial -extfile "$tls/server.ext" -out "$tls/server.pem" 2>/dev/null
fi
chmod a+r "$tls/server.key"

# An optimised build (-O2, as a release is) with line tables, which are all
# the debug information a crash report of a test needs.
settings=(
  -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
  "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG" "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG"
  -DOSTREL_BUILD_TESTS=OFF -DOSTREL_BUILD_BENCH=ON -DOSTREL_LINKER="${OSTREL_LINKER:-}"
  -DOSTREL_VERSION="$version"
  -DOSTREL_IDENTIFIER="$identifier"
  -DOSTREL_FRONTEND_URL="http://127.0.0.1:$page_port/"
  -DOSTREL_UPDATER_ENDPOINT="$release_endpoint"
  -DOSTREL_UPDATER_PUBKEY="$(base64 -w0 "$key/minisign.pub")"
  -DOSTREL_TEST_EXPOSE_INVOKE_KEY=ON -DOSTREL_WERROR="${OSTREL_WERROR:-OFF}"
)
cmake -S "$root" -B "$build" "${settings[@]}" -DOSTREL_DEVELOPMENT=OFF >/dev/null
cmake --build "$build" -j "${OSTREL_JOBS:-$(nproc)}"
# The development build of the same program, the page server standing for
# the development server. Only its harness program is built; with the
# compiler cache, only the files that read the development switch are
# compiled again.
dev_build=$root/build/e2e-dev
cmake -S "$root" -B "$dev_build" "${settings[@]}" \
  -DOSTREL_DEVELOPMENT=ON -DOSTREL_DEVELOPMENT_URL="http://127.0.0.1:$page_port/" >/dev/null
cmake --build "$dev_build" -j "${OSTREL_JOBS:-$(nproc)}" --target ostrel-desktop-harness
for program in "$build/ostrel-desktop" "$build/test-harness/ostrel-desktop" "$dev_build/test-harness/ostrel-desktop"; do
  if [ ! -x "$program" ]; then
    echo "e2e: $program was not built" >&2
    exit 1
  fi
done

E2E_BUILD=$build E2E_DEV_BUILD=$dev_build E2E_PAGE_PORT=$page_port E2E_RELEASE_PORT=$release_port \
E2E_IDENTIFIER=$identifier E2E_VERSION=$version E2E_RELEASE_ENDPOINT=$release_endpoint \
/usr/bin/python3 - <<'PY'
import json, os
build = os.environ["E2E_BUILD"]
settings = {
    "build": build,
    "binary": f"{build}/test-harness/ostrel-desktop",
    "development_binary": f"{os.environ['E2E_DEV_BUILD']}/test-harness/ostrel-desktop",
    "args": [],
    "browser_name": "ostrel-desktop",
    "browser_version": os.environ["E2E_VERSION"],
    "identifier": os.environ["E2E_IDENTIFIER"],
    "page_url": f"http://127.0.0.1:{os.environ['E2E_PAGE_PORT']}/",
    "page_port": int(os.environ["E2E_PAGE_PORT"]),
    "release": {
        "endpoint": os.environ["E2E_RELEASE_ENDPOINT"],
        "port": int(os.environ["E2E_RELEASE_PORT"]),
        "public_key": f"{build}/release-key/minisign.pub",
        "secret_key": f"{build}/release-key/minisign.key",
        "ca_cert": f"{build}/tls/ca.pem",
        "server_cert": f"{build}/tls/server.pem",
        "server_key": f"{build}/tls/server.key",
    },
}
with open(f"{build}/e2e-settings.json", "w") as f:
    json.dump(settings, f, indent=2)
PY

set +e
# shellcheck disable=SC2086  # OSTREL_E2E_TESTS is a list of paths
OSTREL_E2E_SETTINGS=$build/e2e-settings.json tests/e2e/as-user.sh \
  /usr/bin/python3 -m pytest --durations=10 ${OSTREL_E2E_TESTS:-tests/e2e} "$@"
status=$?
set -e
if [ "$status" -eq 5 ]; then
  echo "e2e: pytest collected no tests" >&2
fi
exit "$status"
