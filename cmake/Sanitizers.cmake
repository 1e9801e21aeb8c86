# The sanitizer builds (made by tools/sanitize_test.sh and tools/fuzz.sh), Qt, zlib, OpenSSL and
# GoogleTest coming from Debian uninstrumented; the run-time options are in CMakePresets.json's
# test presets, read by tools/sanitizer_settings.sh:
# - build-sanitize/: clang with AddressSanitizer (leaks included) and UndefinedBehaviorSanitizer on
#   every target of ours, each report ending the process; the fuzz targets of fuzz/ are built
#   beside the tests.
# - build-tsan/: clang with ThreadSanitizer, for the suites whose code runs threads of its own (the
#   ZIP layer's prefetch and closing threads, the install worker).
option(QUENVIK_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer, and the fuzz targets (needs clang)" OFF)

if(QUENVIK_SANITIZE)
    if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang" OR CMAKE_CROSSCOMPILING)
        message(FATAL_ERROR "QUENVIK_SANITIZE is for a native clang build: -DCMAKE_CXX_COMPILER=clang++")
    endif()
    # -O1 as the sanitizers' documentation advises: readable stacks, yet fuzzing runs at speed.
    add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer -O1)
    add_link_options(-fsanitize=address,undefined)
endif()

option(QUENVIK_THREAD_SANITIZE "Build with ThreadSanitizer (needs clang)" OFF)

if(QUENVIK_THREAD_SANITIZE)
    if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang" OR CMAKE_CROSSCOMPILING OR QUENVIK_SANITIZE)
        message(FATAL_ERROR "QUENVIK_THREAD_SANITIZE is for a native clang build without QUENVIK_SANITIZE")
    endif()
    add_compile_options(-fsanitize=thread -fno-omit-frame-pointer -O1)
    add_link_options(-fsanitize=thread)
endif()
