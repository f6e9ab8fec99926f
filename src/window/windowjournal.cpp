#include "window/windowjournal.h"

#include "window/mainwindow.h"
#include "base/heaptrim.h"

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

JournalOpening::JournalOpening(Open open)
    : m_opening(std::async(std::launch::async, [open = std::move(open)] {
        std::unique_ptr<Journal> journal = open();
        // What opening it took and let go of (checking the file, bringing it
        // forward) stays in this thread's heap otherwise, which the window's
        // thread never reuses.
        giveBackFreedMemory();
        return journal;
    }))
{
}

JournalOpening::~JournalOpening()
{
    // A journal still being opened is closed as soon as it is open.
    if (m_opening.valid())
        m_opening.wait();
}

Journal &JournalOpening::journal()
{
    const std::lock_guard guard(m_lock);
    if (!m_journal)
        m_journal = m_opening.get();
    return *m_journal;
}

Journal::Clock JournalOpening::windowClock(Journal::Clock clock)
{
    struct Shared
    {
        std::once_flag once;
        Journal::Clock clock;
    };
    auto shared = std::make_shared<Shared>();
    return [this, shared, clock = std::move(clock)] {
        std::call_once(shared->once, [&] { shared->clock = journal().windowClock(clock); });
        return shared->clock();
    };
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
