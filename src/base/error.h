// The one error type of the console: a failed component call, an answer that
// cannot be read, a missing node. It carries a description that the scenario's
// error box shows as it stands, so the text must say what went wrong on its own,
// and a kind, so that code and tests can tell failures apart without reading
// the (Chinese) description.
#pragma once

#include <QByteArray>
#include <QString>

#include <exception>
#include <optional>

namespace settlement {

enum class ErrorKind {
    ComponentFailed,  // the component's call reported failure
    CreationFailed,   // no instance could be made
    UnreadableOutput, // the output is no result document
    MissingNode,      // an element or attribute that was read is not there
    HostFailed,       // the process hosting the component died or broke its contract
    Abandoned,        // the user gave up waiting for a call
    CheckFailed,      // a scenario file's check did not hold
    Usage,            // the command line or a scenario file is wrong
    Io,               // a file could not be read or written
    Unexpected,       // anything else that the platform raised
};

class Error : public std::exception
{
public:
    // A failure that the component itself reported.
    explicit Error(QString description);
    Error(ErrorKind kind, QString description);

    ErrorKind kind() const noexcept { return m_kind; }
    const QString &description() const noexcept { return m_description; }
    const char *what() const noexcept override { return m_utf8.constData(); }

private:
    ErrorKind m_kind;
    QString m_description;
    QByteArray m_utf8;
};

// The kind's name in reports and the journal ("HostFailed"), and back; none
// for a name that is no kind's.
QString errorKindName(ErrorKind kind);
std::optional<ErrorKind> errorKindFromName(const QString &name);

} // namespace settlement
