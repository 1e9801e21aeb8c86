# Sourced by tools/sanitize_test.sh and tools/fuzz.sh, from the repository root, with the name of a
# sanitizer build's presets (default "sanitize"): the build (cmake/Sanitizers.cmake) in its folder,
# the sanitizers' run-time options and the tests it runs, which that test preset of
# CMakePresets.json holds, so that `ctest --preset NAME` runs with the same ones.
# shellcheck shell=bash
sanitizer_preset=${1:-sanitize}

# Configures and builds it; quick when it is up to date.
build_sanitizer_build() {
    cmake --preset "$sanitizer_preset"
    cmake --build --preset "$sanitizer_preset"
}

# The options of the "sanitize" preset: every report ends the process with its stack, leaks
# included. Allocations are traced with the slow unwinder, since Qt is built without frame
# pointers and the leak suppressions match frames deep inside it. The signal handlers stay as they
# are by default: the sanitizers catch faults, but a program may put its own handler over theirs
# (handle_segv, handle_sigbus, handle_sigfpe at 1, not 2), as the crash-dump writer does, and
# abort() is left to the program (handle_abort=0). Leaks inside the uninstrumented system libraries
# are suppressed, each with its reason in tools/lsan_suppressions.txt. The "thread-sanitize"
# preset ends the process at the first report, with the stacks of both accesses; it leaves out
# what the uninstrumented libraries do themselves (ignore_noninstrumented_modules): Qt and GLib
# hand objects between threads under locks of their own (futexes) that it cannot see, and would
# be reported at every queued signal, while every access of our code is still checked.
# Sets sanitizer_build (the build folder) and sanitizer_tests (the preset's test filter, a
# regular expression for ctest -R; empty for all) and exports the options.
eval "$(python3 - "$sanitizer_preset" <<'PYTHON'
import json, os, shlex, sys
presets = json.load(open("CMakePresets.json"))
name = sys.argv[1]
configure = next(p for p in presets["configurePresets"] if p["name"] == name)
test = next(p for p in presets["testPresets"] if p["name"] == name)
source = os.getcwd()
print(f"sanitizer_build={shlex.quote(os.path.relpath(configure['binaryDir'].replace('${sourceDir}', source)))}")
print(f"sanitizer_tests={shlex.quote(test.get('filter', {}).get('include', {}).get('name', ''))}")
for variable, value in test["environment"].items():
    print(f"export {variable}={shlex.quote(value.replace('${sourceDir}', source))}")
PYTHON
)"
