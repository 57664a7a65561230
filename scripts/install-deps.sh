#!/usr/bin/env bash
# Installs the Debian packages Corvidane builds and tests with, when missing.
set -euo pipefail
packages=(g++ make cmake pkg-config qt6-base-dev qt6-qpa-plugins libcurl4-openssl-dev libssl-dev
          libjpeg62-turbo-dev libgif-dev libgtest-dev libqt6svg6)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
echo "Installing: ${missing[*]}"
sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
"${sudo_cmd[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
