#include "cli/terminal.h"

#include "cli/commandline.h"

namespace settlement {

void printLine(std::FILE *stream, const QString &text)
{
    const QByteArray bytes = (text + u'\n').toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
    std::fflush(stream);
}

int usageError(const QString &what)
{
    printLine(stderr, QStringLiteral("settlement-console：") + what);
    return ExitStatus::Usage;
}

} // namespace settlement
