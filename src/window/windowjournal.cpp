#include "window/windowjournal.h"

#include "window/mainwindow.h"

#include <QApplication>
#include <QMessageBox>
#include <QPointer>

#include <cstdio>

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
    // Told from whichever thread met the problem: on standard error at once,
    // in a notice beside the window once the event loop runs.
    journal.setProblemHandler([shown](const QString &problem) {
        const QByteArray line = (QStringLiteral("settlement-console：记录库：") + problem + u'\n').toUtf8();
        std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
        std::fflush(stderr);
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
