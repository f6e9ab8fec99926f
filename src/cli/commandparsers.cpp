#include "cli/commandparsers.h"

#include "scenarios/buttons.h"

#include <QCoreApplication>

namespace settlement {

namespace {

const QString ProgramName = QStringLiteral("settlement-console");

QCommandLineOption hidden(QCommandLineOption option)
{
    option.setFlags(QCommandLineOption::HiddenFromHelp);
    return option;
}

const QCommandLineOption *const RunOnlyOptions[] = {&Options::log, &Options::failOnState, &Options::junit,
                                                     &Options::repeat, &Options::noJournal};

QString scenarioList()
{
    QString text = QStringLiteral("\n\n场景（SCENARIO）：按钮的对象名或标题，all 表示全部九个，"
                                  "或者场景文件（YAML，运行其中每个场景）：\n");
    for (const Button &button : buttons()) {
        if (button.scenario)
            text += QStringLiteral("  %1  %2\n").arg(QString::fromLatin1(button.name), -20).arg(button.caption);
    }
    return text;
}

const QString ExitStatuses = QStringLiteral("\n退出状态：0 每次运行都像成功框那样结束；1 有运行像错误框那样结束"
                                            "（加 --fail-on-state 时调用状态为失败也算）；2 用法不对或输入读不了。");

void addComponentOptions(QCommandLineParser &parser)
{
    parser.addOptions({Options::component, Options::simulator, Options::replay});
}

} // namespace

namespace Options {
const QCommandLineOption help(QStringList{QStringLiteral("h"), QStringLiteral("help")},
                              QStringLiteral("显示这个帮助，然后退出。"));
const QCommandLineOption helpAll = hidden(QCommandLineOption(QStringLiteral("help-all"), QString()));
const QCommandLineOption version(QStringList{QStringLiteral("v"), QStringLiteral("version")},
                                 QStringLiteral("显示版本，然后退出。"));
const QCommandLineOption component(QStringLiteral("component"),
                                   QStringLiteral("用 FILE 这个组件模块（.so）或 Windows 组件（.dll，经 Wine）应答，不用登记的组件。"),
                                   QStringLiteral("FILE"));
const QCommandLineOption simulator(QStringLiteral("simulator"), QStringLiteral("只用内置的模拟组件应答，不看登记的组件。"));
const QCommandLineOption replay(QStringLiteral("replay"),
                                QStringLiteral("用日志里记下的会话 REF（或运行 REF 为“会话号:运行号”）的应答回放，"
                                               "每次调用都和记下的比对。"),
                                QStringLiteral("REF"));
const QCommandLineOption listComponents(QStringLiteral("list-components"),
                                        QStringLiteral("列出查找组件的每个地方和在那里找到的组件，然后退出。"));
const QCommandLineOption log(QStringLiteral("log"), QStringLiteral("日志写到 FILE（UTF-8，每行以 CR LF 结束），不写到标准输出。"),
                             QStringLiteral("FILE"));
const QCommandLineOption failOnState(QStringLiteral("fail-on-state"),
                                     QStringLiteral("调用状态为失败的调用也算失败（退出状态 1）；窗口照样显示“操作成功”。"));
const QCommandLineOption junit(QStringLiteral("junit"),
                               QStringLiteral("把 JUnit XML 报告写到 FILE（每次运行一个测试套件，每次调用一个测试用例）。"),
                               QStringLiteral("FILE"));
const QCommandLineOption repeat(QStringLiteral("repeat"),
                                QStringLiteral("每个场景运行 N 次，并按操作报告调用耗时和宿主进程的常驻内存。"),
                                QStringLiteral("N"), QStringLiteral("1"));
const QCommandLineOption noJournal(QStringLiteral("no-journal"), QStringLiteral("这次的运行不记入日志数据库。"));
const QCommandLineOption format(QStringLiteral("format"), QStringLiteral("导出的格式：log（日志原文，默认）、jsonl（JSON 行）或 html（报告）。"),
                                QStringLiteral("FORMAT"), QStringLiteral("log"));
} // namespace Options

QString commandWords(Command command)
{
    switch (command) {
    case Command::Window:
        return {};
    case Command::Run:
        return QStringLiteral("run");
    case Command::Journal:
        return QStringLiteral("journal");
    case Command::JournalList:
        return QStringLiteral("journal list");
    case Command::JournalShow:
        return QStringLiteral("journal show");
    case Command::JournalExport:
        return QStringLiteral("journal export");
    }
    return {};
}

void setUpParser(QCommandLineParser &parser, Command command)
{
    parser.addOption(Options::help);
    parser.addOption(Options::helpAll);
    switch (command) {
    case Command::Window:
        parser.setApplicationDescription(
            QStringLiteral("医疗保险门诊实时结算组件的测试台。不带命令时打开窗口；命令 run 在终端里运行场景，"
                           "不开窗口，也不需要显示器：日志和窗口里的一字不差，每次运行的结果在标准错误上写一行。\n\n"
                           "命令（settlement-console 命令 --help 说明每个命令）：\n"
                           "  run SCENARIO...   运行这些场景\n"
                           "  journal list      列出日志数据库里的会话\n"
                           "  journal show ID   列出会话 ID 的每次运行\n"
                           "  journal export [ID[:RUN]] [--format log|jsonl|html]\n"
                           "                    把会话（或其中一次运行）导出为日志原文、JSON 行或 HTML 报告，写到标准输出")
            + scenarioList() + ExitStatuses);
        parser.addOption(Options::version);
        addComponentOptions(parser);
        parser.addOption(Options::listComponents);
        // Known here only to say that they belong to `run`.
        for (const QCommandLineOption *runOnly : RunOnlyOptions)
            parser.addOption(hidden(*runOnly));
        parser.addPositionalArgument(QStringLiteral("command"), QStringLiteral("run 或 journal，或者不写（打开窗口）。"),
                                     QStringLiteral("[命令]"));
        break;
    case Command::Run:
        parser.setApplicationDescription(
            QStringLiteral("在终端里运行场景，不开窗口，也不需要显示器。标准输出上的日志和窗口里的一字不差，"
                           "每次运行的结果在标准错误上写一行。")
            + scenarioList() + ExitStatuses);
        addComponentOptions(parser);
        for (const QCommandLineOption *runOnly : RunOnlyOptions)
            parser.addOption(*runOnly);
        parser.addPositionalArgument(QStringLiteral("SCENARIO"), QStringLiteral("要运行的场景，一个或多个。"),
                                     QStringLiteral("SCENARIO..."));
        break;
    case Command::Journal:
        parser.setApplicationDescription(
            QStringLiteral("日志数据库（每次会话、运行和调用都记在里面）的命令：\n"
                           "  list              列出会话\n"
                           "  show ID           列出会话 ID 的每次运行\n"
                           "  export [ID[:RUN]] 把会话（或其中一次运行）导出到标准输出\n"
                           "（settlement-console journal 子命令 --help 说明每个子命令）"));
        parser.addPositionalArgument(QStringLiteral("子命令"), QStringLiteral("list、show 或 export。"));
        break;
    case Command::JournalList:
        parser.setApplicationDescription(QStringLiteral("列出日志数据库里的会话，每行一个：编号、开始、结束、运行次数、主机、用户、组件。"));
        break;
    case Command::JournalShow:
        parser.setApplicationDescription(QStringLiteral("列出会话 ID 的每次运行：编号、开始、耗时、按钮、标题、结果。"));
        parser.addPositionalArgument(QStringLiteral("ID"), QStringLiteral("会话编号（journal list 列出）。"));
        break;
    case Command::JournalExport:
        parser.setApplicationDescription(
            QStringLiteral("把会话（日志里显示过的一切，清除掉的也在内）或其中一次运行导出到标准输出；"
                           "不给 ID 时导出最近的会话。"));
        parser.addOption(Options::format);
        parser.addPositionalArgument(QStringLiteral("ID[:RUN]"), QStringLiteral("会话编号，或“会话号:运行号”。"),
                                     QStringLiteral("[ID[:RUN]]"));
        break;
    }
}

QString commandHelp(const QCommandLineParser &parser, Command command)
{
    // The usage line names the program as a user types it, wherever it was
    // started from (the manual page is made from this text).
    QString help = parser.helpText().trimmed();
    const QString started = QCoreApplication::arguments().constFirst();
    QString typed = ProgramName;
    if (const QString words = commandWords(command); !words.isEmpty())
        typed += u' ' + words;
    if (const qsizetype at = help.indexOf(started); at >= 0 && at < help.indexOf(u'\n'))
        help.replace(at, started.size(), typed);
    return help;
}

bool helpRequested(const QCommandLineParser &parser)
{
    return parser.isSet(Options::help) || parser.isSet(Options::helpAll);
}

QString runOnlyOptionSet(const QCommandLineParser &parser)
{
    for (const QCommandLineOption *runOnly : RunOnlyOptions) {
        if (parser.isSet(runOnly->names().first()))
            return QStringLiteral("--%1 只用于 run 命令").arg(runOnly->names().first());
    }
    return {};
}

} // namespace settlement
