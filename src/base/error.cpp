/*
 * Implements the error type and the two-way mapping between its kinds and their names, both read
 * from one table.
 */
#include "base/error.h"

#include <utility>

namespace settlement {

namespace {

// A kind without a row here would be written as "Unexpected", and its name would not be read back.
const std::pair<ErrorKind, const char *> kindNames[] = {
    {ErrorKind::ComponentFailed, "ComponentFailed"}, {ErrorKind::CreationFailed, "CreationFailed"},
    {ErrorKind::UnreadableOutput, "UnreadableOutput"}, {ErrorKind::MissingNode, "MissingNode"},
    {ErrorKind::HostFailed, "HostFailed"}, {ErrorKind::Abandoned, "Abandoned"},
    {ErrorKind::CheckFailed, "CheckFailed"}, {ErrorKind::Usage, "Usage"},
    {ErrorKind::Io, "Io"}, {ErrorKind::Unexpected, "Unexpected"},
};

} // namespace

QString errorKindName(ErrorKind kind)
{
    for (const auto &[k, name] : kindNames) {
        if (k == kind)
            return QString::fromLatin1(name);
    }
    return QStringLiteral("Unexpected");
}

std::optional<ErrorKind> errorKindFromName(const QString &name)
{
    for (const auto &[k, n] : kindNames) {
        if (name == QLatin1String(n))
            return k;
    }
    return std::nullopt;
}

Error::Error(QString description)
    : Error(ErrorKind::ComponentFailed, std::move(description))
{
}

// The UTF-8 copy is made from the member, since the parameter has been moved from; this relies on
// m_description being declared before m_utf8. what() points into that copy, so its text lasts as
// long as the Error.
Error::Error(ErrorKind kind, QString description)
    : m_kind(kind)
    , m_description(std::move(description))
    , m_utf8(m_description.toUtf8())
{
}

} // namespace settlement
