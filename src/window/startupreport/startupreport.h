// SETTLEMENT_STARTUP_REPORT=FILE, for measuring the start-up: once a
// window's first paint is done, and again after two idle seconds, what the
// clock (CLOCK_MONOTONIC, µs) and the resident memory (KiB) say is written to
// FILE, "PAINTED_US IDLE_KIB"; then the window closes as its close button
// closes it. The console's window and the bare window it is measured
// against report the same way.
#pragma once

#include <QObject>
#include <QString>

class QWidget;

namespace settlement {

class StartupReport : public QObject
{
public:
    StartupReport(QWidget &window, QString file);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void report();

    QWidget &m_window;
    QString m_file;
    qint64 m_paintedUs = -1;
};

} // namespace settlement
