// A headless X server of the console's own, for Windows components that open
// windows (a hidden window for their reader, a message box) when the console
// has no display: on the command line, in CI, over ssh. Wine has no graphics
// driver without one, and such a component then fails where on a desktop it
// works.
//
// The server (Xvfb) starts on the first need and serves every helper of the
// console; it ends with the console however the console ends, a kill -9
// included: a small watcher process holds one end of a pipe whose other end
// only the console holds, and ends the server when that pipe closes. Its
// clients need the cookie in its own authority file, so that no other user
// of the machine can reach the component's windows.
#pragma once

#include <QString>

#include <sys/types.h>

namespace settlement {

struct PrivateDisplay
{
    // ":N", or empty when there is none, and then problem says why.
    QString display;
    // The authority file for XAUTHORITY.
    QString authority;
    QString problem;
};

// The console's private display, started now unless it runs already.
// program is the X server to run (Xvfb); thread-safe.
PrivateDisplay privateDisplay(const QString &program = QStringLiteral("Xvfb"));

// The X server's process id while it runs, else 0; for tests.
pid_t privateDisplayServer();

} // namespace settlement
