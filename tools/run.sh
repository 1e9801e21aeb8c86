#!/usr/bin/env bash
# The run command: installs the dependencies, builds, makes a sample client package with Info-ZIP
# zip and unpacks it with the installer's own unpacker, twice: the second run is an update over
# the first, with the sample client running, so its executable is moved aside.
set -euo pipefail
cd "$(dirname "$0")/.."

tools/install_dependencies.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build --target unpack_package test_file_holder

demo=build/demo
rm -rf "$demo"
mkdir -p "$demo"
python3 tests/fixtures/make_archive.py tree-zip "$demo/package.zip"
echo "== first installation"
build/tools/unpack_package "$demo/package.zip" "$demo/Quenvik"

echo "== update while the client runs"
# A stand-in client: the test helper that runs until its marker file is deleted.
install -m 755 build/tests/test_file_holder "$demo/Quenvik/QuenvikClient.exe"
"$demo/Quenvik/QuenvikClient.exe" run "$demo/Quenvik/QuenvikClient.exe" "$demo/running" &
for _ in $(seq 200); do [ -e "$demo/running" ] && break; sleep 0.05; done
build/tools/unpack_package "$demo/package.zip" "$demo/Quenvik"
rm -f "$demo/running"
wait

echo "== installed files"
find "$demo/Quenvik" -printf '%M %8s %p\n' | sort -k3
