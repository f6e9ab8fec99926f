#include "cli/terminal.h"

#include "cli/commandline.h"

#include <utf8proc.h>

#include <algorithm>
#include <cstdlib>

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
    return width > 0 ? text + QString(fill, u' ') : QString(fill, u' ') + text;
}

int usageError(const QString &what)
{
    printLine(stderr, QStringLiteral("settlement-console：") + what);
    return ExitStatus::Usage;
}

} // namespace settlement
