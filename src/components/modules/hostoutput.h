// What a component host and its module write to their standard output and
// error. The host gets a pipe of its own for both, never the console's: the
// console's standard output is its log (`run`), and a module's prints must not
// be taken for the console's lines nor reach the terminal raw. Each line is
// written to the console's standard error, marked as the module's, with every
// control character shown as \xHH, so that no escape sequence reaches the
// terminal.
#pragma once

#include "base/inputfile.h"

#include <QByteArray>
#include <QString>

#include <thread>

namespace settlement {

namespace Internal {

class HostOutput
{
public:
    // Reads readFd (the pipe's reading end, taken over) on a thread of its own.
    HostOutput(int readFd, QString modulePath);
    // Once the host has ended: what is left is written, for at most a moment.
    ~HostOutput();
    HostOutput(const HostOutput &) = delete;
    HostOutput &operator=(const HostOutput &) = delete;

    // The line as the console writes it: "settlement-console：组件模块 PATH 写出：TEXT".
    static QString markedLine(const QString &modulePath, const QByteArray &line);

private:
    void relay();
    void emitLine(const QByteArray &line) const;

    FileDescriptor m_read;
    FileDescriptor m_wake;
    QString m_modulePath;
    std::thread m_thread;
};

} // namespace Internal

} // namespace settlement
