/*
 * Text for the terminal is measured in columns per code point, and padding and line breaking build
 * on that measure. Lines are encoded and flushed whole, so output on the two streams appears in
 * the order of the calls. The width from terminalColumns() can go straight into wrapped(), where 0
 * means no breaking.
 */
#include "cli/terminal.h"

#include "cli/commandline.h"

#include <utf8proc.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include <sys/ioctl.h>
#include <unistd.h>

namespace settlement {

void printLine(std::FILE *stream, const QString &text)
{
    const QByteArray bytes = (text + u'\n').toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
    std::fflush(stream);
}

int displayWidth(QStringView text)
{
    int width = 0;
    for (const char32_t c : text.toUcs4()) {
        // Control characters (-1) take no column of their own.
        width += std::max(0, utf8proc_charwidth(utf8proc_int32_t(c)));
    }
    return width;
}

QString padded(const QString &text, int width)
{
    const int fill = std::abs(width) - displayWidth(text);
    if (fill <= 0)
        return text;
    // Two CJK characters padded to -5 take 4 columns, so one blank goes in front.
    return width > 0 ? text + QString(fill, u' ') : QString(fill, u' ') + text;
}

namespace {

bool closingSign(char32_t c)
{
    return std::u32string_view(U"、。，：；）！？”」』》〉】,.;:!?)]}").find(c) != std::u32string_view::npos;
}

bool openingSign(char32_t c)
{
    return std::u32string_view(U"（“「『《〈【([{").find(c) != std::u32string_view::npos;
}

int columnsOf(char32_t c)
{
    return std::max(0, utf8proc_charwidth(utf8proc_int32_t(c)));
}

} // namespace

QString wrapped(const QString &text, int width, int indent)
{
    if (width <= 0)
        return text;
    const QList<uint> codes = text.toUcs4();
    const std::u32string all(codes.begin(), codes.end());
    QStringList lines;
    std::u32string line;
    int lineWidth = 0;
    // Where line may be cut: the length to keep, and where the rest starts.
    std::optional<std::pair<size_t, size_t>> cut;
    // Ends the current line after keep characters and starts the next with the indent and what
    // follows restFrom. Blanks around the cut are dropped, and the width is counted anew because
    // the carried rest already takes columns.
    auto breakLine = [&](size_t keep, size_t restFrom) {
        std::u32string kept = line.substr(0, keep);
        while (!kept.empty() && kept.back() == U' ')
            kept.pop_back();
        lines << QString::fromStdU32String(kept);
        std::u32string rest = line.substr(restFrom);
        while (!rest.empty() && rest.front() == U' ')
            rest.erase(rest.begin());
        line = std::u32string(size_t(indent), U' ') + rest;
        lineWidth = 0;
        for (const char32_t c : line)
            lineWidth += columnsOf(c);
        cut.reset();
    };
    for (size_t i = 0; i < all.size(); ++i) {
        const char32_t c = all[i];
        if (!line.empty()) {
            const char32_t before = line.back();
            // The cut is noted before c is appended, so it points at c itself. For "ab cd" at
            // width 4 it is 2; the d makes 5 columns, "ab" is finished and " cd" goes on as "cd".
            if (c == U' ')
                cut = std::pair(line.size(), line.size());
            else if ((columnsOf(c) == 2 || columnsOf(before) == 2) && !closingSign(c) && !openingSign(before)
                     && before != U' ')
                cut = std::pair(line.size(), line.size());
        }
        line += c;
        lineWidth += columnsOf(c);
        // A cut within the indent would finish a blank line and carry the same text on again.
        // Without a usable cut, as in a long word, the line grows past width.
        if (lineWidth > width && cut && cut->first > size_t(indent))
            breakLine(cut->first, cut->second);
    }
    lines << QString::fromStdU32String(line);
    return lines.join(u'\n');
}

int terminalColumns()
{
    winsize size{};
    if (::isatty(STDOUT_FILENO) && ::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0)
        return size.ws_col;
    return 0;
}

int usageError(const QString &what)
{
    printLine(stderr, QStringLiteral("settlement-console：") + what);
    return ExitStatus::Usage;
}

} // namespace settlement
