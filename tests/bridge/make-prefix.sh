#!/bin/sh
# Makes the Wine prefix that the bridge's tests use, once per build folder,
# and registers the test component of each bitness in it with Wine's own
# regsvr32, as a user would.
#   make-prefix.sh PREFIX DLL64 DLL32
# A prefix that holds both registrations already is reused as it stands.
set -eu
prefix=$1
dll64=$2
dll32=$3
for dll in "$dll64" "$dll32"; do
    [ -f "$dll" ] || { echo "the test component $dll is not built" >&2; exit 1; }
done
export WINEPREFIX="$prefix" WINEDEBUG=-all
# No dialogs offering to download .NET or HTML engines into a test prefix.
export WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY

windows_path() {
    printf 'Z:%s' "$1" | tr / '\\'
}
registered() {
    # The registry file doubles every backslash.
    grep -qiF "$(windows_path "$1" | sed 's/\\/\\\\/g')" "$prefix/system.reg" 2>/dev/null
}

if registered "$dll64" && registered "$dll32"; then
    echo "reusing the Wine prefix $prefix"
    exit 0
fi
# The registry reaches its files when the prefix's wineserver ends; one that a
# test left running would hold it for minutes.
/usr/lib/wine/wineserver64 -k 2>/dev/null || true
if [ ! -f "$prefix/system.reg" ]; then
    echo "making the Wine prefix $prefix"
    mkdir -p "$prefix"
    wineboot -i </dev/null >/dev/null 2>&1
fi
/usr/lib/wine/wine64 regsvr32 /s "$(windows_path "$dll64")" </dev/null >/dev/null 2>&1
/usr/lib/wine/wine regsvr32 /s "$(windows_path "$dll32")" </dev/null >/dev/null 2>&1
/usr/lib/wine/wineserver64 -w
registered "$dll64" && registered "$dll32" || { echo "the test component did not register in $prefix" >&2; exit 1; }
echo "registered the test component in $prefix"
