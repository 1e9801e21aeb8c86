# The installer runs as administrator from a folder that users write to (their Downloads), and
# Windows looks for a DLL that it does not protect as a known DLL in the program's own folder
# first: a planted version.dll would run as administrator. So the installer imports only known
# DLLs at load time; the others it delay-loads, through delay-import libraries made here from
# the toolchain's import libraries and found before them, after its first step has confined the
# loading of libraries to System32 (platform/library_search.h). The test
# installer_imports_only_known_dlls reads the shipped file's import table.

# The DLLs of the installer's link (its own calls, static Qt and OpenSSL) outside the known DLLs.
set(QUENVIK_DELAY_LOADED_DLLS version uxtheme dwmapi winmm userenv netapi32 iphlpapi wtsapi32 wintrust
                              crypt32 dnsapi mpr secur32 bcrypt)

# add_delay_import_libraries(TARGET): the custom target TARGET makes them; the folder that holds
# them is QUENVIK_DELAY_IMPORT_FOLDER.
function(add_delay_import_libraries target)
    set(folder ${PROJECT_BINARY_DIR}/delay-import-libraries)
    set(libraries "")
    foreach(dll IN LISTS QUENVIK_DELAY_LOADED_DLLS)
        find_library(system_library_${dll} NAMES lib${dll}.a REQUIRED)
        add_custom_command(OUTPUT ${folder}/lib${dll}.a
                           COMMAND ${PROJECT_SOURCE_DIR}/cmake/make_delay_import_library.sh ${CMAKE_DLLTOOL}
                                   ${CMAKE_NM} ${system_library_${dll}} ${folder}/lib${dll}.a
                           DEPENDS ${PROJECT_SOURCE_DIR}/cmake/make_delay_import_library.sh ${system_library_${dll}}
                           VERBATIM)
        list(APPEND libraries ${folder}/lib${dll}.a)
    endforeach()
    add_custom_target(${target} DEPENDS ${libraries})
    set(QUENVIK_DELAY_IMPORT_FOLDER ${folder} PARENT_SCOPE)
endfunction()

# link_with_delay_loading(TARGET): the DLLs above are delay-loaded by TARGET: -lversion and the
# like find the delay-import libraries before the toolchain's.
function(link_with_delay_loading target)
    add_dependencies(${target} delay_import_libraries)
    target_link_directories(${target} BEFORE PRIVATE ${QUENVIK_DELAY_IMPORT_FOLDER})
endfunction()
