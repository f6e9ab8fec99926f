// Clicks a scenario button of the window and returns once the run it started
// has ended: its last line written, its box closed, its instance released.
#pragma once

#include "window/mainwindow.h"

#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

namespace settlement {

inline void clickAndWaitForRun(MainWindow &window, const QString &button, int timeoutMs = 30000)
{
    auto *b = window.findChild<QPushButton *>(button);
    QVERIFY2(b, qPrintable(button));
    QSignalSpy finished(&window, &MainWindow::runFinished);
    b->click();
    QVERIFY2(window.isRunning() || !finished.isEmpty(), qPrintable(button));
    if (finished.isEmpty())
        QVERIFY(finished.wait(timeoutMs));
    QCOMPARE(finished.size(), 1);
}

} // namespace settlement
