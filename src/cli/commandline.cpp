/*
 * Decides whether a command line belongs to the terminal or to the window, and carries out the
 * terminal's part. wantsTerminal works on the raw argv with the option tables here and needs no Qt
 * application object; runTerminal creates a QCoreApplication and passes run and journal on to
 * their own functions, or answers help, version and errors itself. parseWindowOptions reads the
 * line for the window. It shares componentChoice with runMain, so --component, --simulator and
 * --replay follow the same rules in both.
 */
#include "cli/commandline.h"

#include "base/pathbytes.h"

#include "base/error.h"

#include "cli/commandparsers.h"
#include "cli/journalcommand.h"
#include "cli/operationdescription.h"
#include "cli/runcommand.h"
#include "cli/terminal.h"
#include "journal/journal.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <cstdio>
#include <cstring>
#include <string>

namespace settlement {

namespace {

const QString ProgramName = QStringLiteral("settlement-console");

// The component options, checked: a file that is named must be readable.
std::optional<ComponentChoice> componentChoice(const QCommandLineParser &parser, QString &problem)
{
    // With none of the three options set, the choice stays as ComponentChoice constructs it. An
    // empty result means that problem holds the reason.
    ComponentChoice choice;
    if (int(parser.isSet(Options::component)) + int(parser.isSet(Options::simulator)) + int(parser.isSet(Options::replay)) > 1) {
        problem = QStringLiteral("--component、--simulator 和 --replay 只能选一个");
        return {};
    }
    if (parser.isSet(Options::replay)) {
        choice.source = ComponentChoice::Source::Replay;
        choice.path = parser.value(Options::replay);
    }
    if (parser.isSet(Options::simulator))
        choice.source = ComponentChoice::Source::Simulator;
    if (parser.isSet(Options::component)) {
        choice.source = ComponentChoice::Source::File;
        choice.path = parser.value(Options::component);
        if (const QString reason = componentFileProblem(choice.path); !reason.isEmpty()) {
            problem = reason;
            return {};
        }
    }
    return choice;
}

// `journal ...`: the journal's verbs, on the default journal.
int journalCommand(const QStringList &arguments)
{
    QByteArray out, err;
    // The callback writes its bytes to stdout as they come, so they stand ahead of what is
    // collected in out, which is written after the call returns.
    const int status = runJournalCommand(Journal::defaultPath(), arguments, out, err, [](const char *bytes, qsizetype size) {
        std::fwrite(bytes, 1, size_t(size), stdout);
    });
    std::fwrite(out.constData(), 1, size_t(out.size()), stdout);
    // Flushed before the message goes to stderr, so that on a terminal showing both the output
    // comes first.
    std::fflush(stdout);
    if (!err.isEmpty()) {
        QString line = QString::fromUtf8(err).trimmed();
        printLine(stderr, ProgramName + QStringLiteral("：") + line);
    }
    return status;
}

// `run ...`: its own options, checked, then the runs.
int runMain(const QStringList &arguments)
{
    QCommandLineParser parser;
    setUpParser(parser, Command::Run);
    if (!parser.parse(arguments))
        return usageError(parser.errorText());
    if (helpRequested(parser)) {
        printLine(stdout, commandHelp(Command::Run, terminalColumns()));
        return ExitStatus::Success;
    }

    // Descriptions are answered before the component and the run's options are checked, so they
    // need neither a component nor a scenario.
    if (parser.isSet(Options::describe)) {
        const QString name = parser.value(Options::describe);
        if (name == QLatin1String("all")) {
            QStringList all;
            for (const QString &each : describedOperationNames())
                all << describeOperation(*describedOperation(each));
            printLine(stdout, all.join(u'\n').trimmed());
            return ExitStatus::Success;
        }
        const std::optional<int> operation = describedOperation(name);
        if (!operation) {
            return usageError(QStringLiteral("没有叫“%1”的操作（可用：%2，或 all）")
                                  .arg(name, describedOperationNames().join(QStringLiteral("、"))));
        }
        printLine(stdout, describeOperation(*operation).trimmed());
        return ExitStatus::Success;
    }

    QString problem;
    RunOptions options;
    if (const auto choice = componentChoice(parser, problem))
        options.component = *choice;
    else
        return usageError(problem);
    options.scenarios = parser.positionalArguments();
    options.logFile = parser.value(Options::log);
    options.junitFile = parser.value(Options::junit);
    options.failOnState = parser.isSet(Options::failOnState);
    options.journal = !parser.isSet(Options::noJournal);
    // The value is tested even when --repeat is absent, so the option's default has to be a
    // positive integer too.
    bool isNumber = false;
    options.repeat = parser.value(Options::repeat).toInt(&isNumber);
    if (!isNumber || options.repeat < 1)
        return usageError(QStringLiteral("--repeat 要一个正整数，不是“%1”").arg(parser.value(Options::repeat)));
    // One --set that cannot be parsed refuses the whole command before anything is run.
    try {
        for (const QString &assignment : parser.values(Options::set)) {
            const auto [name, value] = parseVariableAssignment(assignment);
            options.variables.insert(name, value);
        }
    } catch (const Error &e) {
        return usageError(e.description());
    }
    options.variablesFile = parser.value(Options::vars);
    options.dataFile = parser.value(Options::data);
    if (parser.isSet(Options::dataEncoding)) {
        if (options.dataFile.isEmpty())
            return usageError(QStringLiteral("--data-encoding 只和 --data 一起用"));
        if (!dataEncodingFromName(parser.value(Options::dataEncoding), options.dataEncoding))
            return usageError(QStringLiteral("--data-encoding 要 utf-8 或 gb18030，不是“%1”").arg(parser.value(Options::dataEncoding)));
    }
    options.bail = parser.isSet(Options::bail);
    if (parser.isSet(Options::callTimeout)) {
        const double seconds = parser.value(Options::callTimeout).toDouble(&isNumber);
        // Written as !(seconds > 0) so that NaN, which compares false with everything, is refused
        // too. The upper bound of 86400 keeps out infinity and lets the conversion below fit a
        // qint64.
        if (!isNumber || !(seconds > 0) || seconds > 24 * 3600)
            return usageError(QStringLiteral("--call-timeout 要一个正的秒数（最多一天），不是“%1”").arg(parser.value(Options::callTimeout)));
        // Adding 0.5 rounds to the nearest millisecond: 0.0296 s is 29.6 ms, becomes 30.1 and is
        // cut to 30.
        options.callTimeout = std::chrono::milliseconds(qint64(seconds * 1000 + 0.5));
    }
    return runCommand(options);
}

// The options that the window takes, with those of them that take a value,
// and those that Qt's application object takes (with one dash or two).
const char *const WindowOptionNames[] = {"component", "simulator", "replay"};
// An option that takes a value has to stand in both lists. If replay were missing here, the file
// name after "--replay" would look like a word, and wantsTerminal would choose the terminal.
const char *const WindowValueOptions[] = {"component", "replay"};
const char *const QtOptionNames[] = {"platform", "platformpluginpath", "platformtheme", "plugin", "qmljsdebugger",
                                     "qwindowgeometry", "qwindowicon", "qwindowtitle", "reverse", "session", "style",
                                     "stylesheet", "widgetcount", "display", "geometry", "title", "name", "visual",
                                     "ncols", "cmap", "nograb", "dograb", "sync", "fn", "font", "bg", "background",
                                     "fg", "foreground", "btn", "button", "im", "inputstyle"};
// The names above without those that stand alone, such as reverse and sync.
const char *const QtValueOptions[] = {"platform", "platformpluginpath", "platformtheme", "plugin", "qmljsdebugger",
                                      "qwindowgeometry", "qwindowicon", "qwindowtitle", "session", "style",
                                      "stylesheet", "display", "geometry", "title", "name", "visual", "ncols", "fn",
                                      "font", "bg", "background", "fg", "foreground", "btn", "button", "im",
                                      "inputstyle"};

// "--component=x" and "-style" alike give "component" and "style".
std::string optionName(const char *argument)
{
    // The argument must start with a dash, since argument[1] is read: for a lone "-" that is the
    // terminating zero, and the name comes out empty.
    std::string name(argument + (argument[1] == '-' ? 2 : 1));
    return name.substr(0, name.find('='));
}

// Taking the array by reference lets N be deduced, so a name added to a table is searched with no
// count to update.
template<size_t N>
bool named(const char *const (&names)[N], const std::string &name)
{
    for (const char *candidate : names) {
        if (name == candidate)
            return true;
    }
    return false;
}

// Qt's names count with one dash or two, the window's own only with two: "--component" is the
// window's, "-component" is not.
bool isWindowOption(const char *argument)
{
    const std::string name = optionName(argument);
    return named(QtOptionNames, name) || (argument[1] == '-' && named(WindowOptionNames, name));
}

bool takesValue(const char *argument)
{
    // "--style=x" carries its value with it, so the argument that follows is looked at on its own.
    if (std::strchr(argument, '='))
        return false;
    const std::string name = optionName(argument);
    return named(QtValueOptions, name) || (argument[1] == '-' && named(WindowValueOptions, name));
}

const char *const TerminalOptions[] = {"-h", "--help", "--help-all", "-v", "--version", "--list-components"};

} // namespace

// False means the window. With arguments, that is the answer only if everything after an optional
// leading workbench is an option of the window or of Qt, or the value of one.
bool wantsTerminal(int argc, char *argv[])
{
    if (argc < 2)
        return false;
    // `workbench` is the window's; any other command, or a word that is none,
    // answers in the terminal, which says which are known.
    const bool workbench = std::strcmp(argv[1], "workbench") == 0;
    if (argv[1][0] != '-' && !workbench)
        return true;
    for (int i = workbench ? 2 : 1; i < argc; ++i) {
        if (argv[i][0] != '-')
            return true;
        for (const char *option : TerminalOptions) {
            if (std::strcmp(argv[i], option) == 0)
                return true;
        }
        // An option that neither the window nor Qt takes is refused in the
        // terminal too, rather than after the display has been opened (or
        // failed to open).
        if (argv[i][0] == '-' && !isWindowOption(argv[i]))
            return true;
        // Steps over the value, so that "fusion" in "-style fusion" is not taken for a word that
        // belongs to the terminal.
        if (takesValue(argv[i]))
            ++i;
    }
    return false;
}

int runTerminal(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(ProgramName);
    QCoreApplication::setApplicationVersion(QStringLiteral(SETTLEMENT_VERSION));
    installCommandLineTexts();

    // As the bytes they are: a file name that is no UTF-8 still names its file.
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << pathFromBytes(argv[i]);
    // A command's arguments are its own, help included.
    if (arguments.size() > 1 && arguments[1] == QLatin1String("run"))
        return runMain(arguments.mid(0, 1) + arguments.mid(2));
    // The journal gets its words without the program's name, while run keeps it, because
    // QCommandLineParser skips the first element of the list that it parses.
    if (arguments.size() > 1 && arguments[1] == QLatin1String("journal"))
        return journalCommand(arguments.mid(2));
    // wantsTerminal sends a workbench line here when it finds something that the window does not
    // take. Once help and stray words are dealt with, an option must be the cause, so each way
    // through this block ends in help or a usage error.
    if (arguments.size() > 1 && arguments[1] == QLatin1String("workbench")) {
        QCommandLineParser workbench;
        setUpParser(workbench, Command::Workbench);
        if (!workbench.parse(arguments.mid(0, 1) + arguments.mid(2)))
            return usageError(workbench.errorText());
        if (helpRequested(workbench)) {
            printLine(stdout, commandHelp(Command::Workbench, terminalColumns()));
            return ExitStatus::Success;
        }
        if (!workbench.positionalArguments().isEmpty())
            return usageError(QStringLiteral("workbench 不带参数：“%1”").arg(workbench.positionalArguments().first()));
        return usageError(QStringLiteral("不认识的选项（settlement-console workbench --help 列出全部）"));
    }

    QCommandLineParser parser;
    setUpParser(parser, Command::Window);
    if (!parser.parse(arguments))
        return usageError(parser.errorText());
    // The first match wins: with --version and --list-components together only the version is
    // printed.
    if (parser.isSet(Options::helpAll)) {
        printLine(stdout, fullHelp(terminalColumns()));
        return ExitStatus::Success;
    }
    if (helpRequested(parser)) {
        printLine(stdout, commandHelp(Command::Window, terminalColumns()));
        return ExitStatus::Success;
    }
    if (parser.isSet(Options::version)) {
        printLine(stdout, ProgramName + u' ' + QCoreApplication::applicationVersion());
        return ExitStatus::Success;
    }
    if (parser.isSet(Options::listComponents)) {
        for (const QString &line : describeComponentPlaces())
            printLine(stdout, line);
        return ExitStatus::Success;
    }
    if (const QString runOnly = runOnlyOptionSet(parser); !runOnly.isEmpty())
        return usageError(runOnly);
    // Nothing that can be answered was asked for, so the rest is a usage error: a stray word is
    // named if there is one, else an option is blamed.
    const QStringList positional = parser.positionalArguments();
    return usageError(positional.isEmpty() ? QStringLiteral("不认识的选项（settlement-console --help 列出全部）")
                                           : QStringLiteral("不认识的命令“%1”（可用：run、workbench、journal）").arg(positional.first()));
}

// Each refusal puts usageError's result into exitStatus, and nothing here sets it for an accepted
// line, so exitStatus has to be looked at before the other fields are used.
WindowOptions parseWindowOptions(const QStringList &arguments)
{
    WindowOptions options;
    installCommandLineTexts();
    QCommandLineParser parser;
    setUpParser(parser, Command::Window);
    if (!parser.parse(arguments)) {
        options.exitStatus = usageError(parser.errorText());
        return options;
    }
    QStringList positional = parser.positionalArguments();
    // The word workbench arrives as a positional argument like any other; once it is taken off the
    // front, whatever remains is refused as an unknown command.
    if (!positional.isEmpty() && positional.first() == QLatin1String("workbench")) {
        options.workbench = true;
        positional.removeFirst();
    }
    if (!positional.isEmpty()) {
        options.exitStatus =
            usageError(QStringLiteral("不认识的命令“%1”（可用：run、workbench、journal）").arg(positional.first()));
        return options;
    }
    if (const QString runOnly = runOnlyOptionSet(parser); !runOnly.isEmpty()) {
        options.exitStatus = usageError(runOnly);
        return options;
    }
    QString problem;
    if (const auto choice = componentChoice(parser, problem))
        options.component = *choice;
    else
        options.exitStatus = usageError(problem);
    return options;
}

} // namespace settlement
