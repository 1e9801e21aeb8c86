#!/usr/bin/env python3
"""Writes the third-party notices of the Windows installer: for every body of code that the
installer's link can take in (the static Qt kit with the third-party code of its static build, the
OpenSSL that Qt links, ISA-L, the GCC runtime, the MinGW-w64 runtime and import libraries), the
libraries it provides and the copyright and licence texts of the sources they were built from: the
licence files that the kits keep from Debian's qtbase, openssl and isa-l sources
(tools/build_windows_qt_kit.sh, tools/build_windows_isal_kit.sh), and the copyright files of the
Debian packages of the toolchain.

usage: make_third_party_notices.py QT_KIT ISAL_KIT OUTPUT
"""
import json
import pathlib
import re
import subprocess
import sys
import textwrap

RULE = "=" * 78

# The attributions of Qt's own and third-party code that the installer's modules and plugins (Core,
# GUI, Widgets, Network, the Windows platform and style, the JPEG reader) compile in with the kit's
# configure options. Left out: code for other systems (forkfd, pixman on ARM, Android, WebAssembly,
# XCB, macOS), and for features the kit is built without (OpenGL, Vulkan, D-Bus, PDF with its
# colour profile and glyph list, Markdown, the big text codecs, the top-level domain list), and Qt
# Test, which the installer does not link.
QT_ATTRIBUTIONS = [
    "unicode-character-database", "unicode-cldr", "qtsciicodec",
    "doubleconversion", "easing", "freebsd", "md4", "md5", "sha1", "sha3_endian", "sha3_keccak",
    "rfc6234", "tinycbor", "pcre2", "pcre2-sljit", "zlib",
    "grayraster", "smooth-scaling-algorithm", "webgradients", "xserverhelper",
    "harfbuzz-ng", "freetype", "freetype-zlib", "freetype-bdf", "freetype-pcf", "libpng", "libjpeg",
]

# Debian packages of the toolchain whose libraries the link takes in, under the notice's title.
DEBIAN_COMPONENTS = [
    ("GCC runtime libraries (libgcc, libstdc++)", ["gcc-mingw-w64-x86-64-posix", "g++-mingw-w64-x86-64-posix"],
     "gcc-mingw-w64-base"),
    ("MinGW-w64 runtime (C runtime, winpthreads, Windows import libraries)", ["mingw-w64-x86-64-dev"],
     "mingw-w64-x86-64-dev"),
]


def run(*command):
    return subprocess.run(command, check=True, capture_output=True, text=True).stdout


def library_names(paths):
    return sorted({path.name for path in paths if path.suffix in (".a", ".o")})


def section(title, libraries, body):
    listed = textwrap.fill(" ".join(libraries), width=78, initial_indent="Libraries: ",
                           subsequent_indent="  ", break_on_hyphens=False, break_long_words=False)
    return f"{RULE}\n{title}\n{listed}\n{RULE}\n\n{body.rstrip()}\n\n"


def qt_version(kit):
    for line in (kit / "mkspecs" / "qconfig.pri").read_text().splitlines():
        if line.startswith("QT_VERSION ="):
            return line.split("=", 1)[1].strip()
    raise SystemExit(f"no QT_VERSION in the kit {kit}")


def qt_attributions(licences):
    """The chosen attributions by id, each with the folder its licence file is relative to."""
    found = {}
    for path in licences.glob("src/**/qt_attribution.json"):
        entries = json.loads(path.read_text(encoding="utf-8"), strict=False)
        for entry in entries if isinstance(entries, list) else [entries]:
            found[entry["Id"]] = (entry, path.parent)
    missing = [ident for ident in QT_ATTRIBUTIONS if ident not in found]
    if missing:
        raise SystemExit(f"attributions missing from the kit's licences: {', '.join(missing)}")
    return [found[ident] for ident in QT_ATTRIBUTIONS]


def qt_section(kit):
    licences = kit / "licenses"
    if not (licences / ".complete").is_file():
        raise SystemExit(f"the kit {kit} keeps no licences; run tools/build_windows_qt_kit.sh")
    parts = [
        "Qt is licensed under the GNU Lesser General Public License version 3, which follows with the\n"
        "GNU General Public License version 3 whose additional permissions it is. The installer links\n"
        "Qt statically; its publisher offers the installer's object files and link command (its\n"
        "relinking kit), so that it can be relinked with a modified Qt. The source of this Qt is\n"
        "Debian's qtbase-opensource-src package of the same version.\n",
        (licences / "LICENSE.LGPLv3").read_text(),
        (licences / "LICENSE.GPL3").read_text(),
        "Third-party code in Qt, as Qt's source attributes it:\n",
    ]
    for entry, folder in qt_attributions(licences):
        version = f" {entry['Version']}" if entry.get("Version") else ""
        heading = f"{entry['Name']}{version} ({entry['License']})"
        text = f"{'-' * len(heading)}\n{heading}\n{'-' * len(heading)}\n{entry.get('Copyright', '').strip()}\n"
        if entry.get("LicenseFile"):
            text += "\n" + (folder / entry["LicenseFile"]).read_text(encoding="utf-8", errors="replace")
        parts.append(text)
    libraries = library_names(list((kit / "lib").glob("*.a")) + list((kit / "plugins").glob("*/*.a")))
    return section(f"Qt {qt_version(kit)} (qtbase)", libraries, "\n\n".join(parts))


def openssl_folder(kit):
    """The OpenSSL that the kit's Qt links, as its configuration records it."""
    network = (kit / "mkspecs" / "modules" / "qt_lib_network_private.pri").read_text()
    for line in network.splitlines():
        if line.startswith("QMAKE_INCDIR_OPENSSL ="):
            return pathlib.Path(line.split("=", 1)[1].strip()).parent
    raise SystemExit(f"the kit {kit} records no OpenSSL")


def openssl_section(kit):
    folder = openssl_folder(kit)
    licences = kit / "licenses" / "openssl"
    header = (folder / "include" / "openssl" / "opensslv.h").read_text()
    version = next(line.split('"')[1] for line in header.splitlines() if "define OPENSSL_VERSION_STR" in line)
    body = ("OpenSSL is licensed under the Apache License 2.0, which follows, then Debian's copyright\n"
            "file of its source. The source of this OpenSSL is Debian's openssl package of the same\n"
            "version.\n\n" + (licences / "LICENSE.txt").read_text() + "\n"
            + (licences / "debian" / "copyright").read_text(encoding="utf-8", errors="replace"))
    return section(f"OpenSSL {version}", library_names((folder / "lib").glob("*.a")), body)


def isal_section(kit):
    header = (kit / "include" / "isa-l.h").read_text()
    version = ".".join(re.search(rf"#define ISAL_{part}_VERSION (\d+)", header).group(1)
                       for part in ("MAJOR", "MINOR", "PATCH"))
    licences = kit / "licenses"
    body = ("ISA-L is licensed under the BSD 3-Clause licence, which follows, then Debian's copyright\n"
            "file of its source. The source of this ISA-L is Debian's libisal source package of the\n"
            "same version.\n\n" + (licences / "LICENSE").read_text() + "\n"
            + (licences / "debian" / "copyright").read_text(encoding="utf-8", errors="replace"))
    return section(f"ISA-L {version} (Intel Intelligent Storage Acceleration Library)",
                   library_names((kit / "lib").glob("*.a")), body)


def debian_section(title, packages, copyright_package):
    files = [pathlib.Path(line) for package in packages for line in run("dpkg-query", "-L", package).splitlines()]
    versions = ", ".join(f"{package} {run('dpkg-query', '-W', '-f=${Version}', package)}" for package in packages)
    body = (f"Built from the Debian packages {versions}; their copyright file follows.\n\n"
            + pathlib.Path(f"/usr/share/doc/{copyright_package}/copyright").read_text())
    return section(title, library_names(files), body)


def main():
    if len(sys.argv) != 4:
        raise SystemExit("usage: make_third_party_notices.py QT_KIT ISAL_KIT OUTPUT")
    kit, isal_kit, output = map(pathlib.Path, sys.argv[1:])
    notices = ("Third-party software in this installer\n\n"
               "The installer contains the following software. Each part names its libraries that the\n"
               "installer's link can draw on, then gives its copyright and licence texts.\n\n")
    notices += qt_section(kit)
    notices += openssl_section(kit)
    notices += isal_section(isal_kit)
    for title, packages, copyright_package in DEBIAN_COMPONENTS:
        notices += debian_section(title, packages, copyright_package)
    output.write_text(notices, encoding="utf-8")


if __name__ == "__main__":
    main()
