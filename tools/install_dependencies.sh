#!/usr/bin/env bash
# Installs what building (natively, for Windows and with the sanitizers), testing, fuzzing and
# benchmarking need on Debian 12; does nothing when all is there.
# shellcheck source-path=SCRIPTDIR source=strict_mode.sh
source "$(dirname "$0")/strict_mode.sh"

packages=(
    cmake ninja-build g++ pkg-config dpkg-dev
    qtbase5-dev zlib1g-dev libisal-dev libgtest-dev
    git python3 zip unzip p7zip-full libarchive-tools
    hyperfine time
    g++-mingw-w64-x86-64-posix libz-mingw-w64-dev nasm googletest wine wine64
    libssl-dev openssl osslsigncode lldb python3-lldb-14 strace
    clang libclang-rt-14-dev llvm
    fonts-wqy-microhei
    nginx squid curl xvfb xdotool xauth
)

missing=()
for package in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing+=("$package")
done
[ ${#missing[@]} -eq 0 ] && exit 0

run_as_root() { if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi; }
export DEBIAN_FRONTEND=noninteractive
run_as_root apt-get update -q
run_as_root apt-get install -y -q --no-install-recommends "${missing[@]}"
