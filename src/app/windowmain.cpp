// The window's program: what the console runs when the arguments ask for the
// window rather than the terminal. It is a library of its own, opened by
// main() only then, so that the terminal's commands never load the widgets,
// the GUI and X11 libraries that it needs.
#include "windowmain.h"

#include "base/error.h"
#include "base/pathbytes.h"
#include "base/terminationsignals.h"
#include "bridge/bridgedcomponent.h"
#include "bridge/bridgelocator.h"
#include "cli/commandline.h"
#include "componentmodel/componentregistry.h"
#include "window/appicon.h"
#include "window/displayneeded.h"
#include "window/mainwindow.h"
#include "window/qttranslation.h"
#include "window/windowjournal.h"
#include "window/savelog.h"
#include "window/runscenariofile.h"
#include "workbench/workbenchwindow.h"
#include "modules/hostedcomponent.h"
#include "modules/modulelocator.h"
#include "componentmodel/settlementinterface.h"
#include "startupreport/startupreport.h"

#include <QApplication>
#include <QTimer>

#include <cstdio>
#include <memory>
#include <optional>

int settlement_console_window_main(int argc, char *argv[])
{
    using namespace settlement;
    // No display to open the window on: said in the console's words, status 2.
    std::optional<DisplayNeeded> displayNeeded(std::in_place);
    QApplication app(argc, argv);
    displayNeeded.reset();
    // Lets the desktop match the window to its menu entry.
    QGuiApplication::setDesktopFileName(QStringLiteral(SETTLEMENT_APP_ID));
    installQtTranslation(app);

    // What Qt left of the arguments, as the bytes they are.
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << pathFromBytes(argv[i]);
    const WindowOptions options = parseWindowOptions(arguments);
    if (options.exitStatus)
        return *options.exitStatus;
    ComponentRegistry registry;
    try {
        installComponents(registry, options.component);
    } catch (const Error &e) {
        std::fprintf(stderr, "settlement-console：%s\n", e.what());
        return ExitStatus::Usage;
    }

    const ComponentChoice choice = options.component;
    // Opened while the window is built.
    JournalOpening opening([choice] { return openConsoleJournal([choice] { return componentIdentity(choice); }); });
    MainWindow window(registry, opening.windowClock());
    Journal *const journal = &opening.journal();
    attachJournal(window, *journal);
    // What a host says after its run has ended goes into the journal too.
    setHostNotes([&journal = *journal](const QString &note) { journal.note(note); });
    // What a Windows component's start says while it takes long (Wine
    // preparing its prefix) shows in the window's call notice.
    setBridgeNotices([&window](const QString &text) {
        QMetaObject::invokeMethod(&window, [&window, text] { window.showComponentNotice(text); }, Qt::QueuedConnection);
    });
    installSaveLog(window);
    installRunScenarioFile(window);
    const auto openWorkbench =
        installWorkbench(window, registry, {describeAnsweringComponent(choice), journal->path(), {}});
    // SIGTERM (a logout, systemctl, a CI timeout) and SIGINT close the window
    // as its close button does: the session ends in the journal, a call in
    // progress ends with its component's process.
    TerminationSignals terminations([&window](int signal) {
        QMetaObject::invokeMethod(
            &window, [&window, signal] { window.closeForSignal(QStringLiteral("收到 %1").arg(QLatin1String(signalName(signal)))); },
            Qt::QueuedConnection);
    });
    // The icon once the window shows (before the report below looks at its paint).
    setConsoleIconAfterFirstPaint(window);
    std::unique_ptr<StartupReport> startupReport;
    if (const QString file = qEnvironmentVariable("SETTLEMENT_STARTUP_REPORT"); !file.isEmpty())
        startupReport = std::make_unique<StartupReport>(window, file);
    window.show();
    if (options.workbench)
        openWorkbench();
    // The next run's component process is started while the console is idle:
    // once the window is up, and after every run. A fresh one each time; the
    // one not used is ended when the window closes.
    const auto prepareNextRun = [&registry] { registry.prepare(SettlementInterface::ClassId); };
    QTimer::singleShot(0, &window, prepareNextRun);
    QObject::connect(&window, &MainWindow::runFinished, &window, prepareNextRun);
    const int status = app.exec();
    setBridgeNotices({});
    endPreparedModuleHost();
    endPreparedBridgeHelper();
    settleReleasedHosts();
    return terminations.received() ? exitStatusForSignal(terminations.received()) : status;
}
