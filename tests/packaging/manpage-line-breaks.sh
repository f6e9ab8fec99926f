#!/bin/sh
# The manual page's Chinese lines: as help2man writes them, groff cannot break
# or adjust them and man warns (lintian's groff-message); after
# packaging/manpage-line-breaks.pl it breaks them without a warning, and the
# text reads the same.
#   manpage-line-breaks.sh SCRIPT PAGE
set -eu
script=$1 page=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# As lintian reads a page.
warnings() {
    LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z "$1" 2>&1 >/dev/null
}
text() {
    # Joined up, and without the hyphens of words that groff split.
    LC_ALL=C.UTF-8 MANWIDTH=80 man -E UTF-8 -l "$1" 2>/dev/null | sed -n '/^DESCRIPTION/,$p' | sed 's/‐//g' | tr -d ' \n'
}

[ -n "$(warnings "$page")" ] || { echo "the page as help2man writes it gives no warning: the check shows nothing"; exit 1; }
perl -CSD -p "$script" "$page" >"$work/page.1"
found=$(warnings "$work/page.1")
[ -z "$found" ] || { echo "groff still warns:"; echo "$found"; exit 1; }
[ "$(text "$work/page.1")" = "$(text "$page")" ] || { echo "the text changed:"; text "$work/page.1"; exit 1; }
# No line begins with a closing sign.
if LC_ALL=C.UTF-8 MANWIDTH=80 man -E UTF-8 -l "$work/page.1" 2>/dev/null | grep -qE '^ *[，。：；）、]'; then
    echo "a line begins with a closing sign"; exit 1
fi
echo "1 passed, 0 failed"
