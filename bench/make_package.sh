#!/usr/bin/env bash
# Builds a realistic client package for the unpack benchmark out of files that
# are already on this machine: binaries, shared libraries, data files, text and
# already-compressed assets in a nested tree, plus empty folders and zero-length
# files. The same machine always gives the same file list.
#
# usage: make_package.sh [--force] [--size-mib N] [--files N] [--paks-mib N] OUT.zip
#   --size-mib N  uncompressed target in MiB (default 300)
#   --files N     file count target (default scales with size: 2000 per 300 MiB)
#   --paks-mib N  add N MiB of incompressible asset packs (default 0)
#   --force       rebuild even when OUT.zip exists
set -euo pipefail
export LC_ALL=C

usage() {
    sed -n '7,11s/^# \{0,1\}//p' "$0" >&2
    exit 2
}

force=0
size_mib=300
files=""
paks_mib=0
out=""
while (($#)); do
    case "$1" in
        --force) force=1 ;;
        --size-mib) size_mib="${2:?--size-mib needs a value}"; shift ;;
        --files) files="${2:?--files needs a value}"; shift ;;
        --paks-mib) paks_mib="${2:?--paks-mib needs a value}"; shift ;;
        -h|--help) usage ;;
        -*) echo "make_package: unknown option $1" >&2; usage ;;
        *) [[ -z "$out" ]] || usage; out="$1" ;;
    esac
    shift
done
[[ -n "$out" ]] || usage
[[ "$size_mib" =~ ^[1-9][0-9]*$ ]] || { echo "make_package: bad --size-mib: $size_mib" >&2; exit 2; }
[[ -z "$files" ]] && files=$(( size_mib * 2000 / 300 ))
[[ "$files" =~ ^[1-9][0-9]*$ ]] || { echo "make_package: bad --files: $files" >&2; exit 2; }
command -v zip >/dev/null || { echo "make_package: zip is missing (apt-get install zip)" >&2; exit 1; }
command -v unzip >/dev/null || { echo "make_package: unzip is missing (apt-get install unzip)" >&2; exit 1; }

# Figures are read back from the archive so a cached package reports the same way.
report() {
    local n bytes arc
    n=$(unzip -Z1 "$1" | grep -vc '/$' || true)
    bytes=$(unzip -Zt "$1" | awk '{print $3}')
    arc=$(stat -c %s "$1")
    printf '%s: %d files, %d bytes uncompressed (%.1f MiB), archive %d bytes (%.1f MiB)\n' \
        "$1" "$n" "$bytes" "$(in_mib "$bytes")" "$arc" "$(in_mib "$arc")"
}
in_mib() { awk -v b="$1" 'BEGIN{printf "%.1f", b / 1048576}'; }

if [[ -e "$out" && $force -eq 0 ]]; then
    echo "make_package: $out exists, skipping (use --force to rebuild)"
    report "$out"
    exit 0
fi

out_dir=$(dirname -- "$out")
mkdir -p -- "$out_dir"
# Stage next to the output so the final rename stays on one file system.
stage=$(mktemp -d "$out_dir/.make_package.XXXXXX")
trap 'rm -rf -- "$stage"' EXIT
root="$stage/QuenvikClient"
mkdir -p "$root"

target_bytes=$(( size_mib * 1048576 ))
list="$stage/list.tsv"
: >"$list"

# pick CATEGORY COUNT BYTE_PERCENT MIN MAX SRC_ROOT DST_ROOT < "size<TAB>path" lines
# appends "size<TAB>src_root<TAB>relative path<TAB>dst_root" lines.
# Takes evenly spaced files from the sorted candidates (so every part of the
# source tree is represented) until the count or byte share is used up.
# Plain ASCII names only: a real client package has no others.
pick() {
    local count=$(( $2 * files / 2000 )) budget=$(( $3 * target_bytes / 100 ))
    ((count > 0)) || count=1
    grep -E $'^[0-9]+\t[A-Za-z0-9._+/-]+$' | sort -t $'\t' -k2,2 |
        awk -F'\t' -v c="$count" -v b="$budget" -v lo="$4" -v hi="$5" \
            -v sp="$6" -v dp="$7" '
            BEGIN { n = 0 }
            $1 >= lo && $1 <= hi { size[n] = $1; path[n] = $2; n++ }
            END {
                if (n == 0) exit
                step = n / c; if (step < 1) step = 1
                for (i = 0; i < n && taken < c && bytes < b; i += step) {
                    k = int(i)
                    rel = substr(path[k], length(sp) + 1)
                    printf "%s\t%s\t%s\t%s\n", size[k], sp, rel, dp
                    taken++; bytes += size[k]
                }
            }' >>"$list"
    echo "  $1: $(grep -c $'\t'"$7"'$' "$list" || true) files" >&2
}

echo "make_package: choosing files (target ${size_mib} MiB, ${files} files)" >&2
find /usr/bin -maxdepth 1 -type f -readable -printf '%s\t%p\n' |
    pick binaries 240 27 16384 8388608 /usr/bin/ bin/
find /usr/lib/x86_64-linux-gnu -maxdepth 3 -type f -readable -name '*.so*' -printf '%s\t%p\n' |
    pick libraries 360 37 16384 8388608 /usr/lib/x86_64-linux-gnu/ lib/
find /usr/share -maxdepth 4 -type f -readable \( -name '*.mo' -o -name '*.ttf' -o -name '*.otf' \
        -o -name '*.dat' -o -name '*.bin' -o -name '*.svg' \) -printf '%s\t%p\n' |
    pick data 400 13 16384 4194304 /usr/share/ data/
find /usr/share -maxdepth 4 -type f -readable \( -name '*.gz' -o -name '*.png' -o -name '*.jpg' \
        -o -name '*.xz' -o -name '*.bz2' -o -name '*.zip' \) -printf '%s\t%p\n' |
    pick compressed 280 10 16384 4194304 /usr/share/ assets/
find /usr/share -maxdepth 4 -type f -readable \( -name '*.txt' -o -name '*.py' -o -name '*.xml' \
        -o -name '*.pm' -o -name '*.json' -o -name '*.html' -o -name '*.css' -o -name '*.js' \
        -o -name '*.conf' \) -printf '%s\t%p\n' |
    pick text 515 10 8192 1048576 /usr/share/ docs/
find /usr/include -maxdepth 3 -type f -readable -name '*.h' -printf '%s\t%p\n' |
    pick headers 160 3 4096 1048576 /usr/include/ sdk/include/
find /usr/share/doc -mindepth 2 -maxdepth 2 -type f -readable -name copyright -printf '%s\t%p\n' |
    pick licenses 40 1 1 65536 /usr/share/doc/ licenses/

# Whole-package caps: stop at whichever target is reached first.
awk -F'\t' -v c="$files" -v b="$target_bytes" '
    n < c && t < b { print; n++; t += $1 }' "$list" >"$list.capped"

# One tar pipe per source/destination pair: a cp per file costs a fork each,
# which made copying take longer than compressing.
cut -f2,4 "$list.capped" | sort -u | while IFS=$'\t' read -r src_root dst_root; do
    mkdir -p -- "$root/$dst_root"
    awk -F'\t' -v s="$src_root" -v d="$dst_root" '$2 == s && $4 == d { print $3 }' "$list.capped" |
        tar -C "$src_root" -cf - --no-recursion --verbatim-files-from -T - |
        tar -C "$root/$dst_root" -xf - --no-same-owner
done

# Installers must cope with these too.
mkdir -p "$root/cache" "$root/logs" "$root/data/saves/slot1" "$root/shaders/compiled"
mkdir -p "$root/config"
: >"$root/config/user.cfg"
: >"$root/config/keybinds.cfg"
: >"$root/bin/.portable"
: >"$root/data/.complete"
: >"$root/assets/empty.pak"

# Game asset packs: already-compressed data that zip can only store, in 16 MiB files. Seeded, so
# the same option gives the same bytes.
if ((paks_mib > 0)); then
    mkdir -p "$root/assets/paks"
    python3 - "$root/assets/paks" "$paks_mib" <<'PY'
import os, random, sys
folder, mib = sys.argv[1], int(sys.argv[2])
generator = random.Random(20240101)
for number in range((mib + 15) // 16):
    with open(os.path.join(folder, 'pak%03d.pak' % number), 'wb') as pak:
        pak.write(generator.randbytes(min(16, mib - 16 * number) * 1048576))
PY
fi

# Fixed modes and mtimes: entries should not depend on when the package was built.
find "$root" -type d -exec chmod 755 {} +
find "$root" -type f -exec chmod 644 {} +
find "$root/bin" "$root/lib" -type f -size +0 -exec chmod 755 {} +
find "$root" -exec touch -h -d '2024-01-01 00:00:00 UTC' {} +

tmp_zip="$stage/package.zip"
(cd "$stage" && zip -r -q "$tmp_zip" QuenvikClient)
mv -f -- "$tmp_zip" "$out"
report "$out"
