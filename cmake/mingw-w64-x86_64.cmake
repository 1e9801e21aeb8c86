# Cross build for 64-bit Windows with Debian's mingw-w64 (posix threads). Executables are linked
# statically, so they need no runtime DLLs beside them; tests run under Wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(mingw_triple x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${mingw_triple}-gcc-posix)
set(CMAKE_CXX_COMPILER ${mingw_triple}-g++-posix)
set(CMAKE_RC_COMPILER ${mingw_triple}-windres)

# The toolchain's own files, the static Qt kit made by tools/build_windows_qt_kit.sh and the static
# ISA-L made by tools/build_windows_isal_kit.sh, whose prefixes the build is given as
# QUENVIK_WINDOWS_QT_KIT and QUENVIK_WINDOWS_ISAL_KIT.
set(CMAKE_FIND_ROOT_PATH /usr/${mingw_triple} ${QUENVIK_WINDOWS_QT_KIT} ${QUENVIK_WINDOWS_ISAL_KIT})
# The kit's Qt links a static OpenSSL that its builder keeps beside it; Qt's configuration names
# its library folder, where Qt's CMake files look for it.
set(qt_network_settings ${QUENVIK_WINDOWS_QT_KIT}/mkspecs/modules/qt_lib_network_private.pri)
if(EXISTS ${qt_network_settings})
    file(STRINGS ${qt_network_settings} openssl_libraries REGEX "^QMAKE_LIBS_OPENSSL =")
    if(openssl_libraries MATCHES "-L([^ ]+)/lib")
        list(APPEND CMAKE_FIND_ROOT_PATH ${CMAKE_MATCH_1})
    endif()
endif()
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(ZLIB_USE_STATIC_LIBS ON)
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# Tests and test discovery run the executables through Wine, with a prefix of the build's own.
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/run_under_wine.sh)
