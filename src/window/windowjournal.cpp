#include "window/windowjournal.h"

#include "window/mainwindow.h"

#include <QApplication>
#include <QMessageBox>
#include <QPointer>

namespace settlement {

std::unique_ptr<Journal> openConsoleJournal(std::function<ComponentIdentity()> component)
{
    std::unique_ptr<Journal> journal = Journal::openDefault();
    journal->beginSession(component(), component);
    return journal;
}

void attachJournal(MainWindow &window, Journal &journal)
{
    window.setRunObserver(&journal.observer());
    window.setClearLogHook([&journal] { journal.logCleared(); });
    QPointer<MainWindow> shown(&window);
    // Told from whichever thread met the problem; shown once the event loop runs.
    journal.setProblemHandler([shown](const QString &problem) {
        QMetaObject::invokeMethod(
            qApp,
            [shown, problem] {
                if (!shown)
                    return;
                auto *notice = new QMessageBox(QMessageBox::Warning, QStringLiteral("记录库"), problem, QMessageBox::Ok,
                                               shown);
                notice->setObjectName(QStringLiteral("journalNotice"));
                notice->setWindowModality(Qt::NonModal);
                notice->setAttribute(Qt::WA_DeleteOnClose);
                notice->show();
            },
            Qt::QueuedConnection);
    });
}

} // namespace settlement
