#!/usr/bin/env bash
# The test command: installs the dependencies, builds everything natively and for Windows
# (mingw-w64, on the static Qt and ISA-L kits that the first run builds and later runs reuse), and
# runs every test with ctest: the native suite, the native suite under the sanitizers (the threaded
# code's suites under ThreadSanitizer too) and the fuzz targets, then the Windows suite under Wine.
# shellcheck source-path=SCRIPTDIR source=strict_mode.sh
source "$(dirname "$0")/strict_mode.sh"
cd "$(dirname "$0")/.."

tools/install_dependencies.sh
qt_kit=$(tools/build_windows_qt_kit.sh)
isal_kit=$(tools/build_windows_isal_kit.sh)

# The builds are the presets of CMakePresets.json.
cmake --preset native
cmake --build --preset native
ctest --preset native -j "$(nproc)"

# The native suites again under AddressSanitizer and UndefinedBehaviorSanitizer, the ZIP layer's
# and the worker's under ThreadSanitizer, then each fuzz target for a minute, two at a time.
tools/sanitize_test.sh
tools/sanitize_test.sh thread
tools/fuzz.sh 60

# One Wine prefix inside the build folder, and one wineserver kept alive for the whole run: test
# discovery and the tests start many short processes.
export WINEPREFIX="$PWD/build-mingw/wineprefix"
mkdir -p "$WINEPREFIX"
wineserver --kill 2>/dev/null || true
wineserver --persistent
trap 'wineserver --kill' EXIT
WINEDEBUG=-all wineboot --init >/dev/null 2>&1
export QUENVIK_WINDOWS_QT_KIT=$qt_kit QUENVIK_WINDOWS_ISAL_KIT=$isal_kit
cmake --preset windows-release
cmake --build --preset windows-release
ctest --preset windows -j "$(nproc)"
