# perl -CSD -p manpage-line-breaks.pl PAGE > NEW_PAGE
# The program's help is Chinese, and groff breaks lines only at blanks, which
# Chinese text has few of: it warns that it cannot break or adjust a line, and
# the page runs off the screen. This marks where a line may break (\:, which
# prints nothing): after a Chinese character or full-width sign, unless an
# opening bracket, and before a Chinese character that follows a letter or
# digit; never before a closing sign (、。，：；）！？” 」). The page is set
# ragged-right, as the blanks cannot stretch such a line evenly.
s/^(\.TH .*)$/$1\n.ad l/;
s/(?<=[\p{Han}\x{3000}-\x{3007}\x{3009}\x{300B}\x{300D}\x{300F}-\x{303F}\x{FF01}-\x{FF07}\x{FF09}-\x{FFEF}])(?=[^\s\x{3001}\x{3002}\x{FF0C}\x{FF1A}\x{FF1B}\x{FF09}\x{FF01}\x{FF1F}\x{201D}\x{300D}])/\\:/g;
s/(?<=[A-Za-z0-9])(?=\p{Han})/\\:/g;
