#!/usr/bin/env bash
# Builds a package for the benchmarks out of files that are already on this machine. By default a
# realistic client package: binaries, shared libraries, data files, text and already-compressed
# assets in a nested tree, plus empty folders and zero-length files. The same machine always gives
# the same package.
#
# usage: make_package.sh [--force] [--size-mib N] [--files N] [--small-files | --large-files N | --from ZIP]
#                        [--paks-mib N] [--store] OUT.zip
#   --size-mib N     uncompressed target in MiB (default 300)
#   --files N        file count target (default scales with size: 2000 per 300 MiB)
#   --small-files    small files (256 B to 16 KiB: text, icons, translations, headers, scripts)
#                    instead of the client's mix
#   --large-files N  only N large files sharing --size-mib, each a concatenation of this
#                    machine's libraries, programs or text
#   --from ZIP       the content of ZIP, a package made by this script, instead of chosen files
#   --paks-mib N     add N MiB of incompressible asset packs (default 0)
#   --store          store the entries uncompressed (zip -0)
#   --force          rebuild even when OUT.zip exists
# shellcheck source-path=SCRIPTDIR source=../tools/strict_mode.sh
source "$(dirname "$0")/../tools/strict_mode.sh"
export LC_ALL=C

usage() {
    sed -n '7,18s/^# \{0,1\}//p' "$0" >&2
    exit 2
}

force=0
size_mib=300
files=""
small_files=0
large_files=0
from=""
paks_mib=0
store=0
out=""
while (($#)); do
    case "$1" in
        --force) force=1 ;;
        --size-mib) size_mib="${2:?--size-mib needs a value}"; shift ;;
        --files) files="${2:?--files needs a value}"; shift ;;
        --small-files) small_files=1 ;;
        --large-files) large_files="${2:?--large-files needs a value}"; shift ;;
        --from) from="${2:?--from needs a value}"; shift ;;
        --paks-mib) paks_mib="${2:?--paks-mib needs a value}"; shift ;;
        --store) store=1 ;;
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
[[ "$large_files" =~ ^[0-9]+$ ]] || { echo "make_package: bad --large-files: $large_files" >&2; exit 2; }
((small_files + (large_files > 0) + (${#from} > 0) <= 1)) ||
    { echo "make_package: --small-files, --large-files and --from exclude each other" >&2; exit 2; }
[[ -z "$from" || -f "$from" ]] || { echo "make_package: no such package: $from" >&2; exit 2; }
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
# COUNT is per 2000 files of the package.
# Plain ASCII names that Windows takes as they are (no name ending in a dot, no device names): a
# real client package has no others.
pick() {
    local count=$(( $2 * files / 2000 )) budget=$(( $3 * target_bytes / 100 ))
    ((count > 0)) || count=1
    grep -E $'^[0-9]+\t[A-Za-z0-9._+/-]+$' |
        grep -viE '\.(/|$)|/(con|prn|aux|nul|com[0-9]|lpt[0-9])(\.[^/]*)?(/|$)' | sort -t $'\t' -k2,2 |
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

# The client's mix: mostly binaries and libraries by bytes, data and text by count.
choose_client_files() {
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
}

# Many small files in deep folders, the load where per-file costs dominate. The shares fit what a
# Debian machine has of each kind, so the package reaches --files.
choose_small_files() {
    find /usr/share -maxdepth 6 -type f -readable \( -name '*.txt' -o -name '*.py' -o -name '*.xml' \
            -o -name '*.pm' -o -name '*.json' -o -name '*.html' -o -name '*.css' -o -name '*.js' \
            -o -name '*.conf' -o -name '*.inc' -o -name '*.rst' -o -name '*.vim' -o -name '*.cmake' \
            -o -name '*.pl' -o -name '*.lua' -o -name '*.md' \) -printf '%s\t%p\n' |
        pick text 750 100 256 16384 /usr/share/ docs/
    find /usr/share -maxdepth 6 -type f -readable \( -name '*.png' -o -name '*.svg' \) -printf '%s\t%p\n' |
        pick icons 400 100 256 16384 /usr/share/ ui/
    find /usr/share/locale -type f -readable -name '*.mo' -printf '%s\t%p\n' |
        pick translations 100 100 256 16384 /usr/share/locale/ locale/
    find /usr/include -type f -readable -name '*.h' -printf '%s\t%p\n' |
        pick headers 550 100 256 16384 /usr/include/ sdk/include/
    find /usr/lib/python3 /usr/lib/python3.11 -type f -readable -name '*.py' -printf '%s\t%p\n' |
        pick scripts 140 100 256 16384 /usr/lib/ scripts/
    find /usr/share/doc -mindepth 2 -maxdepth 2 -type f -readable -name copyright -printf '%s\t%p\n' |
        pick licenses 70 100 256 16384 /usr/share/doc/ licenses/
}

# copy_chosen: copies the chosen files into the package tree, stopping at whichever whole-package
# target is reached first.
copy_chosen() {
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
}

# Installers must cope with these too.
add_empty_entries() {
    mkdir -p "$root/cache" "$root/logs" "$root/data/saves/slot1" "$root/shaders/compiled"
    mkdir -p "$root/config" "$root/bin" "$root/assets"
    : >"$root/config/user.cfg"
    : >"$root/config/keybinds.cfg"
    : >"$root/bin/.portable"
    : >"$root/data/.complete"
    : >"$root/assets/empty.pak"
}

# write_large_files N: N files sharing the target size in data/, for the load where the inflating
# and writing of the bytes dominate. Each concatenates files of one kind in turn (libraries,
# programs, text), so it compresses like real content; a kind's next large file goes on where its
# previous one stopped.
write_large_files() {
    mkdir -p "$root/data"
    python3 - "$root/data" "$1" "$target_bytes" <<'PY'
import itertools, os, sys
folder, count, total = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])

def sources(top, wanted):
    for where, folders, names in os.walk(top):
        folders.sort()
        for name in sorted(names):
            path = os.path.join(where, name)
            if wanted(name) and os.path.isfile(path) and not os.path.islink(path) \
                    and os.access(path, os.R_OK):
                yield path

text = ('.txt', '.py', '.xml', '.pm', '.json', '.html', '.css', '.js', '.conf', '.rst', '.md')
kinds = [itertools.cycle(list(paths)) for paths in (
    sources('/usr/lib/x86_64-linux-gnu', lambda name: '.so' in name),
    sources('/usr/bin', lambda name: True),
    sources('/usr/share', lambda name: name.endswith(text)))]
for number in range(count):
    left = total // count
    with open(os.path.join(folder, 'bundle%d.dat' % (number + 1)), 'wb') as bundle:
        for path in kinds[number % len(kinds)]:
            with open(path, 'rb') as source:
                left -= bundle.write(source.read(left))
            if left == 0:
                break
PY
    echo "  large files: $1 of $(( size_mib / $1 )) MiB" >&2
}

# Game asset packs: already-compressed data that zip can only store, in 16 MiB files. Seeded, so
# the same option gives the same bytes.
write_paks() {
    mkdir -p "$root/assets/paks"
    python3 - "$root/assets/paks" "$1" <<'PY'
import os, random, sys
folder, mib = sys.argv[1], int(sys.argv[2])
generator = random.Random(20240101)
for number in range((mib + 15) // 16):
    with open(os.path.join(folder, 'pak%03d.pak' % number), 'wb') as pak:
        pak.write(generator.randbytes(min(16, mib - 16 * number) * 1048576))
PY
}

# Fixed modes and mtimes: entries should not depend on when the package was built.
fix_modes_and_times() {
    find "$root" -type d -exec chmod 755 {} +
    find "$root" -type f -exec chmod 644 {} +
    find "$root" \( -path "$root/bin/*" -o -path "$root/lib/*" \) -type f -size +0 -exec chmod 755 {} +
    find "$root" -exec touch -h -d '2024-01-01 00:00:00 UTC' {} +
}

if [[ -n "$from" ]]; then
    unzip -q "$from" -d "$stage"
elif ((large_files > 0)); then
    write_large_files "$large_files"
else
    echo "make_package: choosing files (target ${size_mib} MiB, ${files} files)" >&2
    if ((small_files)); then choose_small_files; else choose_client_files; fi
    copy_chosen
    add_empty_entries
fi
((paks_mib == 0)) || write_paks "$paks_mib"
fix_modes_and_times

# The client program at the package's top, where the installer looks for it after unpacking.
if [[ ! -e "$stage/QuenvikClient.exe" ]]; then
    install -m 755 /usr/bin/env "$stage/QuenvikClient.exe"
    touch -d '2024-01-01 00:00:00 UTC' "$stage/QuenvikClient.exe"
fi

zip_options=(-r -q)
((store == 0)) || zip_options+=(-0)
tmp_zip="$stage/package.zip"
(cd "$stage" && zip "${zip_options[@]}" "$tmp_zip" QuenvikClient QuenvikClient.exe)
mv -f -- "$tmp_zip" "$out"
report "$out"
