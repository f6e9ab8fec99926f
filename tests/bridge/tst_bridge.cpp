// The bridge under Wine, with the test component of each bitness: the nine
// scenarios log exactly what they log through the simulator, every way a
// Windows component can fail is described, and the prefix's registrations,
// the helper's life and the wineserver behave as the console relies on.
#include "base/error.h"
#include "bridge/bridgedcomponent.h"
#include "bridge/bridgelocator.h"
#include "bridge/pefile.h"
#include "bridge/wineprefix.h"
#include "componentmodel/componentregistry.h"
#include "componentmodel/settlementinterface.h"
#include "display/privatedisplay.h"
#include "scenarios/buttons.h"
#include "scenarios/consolelog.h"
#include "scenarios/scenariorun.h"
#include "simulator/simulatedsettlement.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

using namespace settlement;

using namespace SettlementInterface;

namespace {

// A class and an interface that the test component does not have, for the creations and lookups
// that must be refused.
const QUuid OtherClass{"{0A1B2C3D-4E5F-4061-8293-A4B5C6D7E8F9}"};
const QUuid OtherInterface{"{11111111-2222-3333-4444-555555555555}"};

QString prefix()
{
    // Read anew at each call. init() fails a test at once when this prefix has no system.reg,
    // which also covers an unset variable.
    return qEnvironmentVariable("WINEPREFIX");
}

QString server(int bits)
{
    return bits == 32 ? QStringLiteral(TEST_SERVER32) : QStringLiteral(TEST_SERVER64);
}

// The test component of the shape (tests/bridge/server) and bitness.
QString shape(const QString &name, int bits)
{
    // The bitness is in the folder and in the file name: "dualorder" and 32 give dualorder32.dll
    // in the folder of the 32-bit shapes. The first two values go in together, so a percent sign
    // and digit in the folder's path are not taken for a placeholder.
    return QStringLiteral("%1/%2%3.dll").arg(bits == 32 ? QStringLiteral(TEST_SHAPES32) : QStringLiteral(TEST_SHAPES64), name).arg(bits);
}

// Keeps a run's whole log as one string, each entry ended by CR LF and a separator as a line of
// its own, so that two runs can be compared with a single QCOMPARE.
class TextLog : public ConsoleLog
{
public:
    void AppendLog(const QString &text) override { m_text += text + QStringLiteral("\r\n"); }
    void LogSeparator() override { AppendLog(QStringLiteral("(separator)")); }
    const QString &text() const { return m_text; }

private:
    QString m_text;
};

// Turns what the run would show to the user into text. It stays empty when nothing was presented,
// which then differs from a success as well as from an error.
class Outcome : public RunPresenter
{
public:
    void presentSuccess() override { shown = QStringLiteral("success"); }
    void presentError(const Error &error) override { shown = QStringLiteral("error: ") + error.description(); }
    QString shown;
};

// Forwards to the simulator and keeps every answer, for the script.
struct RecordedCall
{
    int operation;
    QStringList arguments;
    CallResult result;
};

// Wraps an instance and notes each call with its arguments and result. The list belongs to the
// caller and is held by reference, so it must outlive the recorder; in return it is still there
// when the run has released its instance.
class Recorder : public ComponentInstance
{
public:
    Recorder(std::unique_ptr<ComponentInstance> inner, QList<RecordedCall> &calls)
        : m_inner(std::move(inner))
        , m_calls(calls)
    {
    }
    CallResult call(int operation, const QStringList &arguments) override
    {
        // Noted after the inner call has returned, since the record includes the result. A call
        // that throws leaves no record.
        CallResult result = m_inner->call(operation, arguments);
        m_calls.append({operation, arguments, result});
        return result;
    }

private:
    std::unique_ptr<ComponentInstance> m_inner;
    QList<RecordedCall> &m_calls;
};

QString escaped(QString text)
{
    // The backslash goes first. Done last, it would double the backslashes that the other
    // replacements put in: a line feed would become two backslashes and an n, which reads back as
    // a backslash and an n. Tabs and line ends must be escaped because they separate the fields
    // and lines of the script.
    return text.replace(QLatin1Char('\\'), QLatin1String("\\\\"))
        .replace(QLatin1Char('\n'), QLatin1String("\\n"))
        .replace(QLatin1Char('\r'), QLatin1String("\\r"))
        .replace(QLatin1Char('\t'), QLatin1String("\\t"));
}

// Whether the process has the file mapped: Wine maps a DLL it loads.
bool maps(pid_t pid, const QString &file)
{
    QFile maps(QStringLiteral("/proc/%1/maps").arg(pid));
    // A process that is gone, or whose maps may not be read, counts as not having the file. A part
    // of a path is enough for the match, as the search for "ole32" uses.
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains(QFile::encodeName(file));
}

// Ended, every thread of it, and not yet reaped: a process descriptor is
// readable then (the state Z shows as soon as the first thread has ended).
bool exited(pid_t pid)
{
    // Called by number, so no C library wrapper is needed. A process already reaped has no
    // descriptor to open, so the answer is false then too: this suits a process that something
    // still has to reap.
    const int fd = int(::syscall(SYS_pidfd_open, pid, 0));
    if (fd < 0)
        return false;
    pollfd ended{fd, POLLIN, 0};
    // The timeout of 0 asks without waiting; callers repeat the question through QTRY_VERIFY.
    const bool done = ::poll(&ended, 1, 0) == 1;
    ::close(fd);
    return done;
}

bool processRuns(pid_t pid)
{
    // Signal 0 delivers nothing and just tests for the process. A zombie still counts as running
    // here, so a false answer shows that the process was also reaped. Where the reaping is not the
    // test's to await, processLives is the one to ask.
    return ::kill(pid, 0) == 0;
}

// A process that has not ended: a zombie has no command line.
bool processLives(pid_t pid)
{
    QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
    return cmdline.open(QIODevice::ReadOnly) && !cmdline.readAll().isEmpty();
}

// The processes whose command line holds the text, or whose parent is parent.
QList<pid_t> processes(const QByteArray &holding, pid_t parent = 0)
{
    // Built afresh from /proc at each call. Processes may come and go during the walk; one that
    // vanished fails to open and is left out.
    QList<pid_t> found;
    for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool number = false;
        // Entries such as "self" or "meminfo" are no numbers and are passed over.
        const pid_t pid = entry.toInt(&number);
        if (!number)
            continue;
        QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
        // The arguments in cmdline are separated by NUL bytes, so the text must lie within one
        // argument. An empty text would be contained in every line, hence the test before it.
        if (!holding.isEmpty() && cmdline.open(QIODevice::ReadOnly) && cmdline.readAll().contains(holding))
            found << pid;
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (parent != 0 && stat.open(QIODevice::ReadOnly)) {
            // pid (name) state ppid ...: the name may hold blanks and brackets.
            const QByteArray line = stat.readAll();
            // Counting from the last bracket copes with any name. For "42 (a) b) S 7 ..." what is
            // left is "S 7 ...", so field 0 is the state and field 1 the parent, 7.
            const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
            if (fields.size() > 1 && fields[1].toInt() == parent)
                found << pid;
        }
    }
    return found;
}

} // namespace

// Each test follows one path: writeScript tells the test component what to answer, settings()
// passes the script's and journal's paths to the helper, a factory, a registry or the console
// creates the instance, and journal() shows which calls really arrived. init() runs before each
// test and each data row, so no row sees another's files. The helpers are real processes under
// Wine, so states are awaited with timeouts and processes are looked up in /proc.
class TestBridge : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void dllBitnessComesFromThePeHeader_data();
    void dllBitnessComesFromThePeHeader();
    void nineScenariosLogAsThroughTheSimulator_data();
    void nineScenariosLogAsThroughTheSimulator();
    void creationFailuresAreDescribed_data();
    void creationFailuresAreDescribed();
    void callOutcomesAreDescribed_data();
    void callOutcomesAreDescribed();
    void codePageIsASetting_data();
    void codePageIsASetting();
    void killedHelperFailsTheCallAndTheInstanceStaysDead();
    void helperOfTheOtherBitnessCannotLoadTheDll();
    void hangingCallIsAbandoned();
    void registeredClassIsFoundInEitherView_data();
    void registeredClassIsFoundInEitherView();
    void unregisteredClassOrMissingPrefixIsNotFound();
    void lookupListsEveryPlaceAndWhatAnswers();
    void brokenRegistrationIsAnErrorNotTheSimulator_data();
    void brokenRegistrationIsAnErrorNotTheSimulator();
    void wineserverOutlivesTheRun();
    void everyCallIsAnsweredByItsMethodOrNoneIs_data();
    void everyCallIsAnsweredByItsMethodOrNoneIs();
    void returnsThatAreNoTextAreSaid_data();
    void returnsThatAreNoTextAreSaid();
    void postedMessagesAndTimersAreHandledBetweenCalls_data();
    void postedMessagesAndTimersAreHandledBetweenCalls();
    void aMessageBoxIsNamedWhileItWaitsAndWhenAbandoned_data();
    void aMessageBoxIsNamedWhileItWaitsAndWhenAbandoned();
    void theComponentRunsInItsFolder();
    void theCommandLineSaysWhatACallWaitsOnAndAbandonsItOnTime();
    void aClassRegisteredAMomentAgoIsFound();
    void theHelperAndItsDisplayEndWithTheConsole_data();
    void theHelperAndItsDisplayEndWithTheConsole();
    void helperStartedAheadServesTheNextCreationOnly_data();
    void helperStartedAheadServesTheNextCreationOnly();
    void noReadyHelperOutlivesTheConsole_data();
    void noReadyHelperOutlivesTheConsole();
    void aHelperThatEndsAtItsStartSaysWhatWineSaid();

private:
    BridgeSettings settings() const;
    BridgeLaunch launch(int helperBits, const QString &dll) const;
    void writeScript(const QStringList &lines) const;
    QStringList journal() const;

    // Holds the script, the journal and the copies of DLLs. Its random name also serves to find
    // the processes that have it on their command line. Replacing it in init() deletes the folder
    // of the test before.
    std::unique_ptr<QTemporaryDir> m_files;
};

void TestBridge::initTestCase()
{
    // As in CI: no display, so that the helpers get the console's own.
    qunsetenv("DISPLAY");
}

void TestBridge::init()
{
    // Without a prefix the failures would be long and misleading, so each test stops here and
    // shows the path it looked at.
    QVERIFY2(QFileInfo(prefix() + QStringLiteral("/system.reg")).exists(), qPrintable(prefix()));
    m_files = std::make_unique<QTemporaryDir>();
    QVERIFY(m_files->isValid());
    // An empty script, so that a test that writes none still has the file its component is pointed
    // to.
    writeScript({});
}

BridgeSettings TestBridge::settings() const
{
    // Starts from the environment, so the settings of the test run count where they are not set
    // here; the two helpers and the component's environment are replaced.
    BridgeSettings settings = BridgeSettings::fromEnvironment();
    settings.helper64 = QStringLiteral(TEST_HELPER64);
    settings.helper32 = QStringLiteral(TEST_HELPER32);
    // The component reads these paths through Wine and needs them in Windows form, while the test
    // itself uses the same files by their Linux paths. Assigning the list drops whatever was in it
    // before.
    settings.environment = {
        QStringLiteral("SETTLEMENT_TEST_SCRIPT=") + windowsPathOf(prefix(), m_files->filePath(QStringLiteral("script"))),
        QStringLiteral("SETTLEMENT_TEST_JOURNAL=") + windowsPathOf(prefix(), m_files->filePath(QStringLiteral("journal"))),
    };
    return settings;
}

BridgeLaunch TestBridge::launch(int helperBits, const QString &dll) const
{
    // Filled by hand to go round the locator, which would choose the helper by the DLL's bitness.
    // Here the helper's bitness and the DLL are independent, so a test can pair a 64-bit helper
    // with a 32-bit DLL.
    BridgeLaunch launch;
    launch.dll = dll;
    launch.windowsDll = windowsPathOf(prefix(), dll);
    launch.bits = helperBits;
    launch.loader = helperBits == 32 ? QStringLiteral("/usr/lib/wine/wine") : QStringLiteral("/usr/lib/wine/wine64");
    launch.helper = helperBits == 32 ? QStringLiteral(TEST_HELPER32) : QStringLiteral(TEST_HELPER64);
    launch.prefix = prefix();
    launch.wineserver = QStringLiteral("/usr/lib/wine/wineserver64");
    launch.environment = settings().environment;
    return launch;
}

void TestBridge::writeScript(const QStringList &lines) const
{
    QFile file(m_files->filePath(QStringLiteral("script")));
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // One entry to a line, in UTF-8, with a line end after the last one too.
    file.write(lines.join(QLatin1Char('\n')).toUtf8() + '\n');
    // The journal goes with the old script, so what journal() returns belongs to the script
    // written last. A test that writes a second script must be done with the first one's journal.
    QFile::remove(m_files->filePath(QStringLiteral("journal")));
}

QStringList TestBridge::journal() const
{
    QFile file(m_files->filePath(QStringLiteral("journal")));
    // No file means that no call has been journalled so far, which is an ordinary answer: tests
    // wait for the first line this way, and one checks that nothing was called at all.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

void TestBridge::dllBitnessComesFromThePeHeader_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("bits");
    QTest::addColumn<QString>("problem");
    QTest::newRow("64-bit DLL") << server(64) << 64 << QString();
    QTest::newRow("32-bit DLL") << server(32) << 32 << QString();
    QTest::newRow("a program") << QStringLiteral(TEST_HELPER64) << 0 << QStringLiteral("是 Windows 程序，不是 DLL");
    // The running test itself serves as the Linux program, being an ELF file that is certain to
    // exist.
    QTest::newRow("a Linux program") << QCoreApplication::applicationFilePath() << 0 << QStringLiteral("没有 MZ 文件头");
    // Read as a file, a FIFO blocks and /dev/zero never ends; neither is read.
    QTest::newRow("a FIFO") << "fifo" << 0 << QStringLiteral("不是普通文件（是命名管道）");
    QTest::newRow("a link to /dev/zero") << "zero" << 0 << QStringLiteral("不是普通文件（是字符设备）");
}

void TestBridge::dllBitnessComesFromThePeHeader()
{
    QFETCH(QString, path);
    QFETCH(int, bits);
    QFETCH(QString, problem);
    // The two special files cannot be made in the data function, where the test's folder does not
    // exist yet, so their rows carry a word and the file is made here under a DLL's name.
    if (path == u"fifo" || path == u"zero") {
        const QString special = m_files->filePath(QStringLiteral("component.dll"));
        if (path == u"fifo")
            QCOMPARE(::mkfifo(QFile::encodeName(special).constData(), 0600), 0);
        else
            QVERIFY(QFile::link(QStringLiteral("/dev/zero"), special));
        path = special;
    }
    const PeImage image = readPeImage(path);
    QCOMPARE(image.bits, bits);
    // With an empty expected problem this holds for any text, so the rows of usable DLLs rest on
    // the bitness compared just before.
    QVERIFY2(image.problem.contains(problem), qPrintable(image.problem));
}

void TestBridge::nineScenariosLogAsThroughTheSimulator_data()
{
    QTest::addColumn<int>("bits");
    QTest::addColumn<QString>("button");
    for (const int bits : {64, 32}) {
        for (const Button &button : buttons()) {
            // A button without a scenario has nothing to run and gives no row.
            if (button.scenario)
                QTest::addRow("%d-bit %s", bits, button.name) << bits << QString::fromLatin1(button.name);
        }
    }
}

// The simulator's answers, replayed by the Windows component through the
// bridge, must give the same log, box and calls as the simulator itself.
void TestBridge::nineScenariosLogAsThroughTheSimulator()
{
    QFETCH(int, bits);
    QFETCH(QString, button);
    const Scenario *scenario = findBuiltInScenario(button);
    QVERIFY(scenario);

    // First the reference run. The recording registry creates its instances through the
    // simulator's, so the scenario runs as it would without a bridge while each call is noted. The
    // lambda refers to simulator and calls, which are declared before the registry and so outlive
    // it.
    ComponentRegistry simulator;
    registerSimulatedSettlement(simulator);
    QList<RecordedCall> calls;
    ComponentRegistry recording;
    recording.registerClass(ClassId, [&](const QUuid &interfaceId) -> std::unique_ptr<ComponentInstance> {
        return std::make_unique<Recorder>(simulator.createInstance(ClassId, interfaceId), calls);
    });
    TextLog expectedLog;
    Outcome expected;
    runScenario(*scenario, expectedLog, recording, expected);
    // With no calls recorded, the script would be empty and the comparisons below would prove
    // little.
    QVERIFY(!calls.isEmpty());

    QStringList script;
    QStringList expectedJournal;
    for (const RecordedCall &call : calls) {
        const QString verb = call.result.succeeded ? QStringLiteral("ok") : QStringLiteral("fail");
        script << QStringLiteral("%1\t%2\t%3")
                      .arg(call.operation)
                      .arg(verb, escaped(call.result.succeeded ? call.result.output : call.result.description));
        QStringList line{QString::number(call.operation)};
        for (const QString &argument : call.arguments)
            line << escaped(argument);
        // The arguments are escaped as in the script, so an argument with a line end still takes
        // one line in the journal.
        expectedJournal << line.join(QLatin1Char('\t'));
    }
    writeScript(script);

    ComponentRegistry bridged;
    bridged.registerClass(ClassId, bridgeFactory(server(bits), ClassId, settings()));
    TextLog log;
    Outcome outcome;
    runScenario(*scenario, log, bridged, outcome);
    // What the user is shown comes first, as it says most when a run fails. The log would show a
    // changed answer; the journal shows calls that were left out, repeated or given other
    // arguments, even when the log looks the same.
    QCOMPARE(outcome.shown, expected.shown);
    QCOMPARE(log.text(), expectedLog.text());
    QCOMPARE(journal(), expectedJournal);
}

// What a row alters before the creation, one thing at a time. It travels through the test data as
// an int and is cast back in the test's switch.
enum class Change { None, NoWine, No32BitLoader, No32BitHelper, NoPrefix, TextFile, MissingFile, MissingRuntime, CodePage,
                    NotCom, WritableByOthers, NestedImport, ForeignPrefix };

void TestBridge::creationFailuresAreDescribed_data()
{
    QTest::addColumn<int>("bits");
    QTest::addColumn<int>("change");
    QTest::addColumn<QString>("create");
    QTest::addColumn<QUuid>("classId");
    QTest::addColumn<QUuid>("interfaceId");
    // %1: the DLL's path.
    QTest::addColumn<QString>("expected");
    // A helper that dies is the host's failure, as a module host's death is.
    QTest::addColumn<ErrorKind>("kind");

    // Puts the bitness in front of the tag, as QTest wants each row named apart, and fills the
    // columns in the order they were added. The kind defaults to a failed creation; the crash rows
    // pass HostFailed instead.
    const auto row = [](const char *tag, int bits, Change change, const QString &create, const QUuid &classId,
                        const QUuid &interfaceId, const QString &expected, ErrorKind kind = ErrorKind::CreationFailed) {
        QTest::addRow("%d-bit %s", bits, tag) << bits << int(change) << create << classId << interfaceId << expected
                                              << kind;
    };
    row("Wine not installed", 64, Change::NoWine, {}, ClassId, InterfaceId,
        QStringLiteral("没有安装 Wine，不能使用 Windows 组件 %1：请安装 Debian 软件包 wine wine64，32 位组件还要 wine32:i386"
                       "（先 dpkg --add-architecture i386）"));
    row("no 32-bit loader", 32, Change::No32BitLoader, {}, ClassId, InterfaceId,
        QStringLiteral("Windows 组件 %1 是 32 位 DLL，要用 32 位的 Wine 加载器 /nonexistent/wine 和桥接程序 " TEST_HELPER32
                       "，这里只装了 64 位的 Wine：请安装 wine wine32:i386（先 dpkg --add-architecture i386）"));
    row("no 32-bit helper", 32, Change::No32BitHelper, {}, ClassId, InterfaceId,
        QStringLiteral("Windows 组件 %1 是 32 位 DLL，要用 32 位的桥接程序 /nonexistent/helper32.exe，它没有安装"
                       "（只能用另一种位数的桥接程序的 DLL 不行）"));
    for (const int bits : {64, 32}) {
        row("no prefix", bits, Change::NoPrefix, {}, ClassId, InterfaceId,
            QStringLiteral("没有 Wine 前缀 /nonexistent/prefix，不能使用 Windows 组件 %1：先用 wineboot 建立前缀，再把组件装进去"));
        row("class not provided", bits, Change::None, {}, OtherClass, InterfaceId,
            QStringLiteral("Windows 组件 %1 不提供类 {0A1B2C3D-4E5F-4061-8293-A4B5C6D7E8F9}"));
        row("wrong interface", bits, Change::None, {}, ClassId, OtherInterface,
            QStringLiteral("Windows 组件 %1 的类 {6ED3D8A4-FD47-4ED8-A93F-96EB87B5D830} 不支持接口 "
                           "{11111111-2222-3333-4444-555555555555}（HRESULT 0x80004002，E_NOINTERFACE：不支持此接口）"));
        row("creation fails with a description", bits, Change::None, QStringLiteral("fail"), ClassId, InterfaceId,
            QStringLiteral("Windows 组件 %1 创建实例失败：读卡器初始化失败"));
        // The number in the text is the low part of the HRESULT: 0x80040202 ends in 0x0202, which
        // is 514.
        row("creation fails without one", bits, Change::None, QStringLiteral("fail-bare"), ClassId, InterfaceId,
            QStringLiteral("Windows 组件 %1 创建实例失败（HRESULT 0x80040202，组件自定义的错误码 514），没有给出说明"));
        // Ends at "0x" because the address differs from run to run. The test takes this ending as
        // the sign to compare the start of the description instead of all of it.
        row("creation crashes", bits, Change::None, QStringLiteral("crash"), ClassId, InterfaceId,
            QStringLiteral("Windows 组件 %1 在创建实例时崩溃：异常 0xC0000005（访问违例），地址 0x"), ErrorKind::HostFailed);
        row("no Windows DLL", bits, Change::TextFile, {}, ClassId, InterfaceId,
            QStringLiteral("%1 不是 Windows DLL（没有 MZ 文件头）"));
        row("no file", bits, Change::MissingFile, {}, ClassId, InterfaceId, QStringLiteral("Windows 组件 %1 不存在"));
    }
    // The second placeholder is the folder here, not a prefix, as it is the folder's mode that
    // gives the reason for the refusal.
    row("a DLL that others can replace", 64, Change::WritableByOthers, {}, ClassId, InterfaceId,
        QStringLiteral("拒绝加载 Windows 组件 %1：%2 可由属主和 root 以外的用户写入（权限 0777）"));
    row("a DLL that is no COM server", 64, Change::NotCom, {}, ClassId, InterfaceId,
        QStringLiteral("Windows 组件 %1 没有导出 DllGetClassObject，不是 COM 组件"));
    row("unsupported code page", 64, Change::CodePage, {}, ClassId, InterfaceId,
        QStringLiteral("代码页 1250 不受支持，不能使用 Windows 组件 %1：SETTLEMENT_BRIDGE_CODEPAGE 可以是 936、950、932、949 或 1252"));
    // The third placeholder is the DLL that lacks its import. The text must name both links of the
    // chain, since vendorcore.dll itself is present and vendorreader.dll is not.
    for (const int bits : {64, 32})
        row("a missing DLL that a DLL beside it needs", bits, Change::NestedImport, {}, ClassId, InterfaceId,
            QStringLiteral("Windows 组件 %1 无法加载：它需要的 vendorcore.dll（%3）需要的 vendorreader.dll 在 Wine 前缀 %2 中找不到"
                           "（找过组件所在的文件夹、Windows 的系统文件夹、当前文件夹和 PATH）。"
                           "组件所需的 DLL 和运行库（例如 Visual Basic 6 或 MFC 的运行库）要由用户装进这个前缀"));
    row("a prefix of another user", 64, Change::ForeignPrefix, {}, ClassId, InterfaceId,
        QStringLiteral("不能使用 Windows 组件 %1：Wine 前缀 %2 属于用户 %3，不属于运行控制台的用户 %4：Wine 只在自己用户的前缀里运行。"
                       "请用 WINEPREFIX 指定你自己的前缀，或者以用户 %3 运行控制台"));
    row("missing runtime", 32, Change::MissingRuntime, {}, ClassId, InterfaceId,
        QStringLiteral("Windows 组件 %1 无法加载：它需要的 MSVBVM60.DLL 在 Wine 前缀 %2 中找不到"
                       "（找过组件所在的文件夹、Windows 的系统文件夹、当前文件夹和 PATH）。"
                       "组件所需的 DLL 和运行库（例如 Visual Basic 6 或 MFC 的运行库）要由用户装进这个前缀"));
}

void TestBridge::creationFailuresAreDescribed()
{
    QFETCH(int, bits);
    QFETCH(int, change);
    QFETCH(QString, create);
    QFETCH(QUuid, classId);
    QFETCH(QUuid, interfaceId);
    QFETCH(QString, expected);
    QFETCH(ErrorKind, kind);

    // A row starts from working settings and a good DLL, so whatever error follows comes from its
    // single change, its ids or its creation script.
    BridgeSettings bridge = settings();
    QString dll = server(bits);
    switch (Change(change)) {
    case Change::None:
        break;
    case Change::NoWine:
        // Both loaders have to be gone. With the 32-bit one missing alone, the case is the next
        // one, which has a text of its own.
        bridge.loader64 = QStringLiteral("/nonexistent/wine64");
        bridge.loader32 = QStringLiteral("/nonexistent/wine");
        break;
    case Change::No32BitLoader:
        bridge.loader32 = QStringLiteral("/nonexistent/wine");
        break;
    case Change::No32BitHelper:
        bridge.helper32 = QStringLiteral("/nonexistent/helper32.exe");
        break;
    case Change::NoPrefix:
        bridge.prefix = QStringLiteral("/nonexistent/prefix");
        break;
    case Change::TextFile:
        dll = m_files->filePath(QStringLiteral("notes.dll"));
        {
            QFile text(dll);
            QVERIFY(text.open(QIODevice::WriteOnly));
            text.write("not a DLL\n");
        }
        break;
    case Change::MissingFile:
        dll = m_files->filePath(QStringLiteral("gone.dll"));
        break;
    case Change::MissingRuntime:
        dll = QStringLiteral(TEST_MISSING_RUNTIME32);
        break;
    case Change::WritableByOthers: {
        // A good DLL in a folder that everyone may write to. Qt keeps its permission bits in
        // hexadecimal digits, so 0x7777 stands for read, write and execute for owner, user, group
        // and others, which is the 0777 of the expected text.
        const QString folder = m_files->filePath(QStringLiteral("open"));
        QVERIFY(QDir().mkpath(folder));
        QVERIFY(QFile::setPermissions(folder, QFileDevice::Permissions(0x7777)));
        dll = folder + QStringLiteral("/component.dll");
        QVERIFY(QFile::copy(server(64), dll));
        break;
    }
    case Change::NotCom:
        // A true DLL of the prefix that is no COM server, so the file passes as a DLL and the
        // check for the export is what fails.
        dll = prefix() + QStringLiteral("/drive_c/windows/system32/version.dll");
        break;
    case Change::CodePage:
        bridge.codePage = 1250;
        break;
    case Change::NestedImport:
        dll = shape(QStringLiteral("nestedimport"), bits);
        break;
    case Change::ForeignPrefix: {
        // Another user's: nobody's where the test may give it away, else the root's.
        if (::getuid() == 0) {
            bridge.prefix = m_files->filePath(QStringLiteral("nobodys"));
            QVERIFY(QDir().mkpath(bridge.prefix));
            // 65534 is the customary number of nobody. Only root may give a folder away, which is
            // why the other branch points at a folder that root owns already.
            QCOMPARE(::chown(QFile::encodeName(bridge.prefix).constData(), 65534, 65534), 0);
        } else {
            bridge.prefix = QStringLiteral("/");
        }
        struct stat info{};
        QCOMPARE(::stat(QFile::encodeName(bridge.prefix).constData(), &info), 0);
        const auto name = [](uid_t uid) { return QString::fromLocal8Bit(::getpwuid(uid)->pw_name); };
        // Fills in the prefix and the two users now, while they are at hand, and puts "%1" in
        // place of itself to keep it open for the DLL's path. Since no "%2" is left afterwards,
        // the last branch below fills in the path alone.
        expected = expected.arg(QStringLiteral("%1"), bridge.prefix, name(info.st_uid), name(::getuid()));
        break;
    }
    }
    // Appended, not assigned, so the script and journal entries from settings() stay.
    if (!create.isEmpty())
        bridge.environment << QStringLiteral("SETTLEMENT_TEST_CREATE=") + create;
    // Done before the texts are filled in, so that the path in the expected description is the
    // cleaned one even when the build's path holds ".." or doubled slashes.
    dll = QDir::cleanPath(dll);
    if (Change(change) == Change::WritableByOthers)
        expected = expected.arg(dll, QFileInfo(dll).path());
    else if (Change(change) == Change::NestedImport)
        expected = expected.arg(dll, bridge.prefix, QFileInfo(dll).path() + QStringLiteral("/vendorcore.dll"));
    else
        expected = expected.contains(QLatin1String("%2")) ? expected.arg(dll, bridge.prefix) : expected.arg(dll);

    try {
        // The factory may be made without an error: what the test asks for is that making it and
        // then creating from it throws somewhere along the way.
        bridgeFactory(dll, classId, bridge)(interfaceId);
        QFAIL("the instance was created");
    } catch (const Error &error) {
        QCOMPARE(error.kind(), kind);
        if (expected.endsWith(QStringLiteral("地址 0x")))
            QVERIFY2(error.description().startsWith(expected), qPrintable(error.description()));
        else
            QCOMPARE(error.description(), expected);
    }
}

void TestBridge::callOutcomesAreDescribed_data()
{
    QTest::addColumn<int>("bits");
    QTest::addColumn<QString>("line");
    QTest::addColumn<int>("operation");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("succeeded");
    // %1: the DLL's path.
    QTest::addColumn<QString>("expected");
    // Of a failure: the component's own, or its process's.
    QTest::addColumn<ErrorKind>("kind");
    constexpr ErrorKind component = ErrorKind::ComponentFailed;
    for (const int bits : {64, 32}) {
        // Writes the bitness and returns the row, so that each call goes on with the other six
        // columns: line, operation, arguments, success, expected text and kind. Rows of successes
        // give a kind as well, which is not looked at.
        const auto row = [bits](const char *tag) -> QTestData & { return QTest::addRow("%d-bit %s", bits, tag) << bits; };
        // The emoji lies outside the 16-bit range and takes two UTF-16 units, so a length counted
        // in characters would cut the text. The second argument is empty on purpose and must still
        // arrive as an argument.
        row("Chinese and a surrogate pair both ways")
            << QStringLiteral("6\tok\t<root>交易 \U0001F600</root>") << int(RePrintInvoice)
            << QStringList{QStringLiteral("交易号\U0001F600"), QString()} << true << QStringLiteral("<root>交易 \U0001F600</root>") << component;
        row("an empty answer") << QStringLiteral("1\tok\t") << int(OpenDevice) << QStringList() << true << QString() << component;
        // The helper's standard output must not be mistaken for its answers, or a component that
        // prints would spoil the exchange.
        row("a DLL that writes to its standard output")
            << QStringLiteral("2\tprint\t<ok/>") << int(CloseDevice) << QStringList() << true << QStringLiteral("<ok/>")
            << component;
        row("failure with a description") << QStringLiteral("4\tfail\t读卡器未连接") << int(Divide)
                                          << QStringList{QStringLiteral("<request/>")} << false << QStringLiteral("读卡器未连接")
                                          << component;
        // An empty description and none at all are different: the empty one is passed on as it is,
        // while the next row's bare failure gets a text made from the HRESULT. There 0x80040201
        // ends in 0x0201, which is 513.
        row("failure with an empty description")
            << QStringLiteral("3\tfail-empty") << int(GetPersonInfo) << QStringList() << false << QString() << component;
        row("failure without a description")
            << QStringLiteral("5\tfail-bare") << int(Trade) << QStringList() << false
            << QStringLiteral("Windows 组件 %1 的 Trade 调用失败（HRESULT 0x80040201，组件自定义的错误码 513），没有给出说明") << component;
        row("a crash") << QStringLiteral("8\tcrash") << int(GetCardInfo) << QStringList() << false
                       << QStringLiteral("Windows 组件 %1 在调用 GetCardInfo 时崩溃：异常 0xC0000005（访问违例），地址 0x")
                       << ErrorKind::HostFailed;
        // Operation 12 is the upper end of the numbering, beyond the two reserved ones.
        row("the last operation") << QStringLiteral("12\tok\t<last/>") << int(CommitTradeState)
                                  << QStringList{QStringLiteral("011100030A090308000007")} << true << QStringLiteral("<last/>")
                                  << component;
    }
}

void TestBridge::callOutcomesAreDescribed()
{
    QFETCH(int, bits);
    QFETCH(QString, line);
    QFETCH(int, operation);
    QFETCH(QStringList, arguments);
    QFETCH(bool, succeeded);
    QFETCH(QString, expected);
    QFETCH(ErrorKind, kind);
    writeScript({line});
    // The script is written first, and the instance is new for each row, so a row that crashes its
    // helper takes nothing from the next.
    auto instance = bridgeFactory(server(bits), ClassId, settings())(InterfaceId);
    const CallResult result = instance->call(operation, arguments);
    QCOMPARE(result.succeeded, succeeded);
    if (succeeded) {
        QCOMPARE(result.output, expected);
    } else {
        QCOMPARE(result.kind, kind);
        // Only some rows name the DLL; filling in a path without a place for it would make Qt
        // warn.
        expected = expected.contains(QLatin1String("%1")) ? expected.arg(server(bits)) : expected;
        if (expected.endsWith(QStringLiteral("地址 0x")))
            QVERIFY2(result.description.startsWith(expected), qPrintable(result.description));
        else
            QCOMPARE(result.description, expected);
    }
    QStringList call{QString::number(operation)};
    for (const QString &argument : arguments)
        call << argument;
    // Checked for failures and the crash too: the component notes a call before it acts on it. For
    // the row with the emoji the line ends in a tab, because its second argument is empty. Exactly
    // one line also rules out that a failed call was tried again.
    QCOMPARE(journal(), QStringList{call.join(QLatin1Char('\t'))});
}

void TestBridge::codePageIsASetting_data()
{
    QTest::addColumn<int>("codePage");
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("answer");
    // The two lines test opposite directions. With "gbk" the component starts from Unicode and
    // goes through the ANSI code page and back; with "ansi" it starts from bytes, given in
    // hexadecimal, and the code page decides what they become.
    const QString roundTrip = QStringLiteral("1\tgbk\t<info>参保人姓名</info>");
    // 参保人姓名 in GBK, as a component keeps it in its own files.
    const QString bytes = QStringLiteral("1\tansi\tb2ceb1a3c8cbd0d5c3fb");
    QTest::newRow("936 keeps Chinese through GBK") << 936 << roundTrip << QStringLiteral("<info>参保人姓名</info>");
    // Code page 1252 has none of the five Chinese characters, so each becomes one question mark,
    // while the tags around them are ASCII and come through.
    QTest::newRow("1252 makes question marks of it") << 1252 << roundTrip
                                                     << QStringLiteral("<info>") + QString(5, QLatin1Char('?')) + QStringLiteral("</info>");
    QTest::newRow("936 reads GBK bytes") << 936 << bytes << QStringLiteral("参保人姓名");
    // The same ten bytes: two to a character in GBK give five characters, one to a letter in 1252
    // give ten.
    QTest::newRow("1252 reads them as Latin letters") << 1252 << bytes << QStringLiteral("²Î±£ÈËÐÕÃû");
}

// A component that converts its texts to the ANSI code page and back, or
// reads GBK bytes of its own through it.
void TestBridge::codePageIsASetting()
{
    QFETCH(int, codePage);
    QFETCH(QString, line);
    QFETCH(QString, answer);
    for (const int bits : {64, 32}) {
        writeScript({line});
        BridgeSettings bridge = settings();
        bridge.codePage = codePage;
        auto instance = bridgeFactory(server(bits), ClassId, bridge)(InterfaceId);
        // Asked of the instance before the call, so a setting that did not reach the helper is
        // told apart from a wrong conversion. The cast holds because bridgeFactory made the
        // instance.
        QCOMPARE(static_cast<BridgedComponent *>(instance.get())->codePage(), codePage);
        const CallResult result = instance->call(OpenDevice, {});
        QVERIFY(result.succeeded);
        QCOMPARE(result.output, answer);
    }
}

void TestBridge::killedHelperFailsTheCallAndTheInstanceStaysDead()
{
    writeScript({QStringLiteral("1\tok\t<a/>"), QStringLiteral("1\tok\t<b/>")});
    // Started through BridgedComponent directly, which gives the type with helperProcess() without
    // a cast.
    auto created = BridgedComponent::start(launch(64, server(64)), ClassId, InterfaceId);
    // The twelve count the numbering of the interface, the reserved 10 and 11 included.
    QCOMPARE(created->operationCount(), 12);
    QCOMPARE(created->answeredBy(),
             QStringLiteral("Windows 组件 %1（64 位，Wine 前缀 %2，代码页 936）").arg(server(64), prefix()));
    // A call that works comes first, so the failure after the kill cannot be blamed on the start.
    // It takes the first line for operation 1; the second line stays in the script for an answer
    // that must not come.
    QCOMPARE(created->call(OpenDevice, {}).output, QStringLiteral("<a/>"));
    const pid_t pid = created->helperProcess();
    QVERIFY(pid > 0);
    QCOMPARE(::kill(pid, SIGKILL), 0);
    // The first call after the kill finds the process gone and reports how it ended. Later calls
    // cannot learn that again and get the shorter text below, without a new helper being started
    // in secret, which would lose the component's state.
    const CallResult killed = created->call(OpenDevice, {});
    QVERIFY(!killed.succeeded);
    QCOMPARE(killed.description, QStringLiteral("Windows 组件 %1 的桥接进程在调用 OpenDevice 时结束：被信号 9（SIGKILL）终止")
                                     .arg(server(64)));
    QCOMPARE(killed.kind, ErrorKind::HostFailed);
    QCOMPARE(created->helperProcess(), 0);
    QCOMPARE(created->call(OpenDevice, {}).description,
             QStringLiteral("Windows 组件 %1 的桥接进程已经结束，这个实例不能再用").arg(server(64)));

    // A released instance's helper ends, and is reaped.
    auto released = bridgeFactory(server(32), ClassId, settings())(InterfaceId);
    const pid_t other = static_cast<BridgedComponent *>(released.get())->helperProcess();
    QVERIFY(processRuns(other));
    released.reset();
    // The helper ends after the release, not within it, so the test waits. processRuns would still
    // see a zombie, and so its false answer proves the reaping too.
    waitForReleasedHelpers();
    QVERIFY(!processRuns(other));
}

// What the locator never does, since it reads the bitness first.
void TestBridge::helperOfTheOtherBitnessCannotLoadTheDll()
{
    try {
        BridgedComponent::start(launch(64, server(32)), ClassId, InterfaceId);
        QFAIL("the instance was created");
    } catch (const Error &error) {
        QCOMPARE(error.kind(), ErrorKind::CreationFailed);
        QCOMPARE(error.description(),
                 QStringLiteral("Windows 组件 %1 不是 64 位 DLL，64 位桥接程序 " TEST_HELPER64
                                " 不能加载它：要用另一种位数的桥接程序和 Wine 加载器")
                     .arg(server(32)));
    }
}

void TestBridge::hangingCallIsAbandoned()
{
    writeScript({QStringLiteral("9\thang")});
    auto instance = bridgeFactory(server(64), ClassId, settings())(InterfaceId);
    auto *bridged = static_cast<BridgedComponent *>(instance.get());
    const pid_t pid = bridged->helperProcess();
    CallResult result;
    // The call blocks until it is answered, so it needs a thread of its own while this one
    // abandons it. result is written by that thread and must not be read before the join.
    std::thread caller([&] { result = instance->call(MedicareQuery, {QStringLiteral("<query/>")}); });
    // The component has the call once it has journalled it.
    QTRY_COMPARE_WITH_TIMEOUT(journal().size(), 1, 30000);
    // Done from the other thread, while the call is under way, as a console's user would do it.
    // The join after it would block for good if abandoning did not make the call return.
    bridged->abandon();
    caller.join();
    QVERIFY(!result.succeeded);
    QCOMPARE(result.kind, ErrorKind::Abandoned);
    // How long it waited is the abandoner's to say, once.
    QCOMPARE(result.description, QStringLiteral("Windows 组件 %1 的桥接进程已被终止，MedicareQuery 没有返回").arg(server(64)));
    QCOMPARE(bridged->helperProcess(), 0);
    // The process has been ended and reaped by the time the call returns, so nothing has to be
    // awaited here.
    QVERIFY(!processRuns(pid));
}

void TestBridge::registeredClassIsFoundInEitherView_data()
{
    QTest::addColumn<int>("preferred");
    QTest::newRow("64-bit view") << 64;
    QTest::newRow("32-bit view (Wow6432Node)") << 32;
}

void TestBridge::registeredClassIsFoundInEitherView()
{
    QFETCH(int, preferred);
    // The component answers with its own bitness, so the output tells which of the two registered
    // DLLs was loaded.
    writeScript({QStringLiteral("8\tbits")});
    BridgeSettings bridge = settings();
    bridge.preferredBits = preferred;
    ComponentRegistry registry;
    registry.addLocator(wineLocator(bridge));
    // The simulator stands behind the locator, as in the console. Were the class not found in the
    // prefix, the simulator would answer, and its output would not be the bare number.
    registerSimulatedSettlement(registry);
    auto instance = registry.createInstance(ClassId, InterfaceId);
    const CallResult result = instance->call(GetCardInfo, {});
    QVERIFY2(result.succeeded, qPrintable(result.description));
    QCOMPARE(result.output, QString::number(preferred));
}

void TestBridge::unregisteredClassOrMissingPrefixIsNotFound()
{
    // An empty factory means "not here" and lets the registry look further, which is different
    // from an error: a prefix without the class, or no prefix at all, is no reason to stop a run.
    QVERIFY(!wineLocator(settings())(OtherClass));
    BridgeSettings none = settings();
    none.prefix = m_files->filePath(QStringLiteral("no-prefix"));
    QVERIFY(!wineLocator(none)(ClassId));
    // Then the simulator answers.
    ComponentRegistry registry;
    registry.addLocator(wineLocator(none));
    registerSimulatedSettlement(registry);
    // The type of the instance is the proof, since the simulator's answers could be the same as a
    // component's.
    QVERIFY(dynamic_cast<SimulatedSettlement *>(registry.createInstance(ClassId, InterfaceId).get()));
}

void TestBridge::lookupListsEveryPlaceAndWhatAnswers()
{
    QStringList lines;
    QStringList answering;
    // Each place becomes one line and those marked as answering are kept apart, so the test pins
    // the order, the wording and, on its own, that one place alone is said to answer.
    for (const LookupPlace &place : wineLookupPlaces(ClassId, settings())) {
        lines << place.place + QStringLiteral("：") + place.found;
        if (place.answers)
            answering << place.place;
    }
    // The placeholder takes nothing for the 64-bit view or "Wow6432Node\" for the 32-bit one,
    // which gives the two keys under each root.
    const QString key = QStringLiteral("Software\\Classes\\%1CLSID\\{6ED3D8A4-FD47-4ED8-A93F-96EB87B5D830}\\InprocServer32");
    const QString user = prefix() + QStringLiteral("/user.reg");
    const QString system = prefix() + QStringLiteral("/system.reg");
    const QString path64 = windowsPathOf(prefix(), server(64));
    const QString path32 = windowsPathOf(prefix(), server(32));
    // The user's keys come before the machine's, and within each the 64-bit view before the 32-bit
    // one. Both DLLs are registered and usable, yet just the 64-bit line ends in the words that it
    // answers.
    const QStringList expected{
        QStringLiteral("Wine 前缀 %1：存在").arg(prefix()),
        QStringLiteral("64 位 Wine 加载器 /usr/lib/wine/wine64：已安装"),
        QStringLiteral("32 位 Wine 加载器 /usr/lib/wine/wine：已安装"),
        QStringLiteral("64 位桥接程序 " TEST_HELPER64 "：已安装"),
        QStringLiteral("32 位桥接程序 " TEST_HELPER32 "：已安装"),
        QStringLiteral("ANSI 代码页（SETTLEMENT_BRIDGE_CODEPAGE）：936，桥接程序在区域 zh_CN.UTF-8 下运行"),
        QStringLiteral("HKCU\\%1（%2）：没有注册").arg(key.arg(QString()), user),
        QStringLiteral("HKCU\\%1（%2）：没有注册").arg(key.arg(QStringLiteral("Wow6432Node\\")), user),
        QStringLiteral("HKLM\\%1（%2）：%3（%4）：64 位 DLL，由它应答").arg(key.arg(QString()), system, path64, server(64)),
        QStringLiteral("HKLM\\%1（%2）：%3（%4）：32 位 DLL").arg(key.arg(QStringLiteral("Wow6432Node\\")), system, path32, server(32)),
    };
    QCOMPARE(lines, expected);
    QCOMPARE(answering, QStringList{QStringLiteral("HKLM\\%1（%2）").arg(key.arg(QString()), system)});
}

void TestBridge::brokenRegistrationIsAnErrorNotTheSimulator_data()
{
    QTest::addColumn<QByteArray>("registered");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<QString>("listed");
    // %1: the made prefix.
    QTest::newRow("the DLL is gone") << QByteArray("C:\\\\his\\\\gone.dll")
                                     << QStringLiteral("Windows 组件 %1/drive_c/his/gone.dll 不存在")
                                     << QStringLiteral("C:\\his\\gone.dll（%1/drive_c/his/gone.dll）：文件不存在，场景运行时会因此报错");
    QTest::newRow("on no drive of the prefix")
        << QByteArray("Q:\\\\gone.dll")
        << QStringLiteral("类 {6ED3D8A4-FD47-4ED8-A93F-96EB87B5D830} 在 Wine 前缀 %1 中注册为 Q:\\gone.dll，这个路径不在前缀的任何驱动器下")
        << QStringLiteral("Q:\\gone.dll：不在前缀的任何驱动器下，场景运行时会因此报错");
}

// A class registered in the prefix is used: when its DLL cannot be, the run
// says why instead of falling back to the simulator.
void TestBridge::brokenRegistrationIsAnErrorNotTheSimulator()
{
    QFETCH(QByteArray, registered);
    QFETCH(QString, expected);
    QFETCH(QString, listed);
    // A prefix made by hand with the least that the lookup needs: a drive C, the link in
    // dosdevices that maps c: to it, and a system.reg with one class. Q: has no such link, so the
    // second row's path leads nowhere. No Wine has to run, as the creation fails before that.
    const QString made = m_files->filePath(QStringLiteral("prefix"));
    QVERIFY(QDir().mkpath(made + QStringLiteral("/drive_c/his")));
    QVERIFY(QDir().mkpath(made + QStringLiteral("/dosdevices")));
    QVERIFY(QFile::link(QStringLiteral("../drive_c"), made + QStringLiteral("/dosdevices/c:")));
    QFile system(made + QStringLiteral("/system.reg"));
    QVERIFY(system.open(QIODevice::WriteOnly));
    system.write("WINE REGISTRY Version 2\n\n"
                 "[Software\\\\Classes\\\\CLSID\\\\{6ED3D8A4-FD47-4ED8-A93F-96EB87B5D830}\\\\InprocServer32] 1\n"
                 "@=\"" + registered + "\"\n");
    // Closed, and so flushed, before the locator reads the file by its path.
    system.close();
    BridgeSettings bridge = settings();
    bridge.prefix = made;

    ComponentRegistry registry;
    registry.addLocator(wineLocator(bridge));
    registerSimulatedSettlement(registry);
    try {
        // The simulator is registered and would be able to serve the class. Reaching QFAIL would
        // therefore mean that the run went on with answers that are not the component's.
        registry.createInstance(ClassId, InterfaceId);
        QFAIL("an instance was created");
    } catch (const Error &error) {
        QCOMPARE(error.kind(), ErrorKind::CreationFailed);
        QCOMPARE(error.description(), expected.arg(made));
    }
    const std::vector<LookupPlace> places = wineLookupPlaces(ClassId, bridge);
    // The machine's 64-bit key is the one written above. The prefix of the text leaves out the
    // Wow6432Node key, whose path has that name before CLSID.
    const auto hit = std::find_if(places.begin(), places.end(), [](const LookupPlace &place) {
        return place.place.startsWith(QStringLiteral("HKLM\\Software\\Classes\\CLSID\\"));
    });
    QVERIFY(hit != places.end());
    QCOMPARE(hit->found, listed.arg(made));
    // A broken registration still counts as the place that answers, since it decides the run, if
    // only with an error.
    QVERIFY(hit->answers);
}

// Started by the first run with the timeout asked for, the prefix's
// wineserver is still there when the run has ended.
void TestBridge::wineserverOutlivesTheRun()
{
    // Runs wineserver with the arguments and waits up to a minute. What is returned is that it
    // finished, not its exit status. Its prefix comes from the environment inherited from the
    // test.
    const auto wineserver = [](const QStringList &arguments) {
        QProcess server;
        server.setProcessChannelMode(QProcess::ForwardedChannels);
        server.start(QStringLiteral("/usr/lib/wine/wineserver64"), arguments);
        return server.waitForFinished(60000);
    };
    // The old server must be gone, or the run would find it and start none with the timeout asked
    // for. "-k" asks it to end, and its result does not count, as there may be none; "-w" then
    // waits until it has really ended.
    wineserver({QStringLiteral("-k")});
    QVERIFY(wineserver({QStringLiteral("-w")}));
    BridgeSettings bridge = settings();
    // An odd number that no other part of this test passes, so that the process found below can be
    // told by it. The keepWineserver check asks for 38 for the same reason: a server started by
    // that check could not pass for the run's.
    bridge.serverTimeoutSeconds = 37;
    bridgeFactory(server(64), ClassId, bridge)(InterfaceId).reset();
    // The next run finds it.
    QCOMPARE(keepWineserver(QStringLiteral("/usr/lib/wine/wineserver64"), prefix(), 38), Wineserver::AlreadyRunning);

    bool found = false;
    for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(entry));
        // Compared whole, with the NUL after each argument. The length is given because the text
        // holds NULs: 26 characters of path, a NUL, the 4 of "-p37" and a NUL make 32.
        if (cmdline.open(QIODevice::ReadOnly)
            && cmdline.readAll() == QByteArray("/usr/lib/wine/wineserver64\0-p37\0", 32))
            found = true;
    }
    QVERIFY(found);
}

void TestBridge::everyCallIsAnsweredByItsMethodOrNoneIs_data()
{
    QTest::addColumn<QString>("dll");
    // Empty: every call is answered by the method of its name.
    QTest::addColumn<QString>("refused");
    const QString refusal = QStringLiteral("Windows 组件 %1 的类 {6ED3D8A4-FD47-4ED8-A93F-96EB87B5D830} 与结算接口对不上，一个方法也没有调用：");
    // Builds the list of methods that a refusal ends with, each with its count of texts: two for
    // RePrintInvoice, one for the five named here, none for the others. SetPort is the vendor's
    // own and still has to be listed right.
    const auto methods = [](const QStringList &names) {
        QStringList said;
        for (const QString &name : names) {
            const int texts = name == QLatin1String("RePrintInvoice") ? 2
                : QStringList{QStringLiteral("Divide"), QStringLiteral("RefundmentDivide"), QStringLiteral("MedicareQuery"),
                              QStringLiteral("CommitTradeState"), QStringLiteral("SetPort")}
                          .contains(name)
                ? 1
                : 0;
            said << QStringLiteral("%1（%2 个参数）").arg(name).arg(texts);
        }
        return said.join(QStringLiteral("、"));
    };
    // The order of the methods in vendororder.c without SETTLEMENT_TEST_TABLE_ORDER.
    const QStringList vendorOrder{QStringLiteral("OpenDevice"),       QStringLiteral("CloseDevice"),
                                  QStringLiteral("GetCardInfo"),      QStringLiteral("GetPersonInfo"),
                                  QStringLiteral("Divide"),           QStringLiteral("Trade"),
                                  QStringLiteral("RefundmentDivide"), QStringLiteral("RePrintInvoice"),
                                  QStringLiteral("MedicareQuery"),    QStringLiteral("GetVersion"),
                                  QStringLiteral("CommitTradeState"), QStringLiteral("SetPort")};
    QStringList withoutCommit = vendorOrder;
    withoutCommit.removeAll(QStringLiteral("CommitTradeState"));
    for (const int bits : {64, 32}) {
        const auto row = [bits](const char *tag, const char *name) -> QTestData & {
            return QTest::addRow("%d-bit %s", bits, tag) << shape(QString::fromLatin1(name), bits);
        };
        row("Visual Basic 6 dual interface", "testserver") << QString();
        // The same order as the dual interface refused below. Calls by name do not depend on it,
        // so this one has to work.
        row("dispinterface in the vendor's order, by name", "dispatchorder") << QString();
        row("IDispatch without type information, by name", "plaindispatch") << QString();
        // Called by position, this order would run the wrong methods. Position 7 is missing from
        // the list because RefundmentDivide stands there in both orders, and 10 and 11 because
        // those operations are reserved and not called.
        row("dual interface in the vendor's order", "dualorder")
            << refusal
                   + QStringLiteral("第 3 个方法是 GetCardInfo，接口的第 3 个操作却是 GetPersonInfo；"
                                    "第 4 个方法是 GetPersonInfo，接口的第 4 个操作却是 Divide；"
                                    "第 5 个方法是 Divide，接口的第 5 个操作却是 Trade；"
                                    "第 6 个方法是 Trade，接口的第 6 个操作却是 RePrintInvoice；"
                                    "第 8 个方法是 RePrintInvoice，接口的第 8 个操作却是 GetCardInfo；"
                                    "第 12 个方法是 SetPort，接口的第 12 个操作却是 CommitTradeState。"
                                    "组件接口 _SettlementComponent（双重接口，按方法的次序调用）的方法：")
                   + methods(vendorOrder);
        // The order is right and the count is not: a call through the table with one text too few
        // would leave the method reading an argument that nobody passed.
        row("a parameter count that does not match", "badcount")
            << refusal
                   + QStringLiteral("第 4 个方法 Divide 有 2 个参数，接口的第 4 个操作 Divide 要 1 个参数。"
                                    "组件接口 _SettlementComponent（双重接口，按方法的次序调用）的方法："
                                    "OpenDevice（0 个参数）、CloseDevice（0 个参数）、GetPersonInfo（0 个参数）、Divide（2 个参数）、"
                                    "Trade（0 个参数）、RePrintInvoice（2 个参数）、RefundmentDivide（1 个参数）、GetCardInfo（0 个参数）、"
                                    "MedicareQuery（1 个参数）、GetVersion（0 个参数）、SetPort（1 个参数）、CommitTradeState（1 个参数）");
        row("an operation the class does not have", "missingop")
            << refusal
                   + QStringLiteral("组件没有 CommitTradeState 方法。组件接口 _SettlementComponent（dispinterface，按名称调用）的方法：")
                   + methods(withoutCommit);
    }
}

// Each operation the console calls, with its texts, is answered by the
// component's method of that name (which journals its own number), whatever
// the order of the class's methods; or the instance is refused before any call.
void TestBridge::everyCallIsAnsweredByItsMethodOrNoneIs()
{
    QFETCH(QString, dll);
    QFETCH(QString, refused);
    QList<int> operations;
    QStringList script;
    QStringList expectedJournal;
    // One script line, one expected journal line and one later call for each operation, skipping
    // the two reserved ones, so ten in all.
    for (int operation = FirstOperation; operation <= LastOperation; ++operation) {
        if (operation == Reserved10 || operation == Reserved11)
            continue;
        operations << operation;
        // Both places are filled by the one value: operation 4 gives the answer <answer of="4"/>.
        // The answer names the operation, so a method run under another's number shows in the
        // output as well as in the journal.
        script << QStringLiteral("%1\tok\t<answer of=\"%1\"/>").arg(operation);
        QStringList line{QString::number(operation)};
        // Every text names its position and operation, such as "text 2 of 6", so swapped arguments
        // would show.
        for (int i = 0; i < argumentCount(operation); ++i)
            line << QStringLiteral("text %1 of %2").arg(i + 1).arg(operation);
        expectedJournal << line.join(QLatin1Char('\t'));
    }
    writeScript(script);
    std::unique_ptr<ComponentInstance> instance;
    try {
        instance = bridgeFactory(dll, ClassId, settings())(InterfaceId);
    } catch (const Error &error) {
        // An error in a row that expects none fails here with its description, instead of in a
        // comparison with an empty text.
        QVERIFY2(!refused.isEmpty(), qPrintable(error.description()));
        QCOMPARE(error.kind(), ErrorKind::CreationFailed);
        QCOMPARE(error.description(), refused.arg(dll));
        // The refusal comes before any call; with a card reader behind it, a trial call to find
        // out would already do something.
        QCOMPARE(journal(), QStringList());
        return;
    }
    // The reverse of the check in the handler: a shape that ought to be refused must not get as
    // far as its first call.
    QVERIFY2(refused.isEmpty(), "the instance was created");
    for (const int operation : std::as_const(operations)) {
        QStringList arguments;
        for (int i = 0; i < argumentCount(operation); ++i)
            arguments << QStringLiteral("text %1 of %2").arg(i + 1).arg(operation);
        const CallResult result = instance->call(operation, arguments);
        QVERIFY2(result.succeeded, qPrintable(QStringLiteral("%1: %2").arg(operationName(operation), result.description)));
        QCOMPARE(result.output, QStringLiteral("<answer of=\"%1\"/>").arg(operation));
    }
    // Compared once after all the calls, so that an extra call made between them would show too.
    QCOMPARE(journal(), expectedJournal);
}

void TestBridge::returnsThatAreNoTextAreSaid_data()
{
    QTest::addColumn<int>("bits");
    QTest::addColumn<QString>("line");
    // Empty: an empty output.
    QTest::addColumn<QString>("said");
    for (const int bits : {64, 32}) {
        const auto row = [bits](const char *tag, const char *line) -> QTestData & {
            return QTest::addRow("%d-bit %s", bits, tag) << bits << QString::fromUtf8(line);
        };
        // The first part that most rows share; the fixed buffer and the failing HRESULT have
        // sentences of their own.
        const QString call = QStringLiteral("Windows 组件 %1 的 OpenDevice 没有返回文本：");
        row("VT_EMPTY", "1\tempty") << call + QStringLiteral("返回值是 VT_EMPTY（没有值），不是文本");
        row("VT_NULL", "1\tnull") << call + QStringLiteral("返回值是 VT_NULL（Null），不是文本");
        row("VT_ERROR", "1\terror")
            << call + QStringLiteral("返回值是 VT_ERROR（错误码）0x80020004，DISP_E_PARAMNOTFOUND：找不到参数，不是文本");
        row("a NULL BSTR", "1\tnullbstr") << call + QStringLiteral("返回值是 VT_BSTR（文本），但它是空指针（NULL），不是文本");
        row("a number", "1\tint\t12") << call + QStringLiteral("返回值是 VT_I4（32 位整数）12，不是文本");
        row("an object that does not convert", "1\tobject")
            << call + QStringLiteral("返回值是 VT_DISPATCH（对象），不是文本，也不能转换为文本（0x80020005，DISP_E_TYPEMISMATCH：类型不匹配）");
        // The text <a/> has 4 characters and the string 12, so the 8 after it are NUL. A reader
        // that stops at the first NUL would see a good answer, which is why it is reported and not
        // trimmed in silence.
        row("a fixed buffer", "1\tpadded\t<a/>")
            << QStringLiteral("Windows 组件 %1 的 OpenDevice 返回的文本长 12 个字符，第 4 个字符之后全是 NUL"
                              "（组件像是把定长的缓冲区整个返回了），HIS 读到的文本会在第一个 NUL 处结束");
        // Close to the NULL string above but a different case: this one is a string of length 0
        // and passes as an empty answer.
        row("a zero-length BSTR is an empty text", "1\temptybstr") << QString();
        row("an HRESULT without a description", "1\tfail-hr\t8002000E")
            << QStringLiteral("Windows 组件 %1 的 OpenDevice 调用失败（HRESULT 0x8002000E，DISP_E_BADPARAMCOUNT：参数个数不对），没有给出说明");
    }
}

void TestBridge::returnsThatAreNoTextAreSaid()
{
    QFETCH(int, bits);
    QFETCH(QString, line);
    QFETCH(QString, said);
    writeScript({line});
    // This shape hands its VARIANT back as the script made it. The methods of a dual interface
    // return a string and nothing else, so most of these rows could not be played through one.
    const QString dll = shape(QStringLiteral("plaindispatch"), bits);
    auto instance = bridgeFactory(dll, ClassId, settings())(InterfaceId);
    const CallResult result = instance->call(OpenDevice, {});
    if (said.isEmpty()) {
        QVERIFY2(result.succeeded, qPrintable(result.description));
        QCOMPARE(result.output, QString());
        return;
    }
    QVERIFY(!result.succeeded);
    // The component's process is still alive after such an answer, so the kind blames the
    // component and not its host.
    QCOMPARE(result.kind, ErrorKind::ComponentFailed);
    QCOMPARE(result.description, said.arg(dll));
}

void TestBridge::postedMessagesAndTimersAreHandledBetweenCalls_data()
{
    QTest::addColumn<int>("bits");
    QTest::newRow("64-bit") << 64;
    QTest::newRow("32-bit") << 32;
}

// The component makes a hidden window in OpenDevice, posts a message to it and
// starts a timer; the next call finds that both came.
void TestBridge::postedMessagesAndTimersAreHandledBetweenCalls()
{
    QFETCH(int, bits);
    // The second line succeeds if both the message and the timer have come, and they can come just
    // between the two calls.
    writeScript({QStringLiteral("1\twindow\t<opened/>"), QStringLiteral("8\tposted\t<both came/>")});
    auto instance = bridgeFactory(server(bits), ClassId, settings())(InterfaceId);
    const CallResult opened = instance->call(OpenDevice, {});
    QVERIFY2(opened.succeeded, qPrintable(opened.description));
    // The time a person takes to press the next button.
    QTest::qWait(500);
    const CallResult got = instance->call(GetCardInfo, {});
    QVERIFY2(got.succeeded, qPrintable(got.description));
    QCOMPARE(got.output, QStringLiteral("<both came/>"));
}

void TestBridge::aMessageBoxIsNamedWhileItWaitsAndWhenAbandoned_data()
{
    QTest::addColumn<int>("bits");
    QTest::newRow("64-bit") << 64;
    QTest::newRow("32-bit") << 32;
}

// With no display of the console's, the box still shows (on the console's
// own), and what it says is in the wait and in the abandon's description.
void TestBridge::aMessageBoxIsNamedWhileItWaitsAndWhenAbandoned()
{
    QFETCH(int, bits);
    // A display from outside would be used for the box, and the check of the console's own display
    // below would lose its meaning.
    QVERIFY(qEnvironmentVariableIsEmpty("DISPLAY"));
    // The text before the bar is the box's title, the text after it the message.
    writeScript({QStringLiteral("1\tbox\t读卡器|请插入社保卡")});
    auto instance = bridgeFactory(server(bits), ClassId, settings())(InterfaceId);
    CallResult result;
    // The box holds the call until somebody answers it, and nobody does, so the call runs on its
    // own thread and ends by the abandon.
    std::thread caller([&] { result = instance->call(OpenDevice, {}); });
    const QString box = QStringLiteral("组件打开了窗口“读卡器”：“请插入社保卡”");
    // Asked again and again from this thread while the call waits in the other, as the console
    // does to tell its user. The box takes a while to appear, which the long timeout allows for.
    QTRY_COMPARE_WITH_TIMEOUT(instance->waitDescription(), box, 30000);
    QVERIFY(privateDisplayServer() != 0);
    instance->abandon();
    // result belongs to the caller's thread until this has returned.
    caller.join();
    QVERIFY(!result.succeeded);
    QCOMPARE(result.kind, ErrorKind::Abandoned);
    // The description keeps the box's text although the box went with the process, so the user can
    // still read what the component was waiting for.
    QCOMPARE(result.description, QStringLiteral("Windows 组件 %1 的桥接进程已被终止，OpenDevice 没有返回；%2").arg(server(bits), box));
}

// Vendors open their settings by a relative name: the component's current
// folder is its DLL's, or the one the settings name.
void TestBridge::theComponentRunsInItsFolder()
{
    const QString folder = m_files->filePath(QStringLiteral("vendor"));
    const QString elsewhere = m_files->filePath(QStringLiteral("elsewhere"));
    QVERIFY(QDir().mkpath(folder));
    QVERIFY(QDir().mkpath(elsewhere));
    const QString dll = folder + QStringLiteral("/component.dll");
    // A copy, so that the settings file lies beside the DLL and not in the build's folder.
    QVERIFY(QFile::copy(server(32), dll));
    QFile ini(folder + QStringLiteral("/settings.ini"));
    QVERIFY(ini.open(QIODevice::WriteOnly));
    ini.write("[reader]\nport=COM3\n");
    // The helper is another process and reads the file from the disk, so it has to be written out
    // before the call.
    ini.close();

    writeScript({QStringLiteral("1\tfile\tsettings.ini"), QStringLiteral("2\tcwd")});
    auto instance = bridgeFactory(dll, ClassId, settings())(InterfaceId);
    // The name in the script has no folder, so finding the file depends on the current folder
    // alone. The second call then asks for that folder itself, in Windows form.
    QCOMPARE(instance->call(OpenDevice, {}).output, QStringLiteral("[reader]\nport=COM3\n"));
    QCOMPARE(instance->call(CloseDevice, {}).output, windowsPathOf(prefix(), folder));
    // The first instance goes before the script is replaced, so the new lines are read by the new
    // component alone.
    instance.reset();

    writeScript({QStringLiteral("2\tcwd")});
    BridgeSettings moved = settings();
    moved.currentFolder = elsewhere;
    instance = bridgeFactory(dll, ClassId, moved)(InterfaceId);
    // The DLL still lies in its own folder, so the answer shows that the setting comes before the
    // DLL's place.
    QCOMPARE(instance->call(CloseDevice, {}).output, windowsPathOf(prefix(), elsewhere));
}

// On the command line, with no display: the box the component shows is said
// while the call waits, and --call-timeout abandons the call, saying once how
// long it waited; the journal keeps the same.
void TestBridge::theCommandLineSaysWhatACallWaitsOnAndAbandonsItOnTime()
{
    writeScript({QStringLiteral("1\tbox\t读卡器|请插入社保卡")});
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("DISPLAY"));
    for (const QString &pair : settings().environment)
        environment.insert(pair.section(QLatin1Char('='), 0, 0), pair.section(QLatin1Char('='), 1));
    // Runs the console to its end and returns the exit code, the output and the error output. A
    // console that hung would be given up after a minute.
    const auto console = [&](const QStringList &arguments) {
        QProcess process;
        process.setProcessEnvironment(environment);
        process.start(QStringLiteral(TEST_CONSOLE), arguments);
        process.waitForFinished(60000);
        return std::tuple{process.exitCode(), QString::fromUtf8(process.readAllStandardOutput()),
                          QString::fromUtf8(process.readAllStandardError())};
    };
    // Time enough for the box to be up and seen on a busy machine.
    const auto [status, log, said] = console({QStringLiteral("run"), QStringLiteral("--call-timeout"), QStringLiteral("3"),
                                         QStringLiteral("--component"), server(64), QStringLiteral("cmdOpenCloseDevice")});
    // An abandoned call is a failed run, and scripts that start the console see it by the exit
    // code.
    QCOMPARE(status, 1);
    const QString box = QStringLiteral("组件打开了窗口“读卡器”：“请插入社保卡”");
    const QStringList lines = said.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // One line while the call waits and one with the result. More would mean that the wait was
    // said repeatedly or the failure twice.
    QVERIFY2(lines.size() == 2, qPrintable(said));
    QVERIFY2(lines[0].startsWith(QStringLiteral("settlement-console：调用 OpenDevice 等待 ")) && lines[0].endsWith(QStringLiteral("：") + box),
             qPrintable(lines[0]));
    const QString abandoned = QStringLiteral("后被中止（--call-timeout）：Windows 组件 %1 的桥接进程已被终止，OpenDevice 没有返回；%2")
                                  .arg(server(64), box);
    const QString summary = QStringLiteral("cmdOpenCloseDevice（初始化/关闭设备）：失败：调用 OpenDevice 等待 3.0");
    // The time is matched to the tenth and the rest up to the unit left open, as the abandon comes
    // a little after the 3 seconds.
    QVERIFY2(lines[1].startsWith(summary) && lines[1].contains(QStringLiteral(" s ") + abandoned), qPrintable(lines[1]));
    // What answered, so that a fall-back to the simulator would show.
    QVERIFY2(lines[1].endsWith(QStringLiteral("；应答：Windows 组件 %1（64 位，Wine 前缀 %2，代码页 936）").arg(server(64), prefix())),
             qPrintable(lines[1]));
    Q_UNUSED(log);
    // A second process reads the journal back, so the entry must have been stored by the first one
    // and not just printed. The same description is looked for as on the error output.
    const auto [exported, journalled, problems] = console({QStringLiteral("journal"), QStringLiteral("export"),
                                                           QStringLiteral("--format"), QStringLiteral("jsonl")});
    QVERIFY2(exported == 0, qPrintable(problems));
    QVERIFY2(journalled.contains(abandoned), qPrintable(journalled));
}

// Right after a registration, with the prefix's wineserver running, the
// registry files do not have it yet: the running Wine is asked.
void TestBridge::aClassRegisteredAMomentAgoIsFound()
{
    const QUuid fresh{"{0F1E2D3C-4B5A-4978-8695-A4B3C2D1E0F9}"};
    const QString key = QStringLiteral("HKCU\\Software\\Classes\\CLSID\\{0F1E2D3C-4B5A-4978-8695-A4B3C2D1E0F9}\\InprocServer32");
    // A server that stays is needed: the changed registry lives in its memory, and a server ending
    // after reg would write it to the files, where finding it would prove nothing about asking the
    // running Wine. Whether it was started now or ran before does not matter.
    QCOMPARE(keepWineserver(QStringLiteral("/usr/lib/wine/wineserver64"), prefix(), 60) != Wineserver::Failed, true);
    // Runs Wine's own reg program with the debug output switched off, and counts as success that
    // it ended in time with the exit code 0.
    const auto reg = [](const QStringList &arguments) {
        QProcess wine;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("WINEDEBUG"), QStringLiteral("-all"));
        wine.setProcessEnvironment(environment);
        wine.start(QStringLiteral("/usr/lib/wine/wine64"), QStringList{QStringLiteral("reg")} + arguments);
        return wine.waitForFinished(60000) && wine.exitCode() == 0;
    };
    const QString path = windowsPathOf(prefix(), server(64));
    QVERIFY(reg({QStringLiteral("add"), key, QStringLiteral("/ve"), QStringLiteral("/d"), path, QStringLiteral("/f")}));
    struct Unregister
    {
        std::function<bool(const QStringList &)> reg;
        QString key;
        // A destructor, because a failed check or QSKIP returns from the test early, and the key
        // would otherwise stay in the prefix for later tests. The key passed in is cut at its last
        // backslash, so the class's whole key goes and not just InprocServer32.
        ~Unregister() { reg({QStringLiteral("delete"), key, QStringLiteral("/f")}); }
    } unregister{reg, key.left(key.lastIndexOf(QLatin1Char('\\')))};
    // The server saves its registry from time to time. If it did so just now, the files already
    // have the class, and the case meant here did not arise.
    if (!classRegistrations(prefix(), fresh).empty() && !classRegistrations(prefix(), fresh).front().windowsPath.isEmpty())
        QSKIP("Wine wrote its registry to the files meanwhile");

    QCOMPARE(registeredWineComponent(fresh, settings()), server(64));
    QStringList listed;
    for (const LookupPlace &place : wineLookupPlaces(fresh, settings()))
        listed << place.place + QStringLiteral("：") + place.found;
    // The live entry is a place of its own with its reason in brackets, besides the lines for the
    // files, which know nothing of the class yet.
    const QString live = QStringLiteral("%1（正在运行的 Wine，它还没写进注册表文件）：%2（%3）：64 位 DLL，由它应答").arg(key, path, server(64));
    QVERIFY2(listed.contains(live), qPrintable(listed.join(QLatin1Char('\n'))));
}

void TestBridge::theHelperAndItsDisplayEndWithTheConsole_data()
{
    QTest::addColumn<int>("bits");
    QTest::addColumn<int>("signal");
    QTest::addColumn<bool>("desktop");
    for (const int bits : {64, 32}) {
        // Here a file that cannot be opened is passed over, as the process may have ended since
        // the folder was listed.
        for (const bool desktop : {true, false}) {
            const char *where = desktop ? "on a desktop" : "without a display";
            QTest::addRow("%d-bit SIGINT %s", bits, where) << bits << SIGINT << desktop;
            QTest::addRow("%d-bit SIGTERM %s", bits, where) << bits << SIGTERM << desktop;
            QTest::addRow("%d-bit SIGKILL %s", bits, where) << bits << SIGKILL << desktop;
        }
    }
}

// A console on the command line ended while its component shows a message
// box: no helper is left, on a desktop (whose display stays: here the test's
// own) or without a display, where no X server of the console's is left
// either.
void TestBridge::theHelperAndItsDisplayEndWithTheConsole()
{
    QFETCH(int, bits);
    QFETCH(int, signal);
    QFETCH(bool, desktop);
    const QString folder = m_files->filePath(QStringLiteral("console-%1-%2").arg(bits).arg(signal));
    QVERIFY(QDir().mkpath(folder));
    const QString dll = folder + QStringLiteral("/component.dll");
    QVERIFY(QFile::copy(server(bits), dll));
    writeScript({QStringLiteral("1\tbox\t读卡器|请插入社保卡")});

    QProcess console;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("DISPLAY"));
    if (desktop) {
        // Stands in for the desktop: the display belongs to the test's process and so must outlast
        // the console. Its authority file is passed along, as the X server may turn away clients
        // without it.
        const PrivateDisplay display = privateDisplay();
        QVERIFY2(!display.display.isEmpty(), qPrintable(display.problem));
        environment.insert(QStringLiteral("DISPLAY"), display.display);
        environment.insert(QStringLiteral("XAUTHORITY"), display.authority);
    }
    for (const QString &pair : settings().environment)
        environment.insert(pair.section(QLatin1Char('='), 0, 0), pair.section(QLatin1Char('='), 1));
    console.setProcessEnvironment(environment);
    console.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    console.start(QStringLiteral(TEST_CONSOLE),
                  {QStringLiteral("run"), QStringLiteral("--no-journal"), QStringLiteral("--component"), dll,
                   QStringLiteral("cmdOpenCloseDevice")});
    QVERIFY(console.waitForStarted());
    // The component has the call once it has journalled it.
    QTRY_COMPARE_WITH_TIMEOUT(journal().size(), 1, 30000);
    // By the test's own temporary folder, which the DLL's path names.
    const QList<pid_t> helpers = processes(QFileInfo(m_files->path()).fileName().toUtf8());
    QVERIFY2(!helpers.isEmpty(), "no helper runs");
    // The display's watcher is the console's child, the X server the watcher's.
    QList<pid_t> servers;
    // Two steps down from the console: its children, their children, and of those the ones with
    // Xvfb on the command line. Going by descent keeps the X server of the test itself, or of
    // another program, out of the list.
    for (const pid_t child : processes({}, pid_t(console.processId())))
        for (const pid_t grandchild : processes({}, child))
            if (processes("Xvfb").contains(grandchild))
                servers << grandchild;
    // On a desktop the console must start no display of its own. Without one there must be exactly
    // one, which also makes servers.front() below valid.
    QCOMPARE(servers.size(), desktop ? 0 : 1);

    ::kill(pid_t(console.processId()), signal);
    // SIGKILL leaves the console no chance to clean up, so the helper and the display must notice
    // its end by themselves.
    QVERIFY(console.waitForFinished(20000));
    for (const pid_t helper : helpers)
        QTRY_VERIFY2_WITH_TIMEOUT(!processLives(helper), qPrintable(QStringLiteral("helper %1 lives on").arg(helper)), 10000);
    if (!desktop)
        QTRY_VERIFY2_WITH_TIMEOUT(!processLives(servers.front()), "the X server lives on", 10000);
}

void TestBridge::helperStartedAheadServesTheNextCreationOnly_data()
{
    QTest::addColumn<QString>("meanwhile");
    QTest::addColumn<bool>("used");
    QTest::newRow("nothing") << QString() << true;
    // Checked again at the creation: a DLL changed since is loaded by a
    // helper of its own.
    QTest::newRow("the DLL changed") << QStringLiteral("touch") << false;
    QTest::newRow("the ready helper died") << QStringLiteral("kill") << false;
    // Never an answer from a helper started for something else.
    QTest::newRow("another DLL is created") << QStringLiteral("other dll") << false;
    QTest::newRow("the console's environment changed") << QStringLiteral("environment") << false;
    QTest::newRow("other settings") << QStringLiteral("settings") << false;
    // Ended as it was started, and nothing is left.
    QTest::newRow("no creation came") << QStringLiteral("end") << false;
}

void TestBridge::helperStartedAheadServesTheNextCreationOnly()
{
    QFETCH(QString, meanwhile);
    QFETCH(bool, used);
    const QString folder = m_files->filePath(QStringLiteral("ready"));
    QVERIFY(QDir().mkpath(folder));
    const QString dll = folder + QStringLiteral("/component.dll");
    const QString other = folder + QStringLiteral("/other.dll");
    QVERIFY(QFile::copy(server(64), dll));
    QVERIFY(QFile::copy(server(64), other));
    writeScript({QStringLiteral("1\tok\t<a/>"), QStringLiteral("1\tok\t<b/>")});
    // By the test's own temporary folder, which the DLL's path names.
    const QByteArray mark = QFileInfo(m_files->path()).fileName().toUtf8();
    QVERIFY(processes(mark).isEmpty());
    struct Unset
    {
        // Takes the variable away again however the test returns, so later rows and tests start
        // with the environment they expect.
        ~Unset() { qunsetenv("SETTLEMENT_TEST_MEANWHILE"); }
    } unset;

    ComponentRegistry registry;
    // In the "other dll" row the factory and the preparer name different DLLs from the start, so
    // the helper that is made ready fits no creation that comes.
    registry.registerClass(ClassId, bridgeFactory(meanwhile == u"other dll" ? other : dll, ClassId, settings()));
    registry.addPreparer(bridgePreparer(dll, ClassId, settings()));
    registry.prepare(ClassId);
    // Started on a thread of its own, the DLL not loaded: the creation is
    // what is left to do.
    QTRY_COMPARE_WITH_TIMEOUT(processes(mark).size(), 1, 30000);
    const pid_t ready = processes(mark).front();
    // Waits until the helper has got as far as loading COM, which shows that it is really up. The
    // component must still be absent then: its code is to run at the creation, not ahead of it.
    QTRY_VERIFY_WITH_TIMEOUT(maps(ready, QStringLiteral("ole32")), 30000);
    QVERIFY(!maps(ready, dll));

    if (meanwhile == u"touch") {
        // File times have a limited resolution, so a touch right after the copy might leave the
        // same time and go unnoticed.
        QTest::qWait(20); // a later time stamp
        QCOMPARE(::utimensat(AT_FDCWD, QFile::encodeName(dll).constData(), nullptr, 0), 0);
    } else if (meanwhile == u"kill") {
        QCOMPARE(::kill(ready, SIGKILL), 0);
        // Waits for the whole process to have ended, so the creation meets a dead helper and not
        // one that is dying. It is this test process that still has to reap it, which is what
        // exited() needs.
        QTRY_VERIFY(exited(ready));
    } else if (meanwhile == u"environment") {
        qputenv("SETTLEMENT_TEST_MEANWHILE", "1");
    } else if (meanwhile == u"settings") {
        BridgeSettings changed = settings();
        // The DLL is the same but the code page is not. A helper started for 936 would turn the
        // component's texts into something else.
        changed.codePage = 950;
        registry.registerClass(ClassId, bridgeFactory(dll, ClassId, changed));
    } else if (meanwhile == u"end") {
        endPreparedBridgeHelper();
        // Ending it is not left to the background: when the function returns, the helper is gone
        // and reaped.
        QVERIFY(!processRuns(ready));
        QVERIFY(processes(mark).isEmpty());
        return;
    }

    std::unique_ptr<ComponentInstance> instance = registry.createInstance(ClassId, InterfaceId);
    auto *bridged = dynamic_cast<BridgedComponent *>(instance.get());
    QVERIFY(bridged);
    // True in a single row. In the others the ids differ, as the instance had to be given a new
    // process.
    QCOMPARE(bridged->helperProcess() == ready, used);
    QCOMPARE(instance->call(OpenDevice, {}).output, QStringLiteral("<a/>"));
    // The right DLL is loaded by now, in the process that answered.
    QVERIFY(maps(bridged->helperProcess(), meanwhile == u"other dll" ? other : dll));
    // One helper for the instance, none ready beside it.
    QCOMPARE(processes(mark), QList<pid_t>{bridged->helperProcess()});
    // A ready helper that was passed over must not linger: it has ended and been reaped by the
    // time the instance exists.
    if (!used)
        QVERIFY(!processRuns(ready));
    // Kept before the release, since the instance cannot be asked afterwards.
    const pid_t helper = bridged->helperProcess();
    instance.reset();

    // The next creation gets a process of its own, never the one just
    // released, and only once that one has ended.
    registry.prepare(ClassId);
    instance = registry.createInstance(ClassId, InterfaceId);
    QVERIFY(!processRuns(helper));
    QVERIFY(dynamic_cast<BridgedComponent *>(instance.get())->helperProcess() != helper);
    instance.reset();
    // Ends whatever the preparer may have left, so that the check after it finds leaks and not a
    // helper that is properly waiting.
    endPreparedBridgeHelper();
    QVERIFY(processes(mark).isEmpty());
}

void TestBridge::noReadyHelperOutlivesTheConsole_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<int>("signal");
    QTest::newRow("window, SIGTERM") << QStringLiteral("window") << SIGTERM;
    QTest::newRow("window, SIGINT") << QStringLiteral("window") << SIGINT;
    QTest::newRow("window, SIGKILL") << QStringLiteral("window") << SIGKILL;
    // Runs that follow each other: the helper started for a run that does
    // not come is ended.
    QTest::newRow("run --repeat 2") << QStringLiteral("run") << 0;
}

// The window starts the next run's helper as soon as it is up; whatever
// ends the console, that helper goes too.
void TestBridge::noReadyHelperOutlivesTheConsole()
{
    QFETCH(QString, command);
    QFETCH(int, signal);
    const QString folder = m_files->filePath(QStringLiteral("console"));
    QVERIFY(QDir().mkpath(folder));
    const QString dll = folder + QStringLiteral("/component.dll");
    QVERIFY(QFile::copy(server(64), dll));
    writeScript({QStringLiteral("0\tok\t<root><state success=\"true\"/></root>")});
    const QByteArray mark = QFileInfo(m_files->path()).fileName().toUtf8();

    QProcess console;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("DISPLAY"));
    // The window runs without a screen. HOME and the two XDG folders lead into the test's folder,
    // so the console neither reads the user's settings nor writes to them.
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("HOME"), m_files->path());
    environment.insert(QStringLiteral("XDG_DATA_HOME"), m_files->filePath(QStringLiteral(".local/share")));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), m_files->filePath(QStringLiteral(".config")));
    for (const QString &pair : settings().environment)
        environment.insert(pair.section(QLatin1Char('='), 0, 0), pair.section(QLatin1Char('='), 1));
    console.setProcessEnvironment(environment);
    console.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    if (command == u"window") {
        console.start(QStringLiteral(TEST_CONSOLE), {QStringLiteral("--component"), dll});
        QVERIFY(console.waitForStarted());
        // Up and idle: the next run's helper is there, waiting.
        QTRY_COMPARE_WITH_TIMEOUT(processes(mark).size(), 1, 30000);
        const pid_t ready = processes(mark).front();
        ::kill(pid_t(console.processId()), signal);
        QVERIFY(console.waitForFinished(20000));
        QTRY_VERIFY2_WITH_TIMEOUT(!processLives(ready), qPrintable(QStringLiteral("helper %1 lives on").arg(ready)), 10000);
    } else {
        console.start(QStringLiteral(TEST_CONSOLE), {QStringLiteral("run"), QStringLiteral("--no-journal"), QStringLiteral("--repeat"),
                                                     QStringLiteral("2"), QStringLiteral("--component"), dll,
                                                     QStringLiteral("cmdOpenCloseDevice")});
        // The run ends by itself, with no signal, so the exit code can be required to be 0.
        QVERIFY(console.waitForFinished(60000));
        QCOMPARE(console.exitCode(), 0);
    }
    // Awaited, because after a SIGKILL the helper ends on its own some time after the console.
    QTRY_VERIFY2_WITH_TIMEOUT(processes(mark).isEmpty(), "a helper lives on", 10000);
}

// Wine says on its standard error why a program it cannot start did not;
// the user reads it in the description.
void TestBridge::aHelperThatEndsAtItsStartSaysWhatWineSaid()
{
    BridgeLaunch broken = launch(64, server(64));
    // The loader is real and the helper's file is not, so Wine starts and then fails by itself.
    // The failure thus comes from a process that did run, not from a check of the paths
    // beforehand.
    broken.helper = m_files->filePath(QStringLiteral("no-such-helper.exe"));
    try {
        BridgedComponent::start(broken, ClassId, InterfaceId);
        QFAIL("created without a helper");
    } catch (const Error &error) {
        QVERIFY2(error.description().startsWith(QStringLiteral("Windows 组件 %1 的桥接进程在创建实例时结束：").arg(server(64))),
                 qPrintable(error.description()));
        // Wine's wording differs between its versions, so just the bridge's lead-in and the file's
        // name are looked for, not the sentence around it.
        QVERIFY2(error.description().contains(QStringLiteral("；Wine 最后输出：")) && error.description().contains("no-such-helper.exe"),
                 qPrintable(error.description()));
    }
}

// A QCoreApplication without a GUI: enough for the event loop that QTRY and qWait need and for
// applicationFilePath, and it asks for no display, which the test removes at its start.
QTEST_GUILESS_MAIN(TestBridge)
#include "tst_bridge.moc"
