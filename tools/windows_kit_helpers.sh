# Helpers shared by the builders of the Windows kits (build_windows_qt_kit.sh,
# build_windows_isal_kit.sh), which source this file after tools/strict_mode.sh.
# shellcheck shell=bash

say() { echo "Windows kit: $*" >&2; }

# Each library is cached in a folder of its own, named by a key of what it is built from.
# shellcheck disable=SC2034  # used by the scripts that source this file
cache_root=${QUENVIK_KIT_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/quenvik-kits}
key_of() { printf '%s\n' "$@" | sha256sum | cut -c1-12; }

# apt-get source needs deb-src entries; they are made from the system's own Debian sources (the
# same addresses and suites), so that nothing else is ever reached.
ensure_debian_source_entries() {
    if grep -rqsE '^(Types:.*deb-src|deb-src )' /etc/apt/sources.list /etc/apt/sources.list.d/; then
        return
    fi
    local as_root=()
    [ "$(id -u)" -eq 0 ] || as_root=(sudo)
    # deb822 files: each enabled stanza that carries binary packages, again for sources.
    cat /etc/apt/sources.list.d/*.sources 2>/dev/null | awk 'BEGIN { RS = ""; FS = "\n" }
        { binary = 0; enabled = 1
          for (i = 1; i <= NF; i++) {
              if ($i ~ /^Types:/ && (" " substr($i, 7) " ") ~ /[ \t]deb[ \t]/) binary = 1
              if ($i ~ /^Enabled:[ \t]*no/) enabled = 0
          }
          if (!binary || !enabled) next
          for (i = 1; i <= NF; i++) print ($i ~ /^Types:/ ? "Types: deb-src" : $i)
          print "" }' | "${as_root[@]}" tee /etc/apt/sources.list.d/quenvik-deb-src.sources >/dev/null
    # One-line entries.
    if [ -f /etc/apt/sources.list ]; then
        sed -n 's/^deb /deb-src /p' /etc/apt/sources.list |
            "${as_root[@]}" tee /etc/apt/sources.list.d/quenvik-deb-src.list >/dev/null
    fi
    "${as_root[@]}" apt-get update -q >/dev/null
}
