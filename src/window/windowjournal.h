// Journalling the console window: the session, the run observer, the
// clear-log hook, and telling the user once when the journal cannot be used,
// in a window of its own, leaving the main window and its log as they are.
#pragma once

#include "journal/journal.h"

#include <functional>
#include <future>
#include <memory>
#include <mutex>

namespace settlement {

class MainWindow;

// The default journal with this console's session begun; the component that
// answers is asked again at every run.
std::unique_ptr<Journal> openConsoleJournal(std::function<ComponentIdentity()> component = &currentComponentIdentity);

// The journal opened, and its session begun, on a thread of its own while the
// window is being built (opening it takes as long as building half the
// window). The window is built with windowClock(): its first reading, the
// banner's, waits until the journal is open, so the banner, the session and
// every run after them are journalled as when the journal was opened first.
// It must outlive the window.
class JournalOpening
{
public:
    using Open = std::function<std::unique_ptr<Journal>()>;
    // open() runs on the thread; it must not throw.
    explicit JournalOpening(Open open);
    ~JournalOpening();
    JournalOpening(const JournalOpening &) = delete;
    JournalOpening &operator=(const JournalOpening &) = delete;

    // Waits until it is open. From any thread.
    Journal &journal();
    Journal::Clock windowClock(Journal::Clock clock = &QDateTime::currentDateTime);

private:
    std::mutex m_lock;
    std::future<std::unique_ptr<Journal>> m_opening;
    std::unique_ptr<Journal> m_journal;
};

// The window must have been built with journal.windowClock(). The journal
// must outlive the window.
void attachJournal(MainWindow &window, Journal &journal);

} // namespace settlement
