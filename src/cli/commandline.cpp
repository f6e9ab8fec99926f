#include "cli/commandline.h"

#include "cli/runcommand.h"
#include "cli/terminal.h"
#include "componentmodel/settlementinterface.h"
#include "journal/exports.h"
#include "journal/journal.h"
#include "scenarios/buttons.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFileInfo>

#include <cstdio>
#include <cstring>
#include <string>

namespace settlement {

namespace {

const QString ProgramName = QStringLiteral("settlement-console");

const QCommandLineOption componentOption(QStringLiteral("component"),
                                         QStringLiteral("用 FILE 这个组件模块（.so）或 Windows 组件（.dll，经 Wine）应答，不用登记的组件。"),
                                         QStringLiteral("FILE"));
const QCommandLineOption simulatorOption(QStringLiteral("simulator"),
                                         QStringLiteral("只用内置的模拟组件应答，不看登记的组件。"));
const QCommandLineOption replayOption(QStringLiteral("replay"),
                                      QStringLiteral("用日志里记下的会话 REF（或运行 REF 为“会话号:运行号”）的应答回放，"
                                                     "每次调用都和记下的比对。"),
                                      QStringLiteral("REF"));
const QCommandLineOption noJournalOption(QStringLiteral("no-journal"),
                                         QStringLiteral("run：这次的运行不记入日志数据库。"));
const QCommandLineOption listOption(QStringLiteral("list-components"),
                                    QStringLiteral("列出查找组件的每个地方和在那里找到的组件，然后退出。"));
const QCommandLineOption logOption(QStringLiteral("log"),
                                   QStringLiteral("run：日志写到 FILE（UTF-8，每行以 CR LF 结束），不写到标准输出。"),
                                   QStringLiteral("FILE"));
const QCommandLineOption failOnStateOption(
    QStringLiteral("fail-on-state"),
    QStringLiteral("run：调用状态为失败的调用也算失败（退出状态 1）；窗口照样显示“操作成功”。"));
const QCommandLineOption junitOption(QStringLiteral("junit"),
                                     QStringLiteral("run：把 JUnit XML 报告写到 FILE（每次运行一个测试套件，每次调用一个测试用例）。"),
                                     QStringLiteral("FILE"));
const QCommandLineOption repeatOption(QStringLiteral("repeat"),
                                      QStringLiteral("run：每个场景运行 N 次，并按操作报告调用耗时和宿主进程的常驻内存。"),
                                      QStringLiteral("N"), QStringLiteral("1"));

void describeScenarios(QString &text)
{
    text += QStringLiteral("\n\n场景（SCENARIO）：按钮的对象名或标题，all 表示全部九个，"
                           "或者场景文件（YAML，运行其中每个场景）：\n");
    for (const Button &button : buttons()) {
        if (button.scenario)
            text += QStringLiteral("  %1  %2\n").arg(QString::fromLatin1(button.name), -20).arg(button.caption);
    }
    text += QStringLiteral("\n退出状态：0 每次运行都像成功框那样结束；1 有运行像错误框那样结束"
                           "（加 --fail-on-state 时调用状态为失败也算）；2 用法不对或输入读不了。");
}

void setUpParser(QCommandLineParser &parser)
{
    QString description = QStringLiteral(
        "医疗保险门诊实时结算组件的测试台。不带命令时打开窗口；命令 run 在终端里运行场景，"
        "不开窗口，也不需要显示器：日志和窗口里的一字不差，每次运行的结果在标准错误上写一行。\n\n"
        "命令：\n"
        "  run SCENARIO...   运行这些场景\n"
        "  journal list      列出日志数据库里的会话\n"
        "  journal show ID   列出会话 ID 的每次运行\n"
        "  journal export [ID[:RUN]] [--format log|jsonl|html]\n"
        "                    把会话（或其中一次运行）导出为日志原文、JSON 行或 HTML 报告，写到标准输出");
    describeScenarios(description);
    parser.setApplicationDescription(description);
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addOptions({componentOption, simulatorOption, replayOption, listOption, logOption, failOnStateOption,
                       junitOption, repeatOption, noJournalOption});
    parser.addPositionalArgument(QStringLiteral("command"), QStringLiteral("run，或者不写（打开窗口）。"),
                                 QStringLiteral("[run SCENARIO...]"));
}

// The component options, checked: a file that is named must be readable.
std::optional<ComponentChoice> componentChoice(const QCommandLineParser &parser, QString &problem)
{
    ComponentChoice choice;
    if (int(parser.isSet(componentOption)) + int(parser.isSet(simulatorOption)) + int(parser.isSet(replayOption)) > 1) {
        problem = QStringLiteral("--component、--simulator 和 --replay 只能选一个");
        return {};
    }
    if (parser.isSet(replayOption)) {
        choice.source = ComponentChoice::Source::Replay;
        choice.path = parser.value(replayOption);
    }
    if (parser.isSet(simulatorOption))
        choice.source = ComponentChoice::Source::Simulator;
    if (parser.isSet(componentOption)) {
        choice.source = ComponentChoice::Source::File;
        choice.path = parser.value(componentOption);
        if (const QString reason = componentFileProblem(choice.path); !reason.isEmpty()) {
            problem = reason;
            return {};
        }
    }
    return choice;
}

// What is wrong when an option of `run` is given without it; empty when none is.
QString runOnlyOptionSet(const QCommandLineParser &parser)
{
    for (const QCommandLineOption &runOnly : {logOption, failOnStateOption, junitOption, repeatOption, noJournalOption}) {
        if (parser.isSet(runOnly))
            return QStringLiteral("--%1 只用于 run 命令").arg(runOnly.names().first());
    }
    return {};
}

// `journal ...`: the journal's own command line, on the default journal.
int journalCommand(const QStringList &arguments)
{
    QByteArray out, err;
    const int status = runJournalCommand(Journal::defaultPath(), arguments, out, err);
    std::fwrite(out.constData(), 1, size_t(out.size()), stdout);
    std::fflush(stdout);
    if (!err.isEmpty()) {
        QString line = QString::fromUtf8(err).trimmed();
        printLine(stderr, ProgramName + QStringLiteral("：") + line);
    }
    return status;
}

// The options that the window takes, with those of them that take a value,
// and those that Qt's application object takes (with one dash or two).
const char *const WindowOptionNames[] = {"component", "simulator", "replay"};
const char *const WindowValueOptions[] = {"component", "replay"};
const char *const QtOptionNames[] = {"platform", "platformpluginpath", "platformtheme", "plugin", "qmljsdebugger",
                                     "qwindowgeometry", "qwindowicon", "qwindowtitle", "reverse", "session", "style",
                                     "stylesheet", "widgetcount", "display", "geometry", "title", "name", "visual",
                                     "ncols", "cmap", "nograb", "dograb", "sync", "fn", "font", "bg", "background",
                                     "fg", "foreground", "btn", "button", "im", "inputstyle"};
const char *const QtValueOptions[] = {"platform", "platformpluginpath", "platformtheme", "plugin", "qmljsdebugger",
                                      "qwindowgeometry", "qwindowicon", "qwindowtitle", "session", "style",
                                      "stylesheet", "display", "geometry", "title", "name", "visual", "ncols", "fn",
                                      "font", "bg", "background", "fg", "foreground", "btn", "button", "im",
                                      "inputstyle"};

// "--component=x" and "-style" alike give "component" and "style".
std::string optionName(const char *argument)
{
    std::string name(argument + (argument[1] == '-' ? 2 : 1));
    return name.substr(0, name.find('='));
}

template<size_t N>
bool named(const char *const (&names)[N], const std::string &name)
{
    for (const char *candidate : names) {
        if (name == candidate)
            return true;
    }
    return false;
}

bool isWindowOption(const char *argument)
{
    const std::string name = optionName(argument);
    return named(QtOptionNames, name) || (argument[1] == '-' && named(WindowOptionNames, name));
}

bool takesValue(const char *argument)
{
    if (std::strchr(argument, '='))
        return false;
    const std::string name = optionName(argument);
    return named(QtValueOptions, name) || (argument[1] == '-' && named(WindowValueOptions, name));
}

const char *const TerminalOptions[] = {"-h", "--help", "--help-all", "-v", "--version", "--list-components"};

} // namespace

bool wantsTerminal(int argc, char *argv[])
{
    if (argc < 2)
        return false;
    // A command, or a word that is none: the terminal says which are known.
    if (argv[1][0] != '-')
        return true;
    for (int i = 1; i < argc; ++i) {
        for (const char *option : TerminalOptions) {
            if (std::strcmp(argv[i], option) == 0)
                return true;
        }
        // An option that neither the window nor Qt takes is refused in the
        // terminal too, rather than after the display has been opened (or
        // failed to open).
        if (argv[i][0] == '-' && !isWindowOption(argv[i]))
            return true;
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

    QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() > 1 && arguments[1] == QLatin1String("journal")
        && !arguments.contains(QLatin1String("--help")) && !arguments.contains(QLatin1String("-h")))
        return journalCommand(arguments.mid(2));

    QCommandLineParser parser;
    setUpParser(parser);
    if (!parser.parse(arguments))
        return usageError(parser.errorText());
    if (parser.isSet(QStringLiteral("help")) || parser.isSet(QStringLiteral("help-all"))) {
        // The usage line names the program as a user types it, wherever it was
        // started from (the manual page is made from this text).
        QString help = parser.helpText().trimmed();
        const QString started = QCoreApplication::arguments().constFirst();
        if (const qsizetype at = help.indexOf(started); at >= 0 && at < help.indexOf(u'\n'))
            help.replace(at, started.size(), ProgramName);
        printLine(stdout, help);
        return ExitStatus::Success;
    }
    if (parser.isSet(QStringLiteral("version"))) {
        printLine(stdout, ProgramName + u' ' + QCoreApplication::applicationVersion());
        return ExitStatus::Success;
    }
    if (parser.isSet(listOption)) {
        for (const QString &line : describeComponentPlaces())
            printLine(stdout, line);
        return ExitStatus::Success;
    }

    QStringList positional = parser.positionalArguments();
    if (positional.isEmpty() || positional.first() != QLatin1String("run")) {
        if (const QString runOnly = runOnlyOptionSet(parser); !runOnly.isEmpty())
            return usageError(runOnly);
        return usageError(positional.isEmpty() ? QStringLiteral("不认识的选项（settlement-console --help 列出全部）")
                                               : QStringLiteral("不认识的命令“%1”（可用：run、journal）").arg(positional.first()));
    }
    positional.removeFirst();

    QString problem;
    RunOptions options;
    if (const auto choice = componentChoice(parser, problem))
        options.component = *choice;
    else
        return usageError(problem);
    options.scenarios = positional;
    options.logFile = parser.value(logOption);
    options.junitFile = parser.value(junitOption);
    options.failOnState = parser.isSet(failOnStateOption);
    options.journal = !parser.isSet(noJournalOption);
    bool isNumber = false;
    options.repeat = parser.value(repeatOption).toInt(&isNumber);
    if (!isNumber || options.repeat < 1)
        return usageError(QStringLiteral("--repeat 要一个正整数，不是“%1”").arg(parser.value(repeatOption)));
    return runCommand(options);
}

WindowOptions parseWindowOptions(const QStringList &arguments)
{
    WindowOptions options;
    QCommandLineParser parser;
    setUpParser(parser);
    if (!parser.parse(arguments)) {
        options.exitStatus = usageError(parser.errorText());
        return options;
    }
    if (!parser.positionalArguments().isEmpty()) {
        options.exitStatus =
            usageError(QStringLiteral("不认识的命令“%1”（可用：run、journal）").arg(parser.positionalArguments().first()));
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
