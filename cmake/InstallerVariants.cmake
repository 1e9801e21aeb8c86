# Builds of the worker, the client launch, the window and the installer for a given update server
# and signing policy. The update-info address, the transfer timeout and the client's accepted
# signers are fixed when the installer is built, so every use that needs others gets a build of
# its own from these functions:
#
#   worker             client_launch          installer_window  setup           the shipped installer (app/)
#   worker_for_tests   client_launch          window_for_tests  -               QtTest suites, 127.0.0.1:47810 (tests/)
#   worker_for_e2e     client_launch (Linux)  window_for_e2e    setup_for_e2e   end-to-end tests, 127.0.0.1:47812 (tests/)
#                      client_launch_for_e2e (Windows: the e2e test signer pinned)
#   worker_for_bench   -                      -                 -               install benchmark, 127.0.0.1:47811 (bench/)
#   The demo's: the shipped ones, configured by tools/run.sh with the address of its nginx on
#   127.0.0.1:47813 (build-demo/).

# add_worker_library(TARGET UPDATE_INFO_URL TRANSFER_TIMEOUT_MS): the install worker, asking
# UPDATE_INFO_URL, failing a transfer after TRANSFER_TIMEOUT_MS without data.
function(add_worker_library target update_info_url transfer_timeout_ms)
    set(UPDATE_INFO_URL ${update_info_url})
    set(TRANSFER_TIMEOUT_MS ${transfer_timeout_ms})
    set(settings_dir ${CMAKE_CURRENT_BINARY_DIR}/${target}-settings)
    configure_file(${PROJECT_SOURCE_DIR}/worker/build_settings.h.in ${settings_dir}/build_settings.h @ONLY)
    # The system's proxy is the Internet settings on Windows, the environment elsewhere.
    if(WIN32)
        set(proxy_backend win32)
    else()
        set(proxy_backend posix)
    endif()
    add_library(${target} STATIC
        ${PROJECT_SOURCE_DIR}/worker/OVInstallThread.cpp
        ${PROJECT_SOURCE_DIR}/worker/OVInstallThread.h
        ${PROJECT_SOURCE_DIR}/worker/SystemProxy.cpp
        ${PROJECT_SOURCE_DIR}/worker/${proxy_backend}/SystemProxy.cpp
        ${PROJECT_SOURCE_DIR}/worker/WorkerReport.cpp)
    set_target_properties(${target} PROPERTIES AUTOMOC ON)
    target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR} PRIVATE ${settings_dir})
    target_link_libraries(${target} PUBLIC Qt5::Core Qt5::Network PRIVATE unpack project_warnings)
endfunction()

# add_client_launch_library(TARGET ACCEPTED_SIGNERS TRUST_ANCHORS): starting the installed client
# after its signature check, accepting the signers of the list ACCEPTED_SIGNERS (SHA-256
# fingerprints; empty: any trusted signer) below the roots of TRUST_ANCHORS (Linux only).
function(add_client_launch_library target accepted_signers trust_anchors)
    set(ACCEPTED_SIGNERS_INITIALIZER "")
    foreach(signer IN LISTS accepted_signers)
        string(APPEND ACCEPTED_SIGNERS_INITIALIZER "\"${signer}\", ")
    endforeach()
    set(TRUST_ANCHORS ${trust_anchors})
    set(settings_dir ${CMAKE_CURRENT_BINARY_DIR}/${target}-settings)
    configure_file(${PROJECT_SOURCE_DIR}/ui/client_launch_settings.h.in ${settings_dir}/client_launch_settings.h @ONLY)
    add_library(${target} STATIC ${PROJECT_SOURCE_DIR}/ui/ClientLaunch.cpp)
    target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR} PRIVATE ${settings_dir})
    target_link_libraries(${target} PUBLIC platform PRIVATE project_warnings)
endfunction()

# add_installer_window_library(TARGET WORKER_TARGET CLIENT_LAUNCH_TARGET): the installer window on
# builds of the worker and of the client launch.
function(add_installer_window_library target worker_target client_launch_target)
    add_library(${target} STATIC
        ${PROJECT_SOURCE_DIR}/ui/QuenvikUpDate.cpp
        ${PROJECT_SOURCE_DIR}/ui/QuenvikUpDate.h
        ${PROJECT_SOURCE_DIR}/ui/QuenvikUpDateActions.cpp
        ${PROJECT_SOURCE_DIR}/ui/QuenvikUpDateReports.cpp
        ${PROJECT_SOURCE_DIR}/ui/StartMode.cpp
        ${PROJECT_SOURCE_DIR}/ui/StartMode.h)
    set_target_properties(${target} PROPERTIES AUTOMOC ON)
    target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR} PRIVATE ${PROJECT_BINARY_DIR}/ui)
    target_link_libraries(${target} PUBLIC Qt5::Widgets ${worker_target}
                                    PRIVATE product_registration ${client_launch_target} platform project_warnings)
endfunction()

# installer_signing_options(OUTPUT_VARIABLE): osslsigncode's sign options for the identity and the
# texts of the QUENVIK_SIGNING_* settings in scope (cmake/BuildSettings.cmake); empty when no
# identity is set.
function(installer_signing_options output_variable)
    set(options "")
    if(QUENVIK_SIGNING_PKCS12 AND (QUENVIK_SIGNING_CERTIFICATE OR QUENVIK_SIGNING_KEY))
        message(FATAL_ERROR "Sign with QUENVIK_SIGNING_PKCS12 or with QUENVIK_SIGNING_CERTIFICATE and QUENVIK_SIGNING_KEY, not both")
    elseif(QUENVIK_SIGNING_PKCS12)
        set(options -pkcs12 ${QUENVIK_SIGNING_PKCS12})
    elseif(QUENVIK_SIGNING_CERTIFICATE AND QUENVIK_SIGNING_KEY)
        set(options -certs ${QUENVIK_SIGNING_CERTIFICATE} -key ${QUENVIK_SIGNING_KEY})
    elseif(QUENVIK_SIGNING_CERTIFICATE OR QUENVIK_SIGNING_KEY)
        message(FATAL_ERROR "QUENVIK_SIGNING_CERTIFICATE and QUENVIK_SIGNING_KEY go together")
    endif()
    if(options)
        foreach(file IN ITEMS ${QUENVIK_SIGNING_PKCS12} ${QUENVIK_SIGNING_CERTIFICATE} ${QUENVIK_SIGNING_KEY}
                              ${QUENVIK_SIGNING_PASSWORD_FILE})
            if(NOT EXISTS ${file})
                message(FATAL_ERROR "Signing file ${file} does not exist")
            endif()
        endforeach()
        list(APPEND options -h sha256 -n ${QUENVIK_SIGNING_DESCRIPTION} -i ${QUENVIK_SIGNING_URL})
        if(QUENVIK_SIGNING_PASSWORD_FILE)
            list(APPEND options -readpass ${QUENVIK_SIGNING_PASSWORD_FILE})
        endif()
        if(QUENVIK_SIGNING_TIMESTAMP_URL)
            list(APPEND options -ts ${QUENVIK_SIGNING_TIMESTAMP_URL})
        endif()
    endif()
    set(${output_variable} "${options}" PARENT_SCOPE)
endfunction()

# add_installer_executable(TARGET WINDOW_TARGET): the installer on a build of the window. On
# Windows it carries the resource script and the static Qt plugins it loads: the windows platform,
# the Windows Vista style and the JPEG reader of the carousel's picture, and it is signed after the
# link when a signing identity is set.
function(add_installer_executable target window_target)
    add_executable(${target} WIN32 ${PROJECT_SOURCE_DIR}/app/main.cpp)
    target_link_libraries(${target} PRIVATE ${window_target} installer_resources installer_startup
                                            single_instance platform Qt5::Widgets project_warnings)
    if(WIN32)
        target_sources(${target} PRIVATE $<TARGET_OBJECTS:windows_resources>)
        target_link_libraries(${target} PRIVATE Qt5::QWindowsIntegrationPlugin
                                                Qt5::QWindowsVistaStylePlugin Qt5::QJpegPlugin)
        # It runs elevated from the user's Downloads: DLLs outside the known ones are delay-loaded,
        # from System32 only (cmake/DelayLoadImports.cmake).
        link_with_delay_loading(${target})
        # Without this, Qt would link every image format of the kit (GIF and ICO besides).
        qt5_import_plugins(${target} INCLUDE_BY_TYPE imageformats Qt5::QJpegPlugin)
        # A web installer is judged by its download: the link drops every section nothing
        # refers to (the kit is built with a section per function) and keeps no symbols.
        target_link_options(${target} PRIVATE -Wl,--gc-sections -s)
        # The same bytes from the same sources wherever and whenever they are built: no link time
        # in the PE header.
        target_link_options(${target} PRIVATE -Wl,--no-insert-timestamp)
        # The link map shows what the link took in, which the third-party notices must cover.
        target_link_options(${target} PRIVATE -Wl,-Map=${CMAKE_CURRENT_BINARY_DIR}/${target}.map)
        # Qt's prefix, its kit's folder, becomes ".": no folder of the build machine stays in the
        # installer, and Qt looks for plugins only in the installer's own folder.
        add_custom_command(TARGET ${target} POST_BUILD
                           COMMAND ${PROJECT_SOURCE_DIR}/cmake/clear_qt_prefix.py $<TARGET_FILE:${target}>
                           VERBATIM)
        installer_signing_options(signing_options)
        if(signing_options)
            add_custom_command(TARGET ${target} POST_BUILD
                               COMMAND ${PROJECT_SOURCE_DIR}/cmake/sign_executable.sh $<TARGET_FILE:${target}>
                                       ${signing_options}
                               VERBATIM)
        endif()
    endif()
endfunction()
