/*
 * Keeps one description per command and makes both its Qt parser and its help from it, so an
 * option's name and description are written in one place. specOf() picks the description;
 * setUpParser() copies its options into a QCommandLineParser, and commandHelp() lays the same
 * lists out as text of a given width, which fullHelp() joins for the commands. A parser goes
 * through setUpParser() first, then parses, and only then can helpRequested() and
 * runOnlyOptionSet() ask it what was given. The option objects are shared constants that nothing
 * here changes. installCommandLineTexts() puts Qt's own parser messages into Chinese.
 */
#include "cli/commandparsers.h"

#include "cli/terminal.h"
#include "scenarios/buttons.h"

#include <QCoreApplication>
#include <QTranslator>

#include <vector>

namespace settlement {

namespace {

// Put in front of the usage lines and the examples. Some headings and the file paths below have
// the name written out in their text, so a new name has to be changed there too.
const QString ProgramName = QStringLiteral("settlement-console");

// Takes the option by value: the flag is set on the copy, and the shared constant stays visible
// for the commands that show it.
QCommandLineOption hidden(QCommandLineOption option)
{
    option.setFlags(QCommandLineOption::HiddenFromHelp);
    return option;
}

// Holds addresses, so it can stand before the definitions further down. runSpec() shows these
// options in this order, windowSpec() registers them hidden, and runOnlyOptionSet() looks for
// them. A new option that belongs to run alone is added here and nowhere else in the specs.
const QCommandLineOption *const RunOnlyOptions[] = {&Options::log,    &Options::failOnState, &Options::junit,
                                                     &Options::repeat, &Options::noJournal,   &Options::describe,
                                                     &Options::set,    &Options::vars,        &Options::data,
                                                     &Options::dataEncoding, &Options::bail, &Options::callTimeout};

// A positional argument. Qt uses it for its help text only and does not check how many words were
// given, so a missing or surplus argument has to be found by whoever reads the parsed words.
struct Argument
{
    QString name;
    QString description;
    // How the usage line writes it; the name when empty.
    QString syntax;
};

struct Example
{
    // Printed on a line of its own and not wrapped, however narrow the terminal; only the meaning
    // below it is wrapped.
    QString command;
    QString meaning;
};

// A two-column table of the help: a name and what it is.
using Entries = std::vector<std::pair<QString, QString>>;

// Everything a command's help says, and the parser is made from.
struct CommandSpec
{
    // After the program's name in the usage line, and the further forms.
    QString usage;
    // These are whole lines that start with the program's name themselves, unlike usage, which
    // gets the name from commandHelp().
    QStringList moreUsage;
    QString description;
    // The order here is the order in the help. An option must not stand in hiddenOptions as well,
    // since a parser refuses a name it already has.
    std::vector<const QCommandLineOption *> options;
    // Known to the parser and not shown (the window's: only to say that they
    // belong to run).
    std::vector<const QCommandLineOption *> hiddenOptions;
    std::vector<Argument> arguments;
    // When false the parser still gets the arguments, but the help leaves their section out; used
    // where a table already lists the words that can stand there.
    bool argumentsShown = true;
    // Tables under their own headings, before the options (commands, scenarios).
    std::vector<std::pair<QString, Entries>> tables;
    // This list and the three after it may stay empty; commandHelp() then leaves out the heading
    // along with the table.
    std::vector<Example> examples;
    Entries exitStatuses;
    Entries environment;
    Entries files;
};

// Built from the buttons each time it is asked for, so a new button with a scenario appears in the
// help of the window and of run without a change here.
Entries scenarioEntries()
{
    Entries entries;
    for (const Button &button : buttons()) {
        // A button without a scenario cannot be named as SCENARIO, so it gets no row.
        if (button.scenario)
            entries.emplace_back(QString::fromLatin1(button.name), button.caption);
    }
    return entries;
}

// The count of nine is written out here and in an example of both windowSpec() and runSpec(),
// while the table under this heading follows buttons(). A change in the number of scenarios needs
// these texts changed by hand.
const QString ScenarioHeading = QStringLiteral("场景（SCENARIO）：按钮的对象名或标题，all 表示全部九个，"
                                               "或者场景文件（YAML，运行其中每个场景）：");

const QString ExitHeading = QString::fromUtf16(HelpHeading::ExitStatus);
// The numbers are text here and must agree with the constants of the ExitStatus namespace in
// commandline.h.
Entries exitStatuses()
{
    return {{QStringLiteral("0"), QStringLiteral("每次运行都像成功框那样结束")},
            {QStringLiteral("1"), QStringLiteral("有运行像错误框那样结束（加 --fail-on-state 时调用状态为失败也算）")},
            {QStringLiteral("2"), QStringLiteral("用法不对或输入读不了；标准错误上有一行说明，什么都没有运行")}};
}

// Every variable of the environment that the console reads.
Entries environmentEntries()
{
    // A list and not a map, so a name may come twice: DISPLAY and XDG_RUNTIME_DIR have one row for
    // the console's window and session and another for the Windows components. The rows are
    // printed in this order.
    return {
        {QStringLiteral("HOME"), QStringLiteral("用户的组件文件夹和默认的 Wine 前缀由它算起；XDG_DATA_HOME、"
                                                "XDG_CONFIG_HOME 没有设置时也由它算起。")},
        {QStringLiteral("XDG_DATA_HOME"), QStringLiteral("记录库所在的文件夹，没有设置时为 ~/.local/share。")},
        {QStringLiteral("XDG_CONFIG_HOME"), QStringLiteral("设置文件所在的文件夹，没有设置时为 ~/.config。")},
        {QStringLiteral("USER"), QStringLiteral("系统的用户数据库里查不到当前用户时，记录库记下的用户名。")},
        {QStringLiteral("DISPLAY"), QStringLiteral("窗口所在的 X11 显示；它和 WAYLAND_DISPLAY 都连接不上时，窗口不打开，"
                                                   "退出状态为 2。run 和 journal 不需要显示。")},
        {QStringLiteral("WAYLAND_DISPLAY"), QStringLiteral("窗口所在的 Wayland 显示。")},
        {QStringLiteral("XDG_RUNTIME_DIR"), QStringLiteral("用户的运行时文件夹（会话总线、Wayland）；受限的组件模块看到的是一个空文件夹。")},
        {QStringLiteral("SETTLEMENT_COMPONENT_HOST"), QStringLiteral("用这个程序做组件模块的宿主进程，不用安装的那个。")},
        {QStringLiteral("SETTLEMENT_COMPONENT_HOST_CONFINED"),
         QStringLiteral("为 1 时组件模块在受限的宿主进程里运行：自己的名字空间，没有显示、会话总线和终端，"
                        "内核支持 Landlock 时不能写用户的文件；为 2 时也没有网络。")},
        {QStringLiteral("WINEPREFIX"), QStringLiteral("Windows 组件所在的 Wine 前缀，没有设置时为 ~/.wine。")},
        {QStringLiteral("WINEDEBUG"), QStringLiteral("传给 Wine；没有设置时为 -all（Wine 不写调试信息）。")},
        {QStringLiteral("SETTLEMENT_BRIDGE_CODEPAGE"),
         QStringLiteral("Windows 组件的代码页（默认 936）；Wine 以对应的区域设置运行。")},
        {QStringLiteral("SETTLEMENT_BRIDGE_SERVER_TIMEOUT"),
         QStringLiteral("最后一个 Windows 组件结束后 Wine 的服务进程再留多少秒（默认 600）。")},
        {QStringLiteral("SETTLEMENT_BRIDGE_LOG"), QStringLiteral("Wine 和桥接进程的标准错误写到这个文件，不丢弃。")},
        {QStringLiteral("SETTLEMENT_BRIDGE_CURRENT_DIR"),
         QStringLiteral("Windows 组件的当前文件夹；没有设置时为组件 DLL 所在的文件夹（组件按相对路径打开它的 INI 文件）。")},
        {QStringLiteral("DISPLAY"), QStringLiteral("Windows 组件的窗口和对话框显示在这里；没有设置时控制台为它们启动一个自己的"
                                                   "无头 X 服务器（Xvfb），随控制台结束。")},
        {QStringLiteral("XDG_RUNTIME_DIR"), QStringLiteral("那个 X 服务器的授权文件所在的文件夹，没有设置时为临时文件夹。")},
        {QStringLiteral("TMPDIR"), QStringLiteral("查找 Wine 服务进程的套接字的临时文件夹，没有设置时为 /tmp。")},
        {QStringLiteral("SETTLEMENT_STARTUP_REPORT"),
         QStringLiteral("衡量启动用：窗口第一次画完、再空闲两秒后，把第一次画完时的单调时钟（微秒）和常驻内存（KiB）"
                        "写进这个文件，然后像点了关闭按钮一样关闭。")},
    };
}

// The journal's file has to stay first: journalSpec() takes the front entry for its own help.
Entries fileEntries()
{
    return {
        {QStringLiteral("~/.local/share/settlement-console/journal.sqlite3"),
         QStringLiteral("记录库：每次会话、运行和调用（在 $XDG_DATA_HOME 下，设置了的话）。")},
        {QStringLiteral("~/.config/settlement-console/settlement-console.conf"),
         QStringLiteral("设置文件：[journal] 节的 enabled、maxAgeDays、maxSizeMiB（在 $XDG_CONFIG_HOME 下，设置了的话）。")},
        {QStringLiteral("~/.local/lib/settlement-console/components/"),
         QStringLiteral("用户的组件文件夹；之后找 /usr/local/lib/settlement-console/components/ 和 "
                        "/usr/lib/settlement-console/components/。登记为 6ED3D8A4-FD47-4ED8-A93F-96EB87B5D830.so "
                        "的组件模块代替内置的模拟组件应答。")},
        {QStringLiteral("~/.wine"), QStringLiteral("Windows 组件所在的 Wine 前缀（设置了 $WINEPREFIX 时为它）；"
                                                   "没有登记组件模块时，前缀里登记的类应答。")},
    };
}

// The description used when no command is given, and the first part of fullHelp(). It alone shows
// help-all, version and list-components, and it alone carries the table of environment variables.
CommandSpec windowSpec()
{
    CommandSpec spec;
    spec.usage = QStringLiteral("[选项]");
    spec.moreUsage = {ProgramName + QStringLiteral(" run [选项] SCENARIO..."),
                      ProgramName + QStringLiteral(" workbench [选项]"),
                      ProgramName + QStringLiteral(" journal list|show|export [选项] [参数]")};
    spec.description = QStringLiteral("医疗保险门诊实时结算组件的测试台。不带命令时打开窗口；命令 run 在终端里运行场景，"
                                      "不开窗口，也不需要显示器：日志和窗口里的一字不差，每次运行的结果在标准错误上写一行。");
    spec.tables.emplace_back(QStringLiteral("命令（settlement-console 命令 --help 说明每个命令）："),
                             Entries{{QStringLiteral("run SCENARIO..."), QStringLiteral("在终端里运行这些场景")},
                                     {QStringLiteral("workbench"), QStringLiteral("打开窗口和它上面的调用工作台（需要显示器）")},
                                     {QStringLiteral("journal list"), QStringLiteral("列出记录库里的会话")},
                                     {QStringLiteral("journal show ID"), QStringLiteral("列出会话 ID 的每次运行")},
                                     {QStringLiteral("journal export [ID[:RUN]]"),
                                      QStringLiteral("把会话（或其中一次运行）导出为日志原文、JSON 行或 HTML 报告")}});
    spec.tables.emplace_back(ScenarioHeading, scenarioEntries());
    spec.options = {&Options::help, &Options::helpAll, &Options::version, &Options::component, &Options::simulator,
                    &Options::replay, &Options::listComponents};
    // Without these the parser would call --log an unknown option when run was left out.
    // Registered but hidden, they parse, and runOnlyOptionSet() can answer that the option belongs
    // to run.
    for (const QCommandLineOption *runOnly : RunOnlyOptions)
        spec.hiddenOptions.push_back(runOnly);
    spec.arguments = {{QStringLiteral("command"), QStringLiteral("run 或 journal，或者不写（打开窗口）。"),
                       QStringLiteral("[命令]")}};
    // The table of commands above already says what can stand here.
    spec.argumentsShown = false;
    spec.examples = {
        {ProgramName, QStringLiteral("打开窗口；登记的组件模块应答，没有时 Wine 前缀里登记的类，再没有时内置的模拟组件")},
        {ProgramName + QStringLiteral(" --component ./libvendor-module.so"),
         QStringLiteral("打开窗口，由这个组件模块应答")},
        {ProgramName + QStringLiteral(" run all --junit report.xml"),
         QStringLiteral("在终端里运行全部九个场景，写 JUnit 报告")},
        {ProgramName + QStringLiteral(" journal export --format html > report.html"),
         QStringLiteral("把最近的会话导出为 HTML 报告")},
        {ProgramName + QStringLiteral(" --list-components"), QStringLiteral("看看哪个组件会应答，为什么")},
    };
    spec.exitStatuses = exitStatuses();
    spec.environment = environmentEntries();
    spec.files = fileEntries();
    return spec;
}

CommandSpec runSpec()
{
    CommandSpec spec;
    spec.usage = QStringLiteral("run [选项] SCENARIO...");
    spec.description = QStringLiteral("在终端里运行场景，不开窗口，也不需要显示器。标准输出上的日志和窗口里的一字不差，"
                                      "每次运行的结果在标准错误上写一行；这些运行和窗口里的一样记入记录库。");
    spec.tables.emplace_back(ScenarioHeading, scenarioEntries());
    spec.options = {&Options::help, &Options::component, &Options::simulator, &Options::replay};
    // Visible here, after the four options that the window and the workbench have too.
    for (const QCommandLineOption *runOnly : RunOnlyOptions)
        spec.options.push_back(runOnly);
    // Hidden but registered, as in the other commands that do not show it: helpRequested() asks
    // every parser for help-all, and Qt warns when asked about an option it was never given.
    spec.hiddenOptions = {&Options::helpAll};
    // A form of its own because --describe is given without a SCENARIO, which the first usage line
    // calls for.
    spec.moreUsage = {ProgramName + QStringLiteral(" run --describe OPERATION|all")};
    spec.arguments = {{QStringLiteral("SCENARIO"), QStringLiteral("要运行的场景，一个或多个，按给出的顺序运行。"),
                       QStringLiteral("SCENARIO...")}};
    spec.examples = {
        {ProgramName + QStringLiteral(" run cmdDivide 收据重打"), QStringLiteral("按对象名和按标题各运行一个按钮的场景")},
        {ProgramName + QStringLiteral(" run all --junit report.xml"), QStringLiteral("全部九个场景，写 JUnit 报告")},
        {ProgramName + QStringLiteral(" run cmdTrade --repeat 100"),
         QStringLiteral("运行 100 次，按操作报告调用耗时和宿主进程的内存")},
        {ProgramName + QStringLiteral(" run all --component ./libvendor-module.so --log run.log"),
         QStringLiteral("由这个组件模块应答，日志写到 run.log")},
        {ProgramName + QStringLiteral(" run my-checks.yaml --fail-on-state"),
         QStringLiteral("场景文件里的每个场景；调用状态为失败也算失败")},
        {ProgramName + QStringLiteral(" run all --replay 12"), QStringLiteral("由记录库里会话 12 的应答回放")},
        {ProgramName + QStringLiteral(" run --describe Divide"),
         QStringLiteral("Divide 的输入和应答里的读取路径，写场景文件时用")},
        {ProgramName + QStringLiteral(" run cmdGetCardInfo --call-timeout 30"),
         QStringLiteral("一次调用等了 30 秒（比如组件弹出的框没人点）就中止")},
    };
    spec.exitStatuses = exitStatuses();
    return spec;
}

// The run-only options are not registered here, not even hidden, so `workbench --log x` gets Qt's
// message about an unknown option and not the hint about run. The same holds for the journal
// commands.
CommandSpec workbenchSpec()
{
    CommandSpec spec;
    spec.usage = QStringLiteral("workbench [选项]");
    spec.description = QStringLiteral("打开控制台的窗口和它上面的调用工作台：在一个组件实例上，按自己的顺序、用自己的输入调用组件的各个操作，"
                                      "每次调用都写进窗口的日志和记录库；做过的调用可以存成场景文件，交给 run 在终端或 CI 里重放。"
                                      "工作台是窗口，需要显示器。");
    spec.options = {&Options::help, &Options::component, &Options::simulator, &Options::replay};
    spec.hiddenOptions = {&Options::helpAll};
    spec.examples = {
        {ProgramName + QStringLiteral(" workbench"), QStringLiteral("登记的组件（没有时内置的模拟组件）应答")},
        {ProgramName + QStringLiteral(" workbench --component ./libvendor-module.so"),
         QStringLiteral("由这个组件模块应答")},
        {ProgramName + QStringLiteral(" workbench --simulator"), QStringLiteral("由内置的模拟组件应答")},
    };
    spec.exitStatuses = exitStatuses();
    return spec;
}

// Describes journal without a subcommand. The subcommands have their own specs, and the options of
// one, such as --format, are unknown to this parser.
CommandSpec journalSpec()
{
    CommandSpec spec;
    spec.usage = QStringLiteral("journal 子命令 [选项] [参数]");
    spec.description = QStringLiteral("记录库里记着每次会话（窗口的和命令行的）、每次运行和每次调用，"
                                      "连同它们的原文和耗时。这些子命令列出和导出其中的内容。");
    spec.tables.emplace_back(QStringLiteral("子命令（settlement-console journal 子命令 --help 说明每个子命令）："),
                             Entries{{QStringLiteral("list"), QStringLiteral("列出会话")},
                                     {QStringLiteral("show ID"), QStringLiteral("列出会话 ID 的每次运行")},
                                     {QStringLiteral("export [ID[:RUN]]"),
                                      QStringLiteral("把会话（或其中一次运行）导出到标准输出")}});
    spec.options = {&Options::help};
    spec.hiddenOptions = {&Options::helpAll};
    spec.arguments = {{QStringLiteral("SUBCOMMAND"), QStringLiteral("list、show 或 export。"), {}}};
    spec.argumentsShown = false;
    spec.examples = {
        {ProgramName + QStringLiteral(" journal list"), QStringLiteral("每个会话一行")},
        {ProgramName + QStringLiteral(" journal show 12"), QStringLiteral("会话 12 的每次运行")},
        {ProgramName + QStringLiteral(" journal export 12:3 --format jsonl"),
         QStringLiteral("会话 12 的第 3 次运行，JSON 行")},
    };
    // Only the journal's own row; see the order in fileEntries().
    spec.files = {fileEntries().front()};
    return spec;
}

CommandSpec journalListSpec()
{
    CommandSpec spec;
    spec.usage = QStringLiteral("journal list [选项]");
    spec.description = QStringLiteral("列出记录库里的会话，每行一个，以制表符分隔：编号、开始、结束（还没有结束的写“未结束”）、"
                                      "运行次数、主机、用户、组件。");
    spec.options = {&Options::help};
    spec.hiddenOptions = {&Options::helpAll};
    spec.examples = {{ProgramName + QStringLiteral(" journal list | tail -5"), QStringLiteral("最近的五个会话")}};
    return spec;
}

CommandSpec journalShowSpec()
{
    CommandSpec spec;
    spec.usage = QStringLiteral("journal show [选项] ID");
    spec.description = QStringLiteral("先用一行说明会话 ID，再列出它的每次运行，每行一个，以制表符分隔："
                                      "会话号:运行号、开始、耗时、按钮、标题、组件、结果。");
    spec.options = {&Options::help};
    spec.hiddenOptions = {&Options::helpAll};
    spec.arguments = {{QStringLiteral("ID"), QStringLiteral("会话编号（journal list 列出）。"), {}}};
    spec.examples = {{ProgramName + QStringLiteral(" journal show 12"), QStringLiteral("会话 12 的每次运行")}};
    return spec;
}

CommandSpec journalExportSpec()
{
    CommandSpec spec;
    spec.usage = QStringLiteral("journal export [选项] [ID[:RUN]]");
    spec.description = QStringLiteral("把会话（日志里显示过的一切，清除掉的也在内）或其中一次运行导出到标准输出；"
                                      "不给 ID 时导出最近的会话。");
    // The one command with --format. Qt takes any word as its value, so the names in the option's
    // description are not enforced by the parser.
    spec.options = {&Options::help, &Options::format};
    spec.hiddenOptions = {&Options::helpAll};
    spec.arguments = {{QStringLiteral("ID[:RUN]"), QStringLiteral("会话编号，或“会话号:运行号”。"),
                       QStringLiteral("[ID[:RUN]]")}};
    spec.examples = {
        {ProgramName + QStringLiteral(" journal export > session.log"), QStringLiteral("最近的会话，日志原文")},
        {ProgramName + QStringLiteral(" journal export 12 --format html > report.html"),
         QStringLiteral("会话 12 的 HTML 报告，带调用的时间线")},
        {ProgramName + QStringLiteral(" journal export 12:3 --format jsonl"),
         QStringLiteral("会话 12 的第 3 次运行，每个会话、运行、调用一行 JSON")},
    };
    return spec;
}

// Builds the spec anew on each call and hands it over by value. The switch has no default, so a
// compiler that warns about unhandled enumerators points here when a command is added.
CommandSpec specOf(Command command)
{
    switch (command) {
    case Command::Window:
        return windowSpec();
    case Command::Run:
        return runSpec();
    case Command::Workbench:
        return workbenchSpec();
    case Command::Journal:
        return journalSpec();
    case Command::JournalList:
        return journalListSpec();
    case Command::JournalShow:
        return journalShowSpec();
    case Command::JournalExport:
        return journalExportSpec();
    }
    // For a value without a case: an empty spec, which gives a parser without options and a help
    // with little more than the program's name.
    return {};
}

// Writes the names as they are typed: one dash before a single letter, two before a longer name,
// then the value's name if the option takes one. The help option becomes "-h, --help" and
// component becomes "--component <FILE>".
QString optionNames(const QCommandLineOption &option)
{
    QStringList names;
    for (const QString &name : option.names())
        names << (name.size() == 1 ? QStringLiteral("-") : QStringLiteral("--")) + name;
    QString text = names.join(QStringLiteral(", "));
    if (!option.valueName().isEmpty())
        text += QStringLiteral(" <%1>").arg(option.valueName());
    return text;
}

// Lines of "  name  description", the descriptions in one column; a name too
// long for it puts its description on the next line.
void writeEntries(QString &help, const Entries &entries, int width)
{
    constexpr int Indent = 2;
    // Indent, name and a gap of two must fit in this. `--data-encoding <ENCODING>` is 26 wide, so
    // 2 + 26 + 2 = 30 just fits and sets the column for run's options.
    // SETTLEMENT_COMPONENT_HOST_CONFINED, 34 wide, does not count, so one long name cannot push
    // every description to the right.
    constexpr int WidestColumn = 30;
    int column = 0;
    for (const auto &[name, text] : entries) {
        if (Indent + displayWidth(name) + 2 <= WidestColumn)
            column = std::max(column, Indent + displayWidth(name) + 2);
    }
    // A lower bound, so tables of short names line up with each other: the exit statuses would
    // need only 2 + 1 + 2 = 5 and still start their text at 16. It also serves when every name was
    // too long to count.
    column = std::max(column, 16);
    for (const auto &[name, text] : entries) {
        QString line = QString(Indent, u' ') + name;
        // The indent is already part of line, so this is the same sum as above. A name that does
        // not fit is written out on its own, and the emptied line is then padded up to the column
        // for the description.
        if (displayWidth(line) + 2 > column) {
            help += line + u'\n';
            line.clear();
        }
        line = padded(line, column) + text;
        help += wrapped(line, width, column) + u'\n';
    }
}

} // namespace

namespace Options {
// Defined as an ordinary option and not through addHelpOption(), so Qt does not print its own help
// and exit; the caller checks helpRequested() and writes commandHelp() or fullHelp().
const QCommandLineOption help(QStringList{QStringLiteral("h"), QStringLiteral("help")},
                              QStringLiteral("显示这个帮助，然后退出。"));
const QCommandLineOption helpAll(QStringLiteral("help-all"), QStringLiteral("显示这个帮助和每个命令的帮助，然后退出。"));
const QCommandLineOption version(QStringList{QStringLiteral("v"), QStringLiteral("version")},
                                 QStringLiteral("显示版本，然后退出。"));
const QCommandLineOption component(QStringLiteral("component"),
                                   QStringLiteral("用 FILE 这个组件模块（.so）或 Windows 组件（.dll，经 Wine）应答，不用登记的组件。"),
                                   QStringLiteral("FILE"));
const QCommandLineOption simulator(QStringLiteral("simulator"), QStringLiteral("只用内置的模拟组件应答，不看登记的组件。"));
const QCommandLineOption replay(QStringLiteral("replay"),
                                QStringLiteral("用记录库里会话 REF（或运行 REF 为“会话号:运行号”）的应答回放，"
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
// The default is what value() gives when the option is absent; isSet() still says false then. The
// parser does not check that N is a number.
const QCommandLineOption repeat(QStringLiteral("repeat"),
                                QStringLiteral("每个场景运行 N 次，并按操作报告调用耗时和宿主进程的常驻内存。"),
                                QStringLiteral("N"), QStringLiteral("1"));
const QCommandLineOption noJournal(QStringLiteral("no-journal"), QStringLiteral("这次的运行不记入记录库。"));
const QCommandLineOption describe(QStringLiteral("describe"),
                                  QStringLiteral("说明操作 OPERATION（all 为每个操作）：输入、调用它的按钮、应答里给场景文件的检查和捕获用的"
                                                 "读取路径，然后退出，什么都不运行。"),
                                  QStringLiteral("OPERATION"));
// Given several times, values() has all of them in order, while value() has only the last.
const QCommandLineOption set(QStringLiteral("set"),
                             QStringLiteral("场景文件里的 ${NAME} 取值 VALUE（可以给多次）；优先于 --vars 和 --data。"),
                             QStringLiteral("NAME=VALUE"));
const QCommandLineOption vars(QStringLiteral("vars"),
                              QStringLiteral("场景文件里的变量从 FILE 取值：一个 YAML 映射，每个键是变量名，值是文字。"),
                              QStringLiteral("FILE"));
const QCommandLineOption data(QStringLiteral("data"),
                              QStringLiteral("按 CSV 文件 FILE 的每一行把每个场景运行一次：第一行是列名，每列是一个变量；"
                                             "摘要行、JUnit 报告和记录库里记着行号。"),
                              QStringLiteral("FILE"));
const QCommandLineOption dataEncoding(QStringLiteral("data-encoding"),
                                      QStringLiteral("数据文件的编码：utf-8（默认，可带 BOM）或 gb18030。"),
                                      QStringLiteral("ENCODING"), QStringLiteral("utf-8"));
const QCommandLineOption bail(QStringLiteral("bail"), QStringLiteral("有一次运行失败就停下，后面的不再运行（退出状态 1）。"));
// Has no default: value() is empty when the option is absent, which stands for waiting without a
// limit.
const QCommandLineOption callTimeout(QStringLiteral("call-timeout"),
                                     QStringLiteral("一次调用等了 SECONDS 秒还没有返回就中止它（场景以错误结束），"
                                                    "像窗口里的 Esc 那样；默认一直等。"),
                                     QStringLiteral("SECONDS"));
const QCommandLineOption format(QStringLiteral("format"), QStringLiteral("导出的格式：log（日志原文，默认）、jsonl（JSON 行）或 html（报告）。"),
                                QStringLiteral("FORMAT"), QStringLiteral("log"));
} // namespace Options

// The words that select the command, the same as those that begin its usage line. fullHelp() uses
// them for its headings; the window has none.
QString commandWords(Command command)
{
    switch (command) {
    case Command::Window:
        return {};
    case Command::Run:
        return QStringLiteral("run");
    case Command::Workbench:
        return QStringLiteral("workbench");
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

// Meant for a fresh parser, once, before it parses: a second call would add names that the parser
// already has. The parser keeps copies, so the spec may go when this returns.
void setUpParser(QCommandLineParser &parser, Command command)
{
    const CommandSpec spec = specOf(command);
    for (const QCommandLineOption *option : spec.options)
        parser.addOption(*option);
    // Hidden touches only the help that Qt would write; the option is parsed like any other.
    for (const QCommandLineOption *option : spec.hiddenOptions)
        parser.addOption(hidden(*option));
    for (const Argument &argument : spec.arguments)
        parser.addPositionalArgument(argument.name, argument.description, argument.syntax);
}

// Puts the sections together in a fixed order: usage, description, tables, options, arguments,
// exit statuses, examples, environment, files. Each section begins with its own empty line, so one
// that is left out leaves no gap.
QString commandHelp(Command command, int width)
{
    const CommandSpec spec = specOf(command);
    QString help = QString::fromUtf16(HelpHeading::Usage) + ProgramName + u' ' + spec.usage + u'\n';
    for (const QString &usage : spec.moreUsage)
        help += QString::fromUtf16(HelpHeading::UsageOr) + usage + u'\n';
    help += wrapped(spec.description, width) + u'\n';
    for (const auto &[heading, entries] : spec.tables) {
        help += u'\n' + wrapped(heading, width) + u'\n';
        writeEntries(help, entries, width);
    }

    Entries options;
    // Only the visible list is read, so hidden options never reach the help.
    for (const QCommandLineOption *option : spec.options)
        options.emplace_back(optionNames(*option), option->description());
    help += u'\n' + QString::fromUtf16(HelpHeading::Options) + u'\n';
    writeEntries(help, options, width);
    if (spec.argumentsShown && !spec.arguments.empty()) {
        Entries arguments;
        // The plain name, not the usage form: run's table says SCENARIO where its usage line says
        // SCENARIO... with the dots.
        for (const Argument &argument : spec.arguments)
            arguments.emplace_back(argument.name, argument.description);
        help += u'\n' + QString::fromUtf16(HelpHeading::Arguments) + u'\n';
        writeEntries(help, arguments, width);
    }
    if (!spec.exitStatuses.empty()) {
        help += u'\n' + ExitHeading + u'\n';
        writeEntries(help, spec.exitStatuses, width);
    }
    if (!spec.examples.empty()) {
        help += u'\n' + QString::fromUtf16(HelpHeading::Examples) + u'\n';
        for (const Example &example : spec.examples) {
            help += QStringLiteral("  ") + example.command + u'\n';
            // The 6 given to wrapped() matches the six spaces in front of the meaning; change both
            // together.
            help += wrapped(QStringLiteral("      ") + example.meaning, width, 6) + u'\n';
        }
    }
    if (!spec.environment.empty()) {
        help += u'\n' + QString::fromUtf16(HelpHeading::Environment) + u'\n';
        writeEntries(help, spec.environment, width);
    }
    if (!spec.files.empty()) {
        help += u'\n' + QString::fromUtf16(HelpHeading::Files) + u'\n';
        writeEntries(help, spec.files, width);
    }
    // Takes off the last line's end, so the caller adds its own. fullHelp() counts on this: its
    // two line ends then make exactly one empty line before the next heading.
    return help.trimmed();
}

QString fullHelp(int width)
{
    QString help = commandHelp(Command::Window, width);
    // Listed by hand, in the order printed. A new command has to be added here as well as in the
    // switches of specOf() and commandWords(), and no compiler warning tells when it is missing
    // here.
    for (Command command : {Command::Run, Command::Workbench, Command::Journal, Command::JournalList, Command::JournalShow,
                            Command::JournalExport}) {
        help += QStringLiteral("\n\n== %1 %2 ==\n").arg(ProgramName, commandWords(command));
        help += commandHelp(command, width);
    }
    return help;
}

// True for either option; which of the two helps to write is left to the caller. Both must be
// registered in the parser, which is why each spec lists them, shown or hidden.
bool helpRequested(const QCommandLineParser &parser)
{
    return parser.isSet(Options::help) || parser.isSet(Options::helpAll);
}

// Gives the message for the first such option in the order of RunOnlyOptions, not of the command
// line: `--repeat 3 --log x` names --log. Empty when none was given. The parser must have these
// options registered, as the window's has.
QString runOnlyOptionSet(const QCommandLineParser &parser)
{
    for (const QCommandLineOption *runOnly : RunOnlyOptions) {
        if (parser.isSet(runOnly->names().first()))
            return QStringLiteral("--%1 只用于 run 命令").arg(runOnly->names().first());
    }
    return {};
}

namespace {

// Qt's texts of its command-line parser, by their source text.
class CommandLineTexts : public QTranslator
{
public:
    // No translation file is loaded, so the base class would call this translator empty although
    // translate() has texts to give.
    bool isEmpty() const override { return false; }

    // Asked by Qt for every translated text while installed. A null string means "not mine": Qt
    // then goes on to the next translator and at last to the source text. An empty but non-null
    // string would count as a translation and blank the message.
    QString translate(const char *context, const char *sourceText, const char *disambiguation, int n) const override
    {
        (void)disambiguation, (void)n;
        if (qstrcmp(context, "QCommandLineParser") != 0)
            return {};
        // The keys must match Qt's source texts to the letter; one that Qt words differently is
        // shown in English. Qt fills in %1 after the translation, so each Chinese text has to keep
        // it.
        static const std::pair<const char *, const char16_t *> texts[] = {
            {"Unknown option '%1'.", u"不认识的选项“%1”"},
            {"Unknown options: %1.", u"不认识的选项：%1"},
            {"Missing value after '%1'.", u"选项“%1”后面缺少值"},
            {"Unexpected value after '%1'.", u"选项“%1”不带值"},
            {"Usage: %1", u"用法：%1"},
            {"Options:", u"选项："},
            {"Arguments:", u"参数："},
            {"[options]", u"[选项]"},
            {"Displays help on commandline options.", u"显示这个帮助，然后退出。"},
            {"Displays help including Qt specific options.", u"显示这个帮助和 Qt 的选项，然后退出。"},
            {"Displays version information.", u"显示版本，然后退出。"},
        };
        for (const auto &[english, chinese] : texts) {
            if (qstrcmp(sourceText, english) == 0)
                return QString::fromUtf16(chinese);
        }
        return {};
    }
};

} // namespace

// Call it once the application object exists, since Qt installs no translator without one, and
// before asking a parser for its error text, which is translated when it is asked for.
void installCommandLineTexts()
{
    // Installing it again changes nothing.
    static CommandLineTexts texts;
    // The application keeps only the pointer and does not own the translator, so the object is
    // static and outlives this call.
    QCoreApplication::installTranslator(&texts);
}

} // namespace settlement
