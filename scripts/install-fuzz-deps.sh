#!/usr/bin/env bash
# What `make fuzz` needs beyond the ordinary build: clang++ with libFuzzer and
# the sanitizer runtimes (Debian ships them apart from the compiler, in
# libclang-rt-dev). Installed only when a probe program cannot be built.
set -euo pipefail
packages=(clang libclang-rt-dev)

probe_dir="$(mktemp -d)"
trap 'rm -rf "$probe_dir"' EXIT
probe() {
  printf '%s\n' '#include <cstddef>' '#include <cstdint>' \
    'extern "C" int LLVMFuzzerTestOneInput(const uint8_t*, size_t) { return 0; }' >"$probe_dir/probe.cpp"
  clang++ -fsanitize=fuzzer,address,undefined "$probe_dir/probe.cpp" -o "$probe_dir/probe" 2>/dev/null
}

probe && exit 0
echo "Installing: ${packages[*]}"
sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
"${sudo_cmd[@]}" apt-get -o DPkg::Lock::Timeout=600 update -qq
DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get -o DPkg::Lock::Timeout=600 install -y -qq \
  --no-install-recommends "${packages[@]}"
probe || { echo "clang++ still cannot build a libFuzzer program" >&2; exit 1; }
