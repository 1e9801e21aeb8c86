#!/usr/bin/env bash
# The test command: installs the dependencies, builds everything and runs every test with ctest.
set -euo pipefail
cd "$(dirname "$0")/.."

tools/install_dependencies.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build
ctest --test-dir build --output-on-failure -j "$(nproc)"
