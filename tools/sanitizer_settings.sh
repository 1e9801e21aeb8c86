# Sourced by tools/sanitize_test.sh and tools/fuzz.sh, from the repository root: the sanitizer
# build (cmake/Sanitizers.cmake; the "sanitize" presets) in build-sanitize/, and the sanitizers'
# run-time options, which the "sanitize" test preset of CMakePresets.json holds, so that
# `ctest --preset sanitize` runs with the same ones.
# shellcheck shell=bash
sanitizer_build=build-sanitize

# Configures and builds it; quick when it is up to date.
build_sanitizer_build() {
    cmake --preset sanitize
    cmake --build --preset sanitize
}

# The options: every report ends the process with its stack, leaks included. Allocations are
# traced with the slow unwinder, since Qt is built without frame pointers and the leak
# suppressions match frames deep inside it. The signal handlers stay as they are by default: the
# sanitizers catch faults, but a program may put its own handler over theirs (handle_segv,
# handle_sigbus, handle_sigfpe at 1, not 2), as the crash-dump writer does, and abort() is left to
# the program (handle_abort=0). Leaks inside the uninstrumented system libraries are suppressed,
# each with its reason in tools/lsan_suppressions.txt.
eval "$(python3 - <<'PYTHON'
import json, os, shlex
presets = json.load(open("CMakePresets.json"))
options = next(p for p in presets["testPresets"] if p["name"] == "sanitize")["environment"]
for name, value in options.items():
    print(f"export {name}={shlex.quote(value.replace('${sourceDir}', os.getcwd()))}")
PYTHON
)"
