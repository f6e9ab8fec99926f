// Journalling the console window: the session, the run observer, the
// clear-log hook, and telling the user once when the journal cannot be used,
// in a window of its own, leaving the main window and its log as they are.
#pragma once

#include "journal/journal.h"

#include <functional>
#include <memory>

namespace settlement {

class MainWindow;

// The default journal with this console's session begun; the component that
// answers is asked again at every run.
std::unique_ptr<Journal> openConsoleJournal(std::function<ComponentIdentity()> component = &currentComponentIdentity);

// The window must have been built with journal.windowClock(). The journal
// must outlive the window.
void attachJournal(MainWindow &window, Journal &journal);

} // namespace settlement
