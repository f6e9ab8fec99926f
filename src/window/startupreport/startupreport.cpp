/*
 * Times a window's first paint, then writes that time and the resident memory to a file and closes
 * the window. The constructor filters the window's events; the first paint starts two timers, one
 * after the other, and the second calls report().
 */
#include "startupreport.h"

#include <QEvent>
#include <QFile>
#include <QTimer>
#include <QWidget>

#include <ctime>

namespace settlement {

StartupReport::StartupReport(QWidget &window, QString file)
    : m_window(window)
    , m_file(std::move(file))
{
    window.installEventFilter(this);
}

bool StartupReport::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == &m_window && event->type() == QEvent::Paint && m_paintedUs < 0) {
        // Zero marks the paint as seen before its time is known, so that another paint in between
        // starts no second pair of timers.
        m_paintedUs = 0;
        // After this paint, and what it sends to the screen, is done.
        QTimer::singleShot(0, this, [this] {
            timespec now{};
            ::clock_gettime(CLOCK_MONOTONIC, &now);
            m_paintedUs = qint64(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
            QTimer::singleShot(2000, this, [this] { report(); });
        });
    }
    return false;
}

void StartupReport::report()
{
    // Stays -1 in the report when the status cannot be read or has no VmRSS line.
    qint64 residentKiB = -1;
    QFile status(QStringLiteral("/proc/self/status"));
    if (status.open(QIODevice::ReadOnly)) {
        for (const QByteArray &line : status.readAll().split('\n'))
            if (line.startsWith("VmRSS:"))
                residentKiB = line.mid(6).trimmed().split(' ').value(0).toLongLong();
    }
    QFile out(m_file);
    if (out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        out.write(QByteArray::number(m_paintedUs) + ' ' + QByteArray::number(residentKiB) + '\n');
    m_window.close();
}

} // namespace settlement
