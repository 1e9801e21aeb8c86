#!/usr/bin/env bash
# The command-line unpacker on a small volume of its own, where a full disk is real: a tmpfs of
# 4 MiB in a user and mount namespace of the test's own, which needs no root. A package that lacks
# room is refused before anything is written and says what it needs; one that fits is unpacked and
# really fits; an update fits thanks to the larger files it replaces. Exits 77 (skipped) where the
# system makes no user namespace.
source "$(dirname "$0")/../../tools/strict_mode.sh"

[ $# -eq 1 ] || { echo "usage: $0 UNPACK_PACKAGE" >&2; exit 64; }
if [ -z "${SMALL_VOLUME_NAMESPACE:-}" ]; then
    unshare --user --map-root-user --mount true 2>/dev/null || { echo "no user namespaces here: skipped"; exit 77; }
    exec unshare --user --map-root-user --mount env SMALL_VOLUME_NAMESPACE=1 bash "$0" "$@"
fi
unpacker=$(realpath "$1")
tmp=$(mktemp -d)
trap 'umount "$tmp/volume" 2>/dev/null || true; rm -rf "$tmp"' EXIT
mkdir "$tmp/volume"
mount -t tmpfs -o size=4m tmpfs "$tmp/volume"
install=$tmp/volume/install

fail() { echo "FAIL: $*" >&2; exit 1; }

# package NAME FILE:SIZE...: NAME.zip in $tmp, made by zip, of files of zeros of those sizes.
package() {
    local name=$1 file
    shift
    mkdir "$tmp/$name"
    for file in "$@"; do
        mkdir -p "$(dirname "$tmp/$name/${file%%:*}")"
        head -c "${file##*:}" /dev/zero > "$tmp/$name/${file%%:*}"
    done
    (cd "$tmp/$name" && zip -q -r "$tmp/$name.zip" .)
}
listing() { (cd "$install" && find . -printf '%p %s\n' | sort); }
free_blocks() { stat -f -c %a "$tmp/volume"; }

mkdir "$install"
echo "the user's settings" > "$install/settings.ini"

echo "== 3.5 MiB on a volume of 4 MiB with 1 MiB to spare: refused, nothing written"
package large client.exe:4096 big.pak:3670016
before=$(listing)
free_before=$(free_blocks)
status=0
"$unpacker" "$tmp/large.zip" "$install" > "$tmp/large.out" 2> "$tmp/large.err" || status=$?
[ "$status" -eq 3 ] || fail "exit status $status, not 3: $(cat "$tmp/large.err")"
grep -q "not enough room: the entries need [0-9]* bytes, the volume has [0-9]*" "$tmp/large.err" ||
    fail "no word of the room: $(cat "$tmp/large.err")"
[ ! -s "$tmp/large.out" ] || fail "entries were gone through: $(cat "$tmp/large.out")"
[ "$(listing)" = "$before" ] || fail "the install folder changed"
[ "$(free_blocks)" = "$free_before" ] || fail "the volume's room changed"
echo "PASS: refused: $(cat "$tmp/large.err")"

echo "== 2 MiB and some small files: unpacked whole"
package fits client.exe:10000 data/big.pak:2097152 data/deep/small.txt:5 empty.txt:0
"$unpacker" "$tmp/fits.zip" "$install" > "$tmp/fits.out" 2>&1 || fail "exit status $?: $(cat "$tmp/fits.out")"
for file in client.exe data/big.pak data/deep/small.txt empty.txt; do
    cmp "$tmp/fits/$file" "$install/$file" || fail "$file differs"
done
echo "PASS: unpacked"

echo "== an update of 1.5 MiB replacing 2 MiB, where 1.5 MiB and the margin of 1 MiB would not fit: unpacked"
package update data/big.pak:1048576 data/new.pak:524288
[ "$(($(free_blocks) * 4096))" -lt $((1572864 + 1048576)) ] || fail "the update would fit without the file it replaces"
"$unpacker" "$tmp/update.zip" "$install" > "$tmp/update.out" 2>&1 || fail "exit status $?: $(cat "$tmp/update.out")"
for file in data/big.pak data/new.pak; do
    cmp "$tmp/update/$file" "$install/$file" || fail "$file differs"
done
cmp "$tmp/fits/client.exe" "$install/client.exe" || fail "client.exe changed"
echo "PASS: unpacked"
