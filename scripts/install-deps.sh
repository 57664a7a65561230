#!/usr/bin/env bash
# Installs the Debian packages Corvidane builds and tests with, when missing,
# and the end-to-end test's npm packages from their lock file.
#   --package         also what `make package` needs (CPack's DEB generator reads
#                     the linked libraries with dpkg-shlibdeps and file)
#   --package-checks  also what the package's checks need (tests/package/)
#   --fuzz            also what `make fuzz` needs: clang++ with libFuzzer and the
#                     sanitizer runtimes (Debian ships them apart, in libclang-rt-dev)
set -euo pipefail
packages=(g++ make cmake pkg-config qt6-base-dev qt6-qpa-plugins libcurl4-openssl-dev libssl-dev zlib1g-dev
          libjpeg62-turbo-dev libgif-dev libpng-dev libwebp-dev libavif-dev qt6-image-formats-plugins libglib2.0-dev
          libxcb-xkb-dev gsettings-desktop-schemas dbus-daemon
          libgtest-dev libqt6svg6 nlohmann-json3-dev chromium firefox-esr xdg-utils)
packaging=(dpkg-dev file)
fuzzing=(clang libclang-rt-dev)
package_checks=(lintian desktop-file-utils appstream xdg-user-dirs python3 xvfb xauth xdotool
                weston qt6-wayland)
case "${1:-}" in
  "") ;;
  --package) packages+=("${packaging[@]}") ;;
  --package-checks) packages+=("${packaging[@]}" "${package_checks[@]}") ;;
  --fuzz) packages+=("${fuzzing[@]}") ;;
  *) echo "usage: $0 [--package | --package-checks | --fuzz]" >&2; exit 2 ;;
esac
# The machine's Node.js is used when there is one; Debian's otherwise.
command -v npm >/dev/null || packages+=(nodejs npm)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  # Another install may hold the package lock for a while: wait for it instead of failing.
  "${sudo_cmd[@]}" apt-get -o DPkg::Lock::Timeout=600 update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get -o DPkg::Lock::Timeout=600 install -y -qq \
    --no-install-recommends "${missing[@]}"
fi

# playwright-core drives Debian's Chromium; it never downloads a browser of its own.
e2e="$(dirname "$0")/../tests/e2e"
if [ ! -f "$e2e/node_modules/.package-lock.json" ] || ! cmp -s "$e2e/package-lock.json" "$e2e/node_modules/.lock-installed"; then
  (cd "$e2e" && PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1 npm ci --no-audit --no-fund --loglevel=error &&
     cp package-lock.json node_modules/.lock-installed)
fi
