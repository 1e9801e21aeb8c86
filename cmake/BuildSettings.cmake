# Values fixed when the installer is built. The shipped binary has no run-time override; test
# builds of the affected code set their own values (tests/CMakeLists.txt).
set(QUENVIK_CHANNEL "zrt_ardent_vell_3" CACHE STRING "Distribution channel this build serves")
set(QUENVIK_UPDATE_INFO_URL "http://update.quenvik.com/PC/zrt_updateInfo" CACHE STRING
    "Address of the update-info document on the update server")
set(QUENVIK_TRANSFER_TIMEOUT_MS 30000 CACHE STRING
    "Milliseconds without data after which a request to the update server fails")
set(QUENVIK_ACCEPTED_SIGNERS "" CACHE STRING
    "SHA-256 fingerprints (hex, ';'-separated) of the certificates that may sign the client; empty: any trusted signer")
set(QUENVIK_TRUST_ANCHORS "" CACHE STRING
    "Linux builds only: PEM file of the roots trusted for the client's signature; empty: the system's store")
set(QUENVIK_PRODUCT_VERSION "v1.6" CACHE STRING "Product version shown in the list of installed programs")
set(QUENVIK_PUBLISHER "tamsel" CACHE STRING "Publisher shown in the list of installed programs")
set(QUENVIK_WEBSITE_HOST "www.quenvik.com" CACHE STRING
    "Host of the vendor's web site that serves the agreement pages (reached by https)")

# Signing of the Windows installer after its link, by osslsigncode with SHA-256. The identity is a
# PKCS#12 file, or a certificate (with its chain) and its key, both PEM; none: the installer is left
# unsigned. A password, of the PKCS#12 file or of the key, is only ever read from its file.
set(QUENVIK_SIGNING_PKCS12 "" CACHE FILEPATH "PKCS#12 file of the identity that signs the installer")
set(QUENVIK_SIGNING_CERTIFICATE "" CACHE FILEPATH
    "PEM certificate, with its chain, that signs the installer (with QUENVIK_SIGNING_KEY)")
set(QUENVIK_SIGNING_KEY "" CACHE FILEPATH "PEM private key of QUENVIK_SIGNING_CERTIFICATE")
set(QUENVIK_SIGNING_PASSWORD_FILE "" CACHE FILEPATH
    "File whose first line is the password of the PKCS#12 file or of the key; empty: no password")
set(QUENVIK_SIGNING_DESCRIPTION "Quenvik installer" CACHE STRING
    "Description in the installer's signature, which Windows shows when it asks for administrator rights")
set(QUENVIK_SIGNING_URL "https://${QUENVIK_WEBSITE_HOST}/" CACHE STRING "Address in the installer's signature")
set(QUENVIK_SIGNING_TIMESTAMP_URL "" CACHE STRING
    "RFC 3161 time-stamping server that counter-signs the installer's signature; empty: none")
