#!/bin/sh
# The package on a machine that has nothing else: a minimal Debian 12 tree
# (mmdebstrap, variant apt: the essential packages and apt), the package
# installed into it with `apt-get install --no-install-recommends`, and the
# program started in it. Its X server (Xvfb) runs outside the tree, so that
# nothing the check itself needs is installed into the tree where it could
# stand in for a dependency the package forgot. Checks that the program's
# window comes up and stays, that the tree has a CJK font for its captions, and
# leaves a screenshot of the screen as CACHE/fresh-system.png.
#   fresh-system.sh CACHE PACKAGE.deb
# CACHE keeps the tree's base (base.tar, remade when older than
# SETTLEMENT_FRESH_SYSTEM_DAYS days, default 7) and the downloaded packages
# (archives/) from one run to the next. Needs root, mmdebstrap, xvfb-run,
# xwininfo and ImageMagick. The tree gets the Debian sources of this machine.
set -eu
window_title="门诊实时结算HIS调用接口示例"
fail() { echo "fresh-system: $*" >&2; exit 1; }

# Under xvfb-run: starts the program in the tree, waits for its window, takes
# the screenshot and ends the program.
if [ "${1:-}" = "--under-x" ]; then
    cache=$2 tree=$3
    cp "$XAUTHORITY" "$tree/tmp/xauthority"
    unshare --mount --fork sh -c 'mount -t proc proc "$0/proc" && exec chroot "$0" /tmp/start "$1"' \
        "$tree" "$DISPLAY" >"$cache/program.log" 2>&1 &
    shown=""
    for _ in $(seq 100); do
        if xwininfo -root -tree | grep -qF "\"$window_title\""; then shown=yes; break; fi
        sleep 0.2
    done
    # Painted by then.
    [ -n "$shown" ] && sleep 1
    import -window root "$cache/fresh-system.png"
    pid=$(cat "$tree/tmp/pid" 2>/dev/null || true)
    alive=""
    if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then alive=yes; kill "$pid"; fi
    wait
    [ -n "$shown" ] || { cat "$cache/program.log" >&2; fail "no window \"$window_title\" came up"; }
    [ -n "$alive" ] || { cat "$cache/program.log" >&2; fail "the program did not stay"; }
    exit 0
fi

cache=$(mkdir -p "$1" && cd "$1" && pwd)
deb=$(cd "$(dirname "$2")" && pwd)/$(basename "$2")
days=${SETTLEMENT_FRESH_SYSTEM_DAYS:-7}
[ "$(id -u)" -eq 0 ] || fail "needs root (chroot and mounts)"

base=$cache/base.tar
if [ -z "$(find "$base" -mtime "-$days" 2>/dev/null)" ]; then
    sources=""
    for file in /etc/apt/sources.list /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources; do
        [ -s "$file" ] && sources="$sources $file"
    done
    echo "fresh-system: making the base tree from$sources"
    # The lists stay in the base, so that each run's update fetches only what changed.
    # shellcheck disable=SC2086
    mmdebstrap --quiet --variant=apt --skip=cleanup/apt/lists bookworm "$cache/base.new.tar" $sources
    mv "$cache/base.new.tar" "$base"
fi

tree=$cache/tree
rm -rf "$tree"
mkdir -p "$tree" "$cache/archives/partial"
tar -C "$tree" -xf "$base"
mkdir -p "$tree/tmp/packages"
cp "$deb" "$tree/tmp/packages/"

# In a mount namespace of its own: the mounts end with it, whatever happens.
in_tree() {
    unshare --mount --fork sh -c '
        tree=$1; shift
        mount -t proc proc "$tree/proc"
        mount --rbind /dev "$tree/dev"
        mount --bind "$0" "$tree/var/cache/apt/archives"
        exec chroot "$tree" "$@"' "$cache/archives" "$tree" "$@"
}

echo "fresh-system: apt-get install --no-install-recommends $(basename "$deb")"
in_tree sh -c 'apt-get update -qq && DEBIAN_FRONTEND=noninteractive \
    apt-get install -y -qq --no-install-recommends /tmp/packages/*.deb >/tmp/install.log 2>&1 \
    || { cat /tmp/install.log; exit 1; }'
in_tree dpkg-query -W -f='${Status}\n' settlement-console | grep -q "install ok installed" \
    || fail "settlement-console is not installed in the tree"
fonts=$(in_tree fc-list ':lang=zh-cn' family)
[ -n "$fonts" ] || fail "no font in the tree covers Chinese (fc-list :lang=zh-cn)"
echo "fresh-system: Chinese in the tree's fonts: $(echo "$fonts" | head -1)"

# The program, started in the tree by /tmp/start, which leaves its process id
# in the tree's /tmp/pid.
cat >"$tree/tmp/start" <<'START'
#!/bin/sh
echo $$ >/tmp/pid
exec env -i HOME=/root PATH=/usr/bin:/bin LANG=C.UTF-8 DISPLAY="$1" XAUTHORITY=/tmp/xauthority settlement-console
START
chmod +x "$tree/tmp/start"
xvfb-run -a -s "-screen 0 1024x768x24" "$0" --under-x "$cache" "$tree"
colours=$(convert "$cache/fresh-system.png" -format '%k' info:)
[ "$colours" -gt 16 ] || fail "the screenshot $cache/fresh-system.png has only $colours colours"
echo "fresh-system: the window came up in the fresh tree ($cache/fresh-system.png)"
rm -rf "$tree"
