#!/usr/bin/env bash
# Rehearses what a newcomer meets: a minimal Debian 12 root made by debootstrap from this machine's
# own Debian sources (its deb-src entries left out, as on a fresh install), a fresh clone of the
# current commit in root's home, and there the README's commands one after the other as the
# newcomer types them: tools/test.sh, tools/run.sh, tools/run.sh --windows. They run as root in
# namespaces of their own (mounts with their own /proc, /dev and /tmp, process ids, IPC, and a
# network of its own whose only way out is slirp4netns: the root's servers on 127.0.0.1 never meet
# this machine's), with a clean environment and no display. Prints each command's time and
# result, keeps their output in WORK/logs/ and what they built in WORK/root/ until the next
# rehearsal. Needs root (or sudo), about 15 GB of disk, and the Debian archive.
#
# usage: tools/rehearse_fresh_machine.sh [--cached-kits] [--work FOLDER] [--command COMMAND]...
#   --cached-kits  bind this machine's kit cache (~/.cache/quenvik-kits) read-only into the root,
#                  as on a machine that has run the test command before; without it the root
#                  builds the Windows kits itself, as a first run does
#   --work FOLDER  where the root and the logs go (default /var/tmp/quenvik-rehearsal)
#   --command COMMAND  run COMMAND in the clone instead of the README's commands (repeatable), to
#                  go over one that failed
# shellcheck source-path=SCRIPTDIR source=strict_mode.sh
source "$(dirname "$0")/strict_mode.sh"

clone=/root/quenvik
usage() { sed -n '/^# usage:/,/^[^#]/{/^#/s/^# \{0,1\}//p}' "$0" >&2; exit 64; }

# Runs inside the namespaces, as their first process: mounts what a booted machine has, then runs
# each command in the root, timed. Whatever the commands leave running ends with it, and so do its
# mounts.
inside() {
    local root=$1 logs=$2 kits=$3
    shift 3
    # The namespaces exist: slirp4netns, started from outside now, gives this network namespace its
    # way out, and says when.
    : >"$logs/namespaces-made"
    ip link set lo up
    local waited=0
    until [ -s "$logs/network-ready" ]; do
        ((waited++ < 600)) || { echo "rehearsal: no network from slirp4netns" >&2; exit 1; }
        sleep 0.1
    done
    # The root a mount point of its own, so that its programs can make their mounts private too.
    mount --bind "$root" "$root"
    mount -t proc proc "$root/proc"
    mount -t sysfs -o ro sysfs "$root/sys"
    mount -t tmpfs -o mode=755,size=64m dev "$root/dev"
    local node
    for node in null zero full random urandom tty; do
        touch "$root/dev/$node"
        mount --bind "/dev/$node" "$root/dev/$node"
    done
    mkdir -p "$root/dev/pts" "$root/dev/shm"
    mount -t devpts -o newinstance,ptmxmode=0666,mode=620 devpts "$root/dev/pts"
    ln -s pts/ptmx "$root/dev/ptmx"
    mount -t tmpfs -o mode=1777 shm "$root/dev/shm"
    ln -s /proc/self/fd "$root/dev/fd"
    ln -s /proc/self/fd/0 "$root/dev/stdin"
    ln -s /proc/self/fd/1 "$root/dev/stdout"
    ln -s /proc/self/fd/2 "$root/dev/stderr"
    mount -t tmpfs -o mode=755 run "$root/run"
    if [ -n "$kits" ]; then
        # Where the root's scripts look for them, and where the kits were built, which their
        # files may name.
        local place
        for place in "$root/root/.cache/quenvik-kits" "$root$kits"; do
            mkdir -p "$place"
            mount --bind "$kits" "$place"
            mount -o remount,bind,ro "$place"
        done
    fi

    local command started status summary=()
    for command in "$@"; do
        echo "== rehearsal: $command"
        started=$SECONDS
        status=0
        chroot "$root" /usr/bin/env -i HOME=/root USER=root LOGNAME=root SHELL=/bin/bash TERM=dumb \
            PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
            bash -c "cd $clone && $command" </dev/null 2>&1 | tee "$logs/${command//[ \/]/_}.log" ||
            status=$?
        summary+=("$(printf '%-24s %s in %d min %02d s' "$command" \
            "$([ "$status" -eq 0 ] && echo passed || echo "FAILED (exit status $status)")" \
            $(((SECONDS - started) / 60)) $(((SECONDS - started) % 60)))")
        echo "== rehearsal: ${summary[-1]}"
    done
    printf '%s\n' "== rehearsal results ($([ -n "$kits" ] && echo "cached kits" || echo "kits built")):" "${summary[@]}" |
        tee "$logs/summary.txt"
    ! grep -q FAILED "$logs/summary.txt"
}

if [ "${1:-}" = --inside ]; then
    shift
    status=0
    inside "$@" || status=$?
    exit "$status"
fi

kits=""
work=/var/tmp/quenvik-rehearsal
commands=("tools/test.sh" "tools/run.sh" "tools/run.sh --windows")
chosen=()
while [ $# -gt 0 ]; do
    case $1 in
        --cached-kits) kits=${QUENVIK_KIT_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/quenvik-kits} ;;
        --work) [ $# -ge 2 ] || usage; work=$2; shift ;;
        --command) [ $# -ge 2 ] || usage; chosen+=("$2"); shift ;;
        *) usage ;;
    esac
    shift
done
[ ${#chosen[@]} -eq 0 ] || commands=("${chosen[@]}")
if [ "$(id -u)" -ne 0 ]; then
    exec sudo --preserve-env=QUENVIK_KIT_CACHE,XDG_CACHE_HOME,HOME "$0" "$@"
fi
if [ -n "$kits" ] && [ ! -d "$kits" ]; then
    echo "rehearsal: no kit cache at $kits; run without --cached-kits" >&2
    exit 1
fi
repository=$(git -C "$(dirname "$0")" rev-parse --show-toplevel)
commit=$(git -C "$repository" rev-parse HEAD)
[ -z "$(git -C "$repository" status --porcelain --untracked-files=no)" ] ||
    echo "rehearsal: uncommitted changes are not rehearsed, only commit $commit" >&2
work=$(realpath -m "$work")
root=$work/root
logs=$work/logs

missing=()
for tool in debootstrap slirp4netns; do command -v "$tool" >/dev/null || missing+=("$tool"); done
if [ ${#missing[@]} -gt 0 ]; then
    DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}" >/dev/null
fi

# An earlier rehearsal's root goes, once nothing is mounted in it (its namespaces end with it); a
# folder that is not a rehearsal's is left alone.
if [ -e "$work" ] && [ -n "$(ls -A "$work")" ] && [ ! -d "$logs" ]; then
    echo "rehearsal: $work is not a rehearsal's folder; name another with --work" >&2
    exit 1
fi
if findmnt -rn -o TARGET | grep -q "^$root\(/\|$\)"; then
    echo "rehearsal: something is still mounted below $root" >&2
    exit 1
fi
rm -rf --one-file-system "$work"
mkdir -p "$root" "$logs"

# This machine's Debian sources, binary packages only: the first gives debootstrap its archive, all
# go into the root's sources. Each suite's line or stanza is kept when it is of this release.
codename=$(. /etc/os-release && echo "$VERSION_CODENAME")
sources=$(python3 - "$codename" <<'PYTHON'
import glob, re, sys
codename = sys.argv[1]
entries = []  # (uri, suites, components, signed_by)
for path in sorted(glob.glob("/etc/apt/sources.list.d/*.sources")):
    for stanza in re.split(r"\n\s*\n", open(path).read()):
        fields = {}
        for line in stanza.splitlines():
            if line.startswith("#") or ":" not in line:
                continue
            key, value = line.split(":", 1)
            fields[key.strip().lower()] = value.strip()
        if "deb" not in fields.get("types", "").split() or fields.get("enabled", "yes") == "no":
            continue
        for uri in fields.get("uris", "").split():
            entries.append((uri, fields.get("suites", "").split(), fields.get("components", ""),
                            fields.get("signed-by", "")))
for path in ["/etc/apt/sources.list"] + sorted(glob.glob("/etc/apt/sources.list.d/*.list")):
    try:
        lines = open(path).read().splitlines()
    except FileNotFoundError:
        continue
    for line in lines:
        words = re.sub(r"\[[^]]*\]", "", line.split("#", 1)[0]).split()
        if len(words) >= 3 and words[0] == "deb":
            entries.append((words[1], [words[2]], " ".join(words[3:]), ""))
entries = [(uri, [s for s in suites if s.split("-")[0] == codename], components, signed)
           for uri, suites, components, signed in entries]
entries = [entry for entry in entries if entry[1]]
if not entries:
    sys.exit(f"no Debian sources of {codename} on this machine")
print(entries[0][0])
for uri, suites, components, signed in entries:
    print(f"\nTypes: deb\nURIs: {uri}\nSuites: {' '.join(suites)}\nComponents: {components}")
    if signed:
        print(f"Signed-By: {signed}")
PYTHON
)
mirror=$(head -n 1 <<<"$sources")
echo "== rehearsal: a minimal Debian $codename root from $mirror in $root"
started=$SECONDS
debootstrap --variant=minbase "$codename" "$root" "$mirror" >"$logs/debootstrap.log" 2>&1 ||
    { tail -n 30 "$logs/debootstrap.log" >&2; exit 1; }
echo "== rehearsal: root made in $((SECONDS - started)) s"
tail -n +2 <<<"$sources" >"$root/etc/apt/sources.list.d/debian.sources"
rm -f "$root/etc/apt/sources.list"
printf '127.0.0.1 localhost\n::1 localhost ip6-localhost ip6-loopback\n' >"$root/etc/hosts"
# slirp4netns's resolver.
echo 'nameserver 10.0.2.3' >"$root/etc/resolv.conf"
git -c safe.directory='*' clone --quiet --no-hardlinks "$repository" "$root$clone"
git -C "$root$clone" checkout --quiet --detach "$commit"
echo "== rehearsal: a fresh clone of $commit in $clone"

unshare --net --mount --pid --ipc --uts --fork --propagation private \
    bash "$(realpath "$0")" --inside "$root" "$logs" "$kits" "${commands[@]}" &
namespaces=$!
until [ -e "$logs/namespaces-made" ]; do
    kill -0 "$namespaces" 2>/dev/null || break
    sleep 0.1
done
slirp4netns --configure --mtu=65520 --disable-host-loopback --ready-fd=3 "$namespaces" tap0 \
    >"$logs/slirp4netns.log" 2>&1 3>"$logs/network-ready" &
network=$!
status=0
wait "$namespaces" || status=$?
kill "$network" 2>/dev/null || true
for shots in build-demo/screenshots build-demo-mingw/screenshots; do
    if [ -d "$root$clone/$shots" ]; then echo "screenshots of the demo: $root$clone/$shots"; fi
done
echo "output of each command: $logs/"
[ -n "$kits" ] || echo "the kits it built: $root/root/.cache/quenvik-kits"
exit "$status"
