// Component modules through the real loader and host: discovery, the path
// check, every way a module can fail to start or answer, and the host's life.
#include "base/error.h"
#include "componentmodel/componentregistry.h"
#include "componentmodel/settlementinterface.h"
#include "calls/settlementcomponent.h"
#include "modules/hostedcomponent.h"
#include "modules/modulelocator.h"
#include "simulator/simulatedsettlement.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <signal.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

using namespace settlement;

using namespace SettlementInterface;

namespace {

// Runs modules built for the tests through the real locator and host process, with HOME moved to a
// fresh temporary folder for each test. Most tests link a module into the components folder with
// registerModule, build a registry in which the simulator stands behind the locator, create an
// instance and compare its answers or the thrown Error's description. The helpers below read /proc
// to tell a running, stopped, ended or reaped process. Tests that count child processes need every
// earlier host to be reaped, so they settle the released hosts before they end.
const QUuid OtherClass{"{0A1B2C3D-4E5F-4061-8293-A4B5C6D7E8F9}"};
const QUuid OtherInterface{"{11111111-2222-3333-4444-555555555555}"};

QString hostProgram()
{
    return QStringLiteral(TEST_COMPONENT_HOST);
}

// This process's children, started from any of its threads.
QList<pid_t> childPids()
{
    // The kernel lists a child under the thread that forked it, so the lists of all threads are
    // joined. Reading the main thread's alone would miss a host started from another one.
    QList<pid_t> found;
    for (const QString &task : QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile list(QStringLiteral("/proc/self/task/%1/children").arg(task));
        // A thread may end between the listing and this open; its file is then gone and there is
        // nothing to add.
        if (!list.open(QIODevice::ReadOnly))
            continue;
        // Splitting an empty list still gives one empty part, which would turn into pid 0 if it
        // were not left out.
        for (const QByteArray &pid : list.readAll().simplified().split(' '))
            if (!pid.isEmpty())
                found << pid_t(pid.toInt());
    }
    return found;
}

// Whether the process has the file mapped, that is, loaded.
bool maps(pid_t pid, const QString &file)
{
    // The kernel shows the resolved path of a mapped file, so a registration link has to be
    // resolved before the search. The answer is also false when the process has ended or its map
    // cannot be read.
    QFile maps(QStringLiteral("/proc/%1/maps").arg(pid));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains(QFile::encodeName(QFileInfo(file).canonicalFilePath()));
}

// The children forked by the process's main thread, as text: pids with spaces between them. It is
// empty both when there are none and when the process is gone. Callers that turn it into a number
// count on exactly one child.
QByteArray childrenOf(pid_t pid)
{
    QFile list(QStringLiteral("/proc/%1/task/%1/children").arg(pid));
    return list.open(QIODevice::ReadOnly) ? list.readAll().trimmed() : QByteArray();
}

// Ended and not reaped yet.
bool ended(pid_t pid)
{
    // The state letter follows the command name in parentheses, as in "1234 (name) Z 1". Z is a
    // zombie: over, but still holding its pid until its parent waits for it.
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    return stat.open(QIODevice::ReadOnly) && stat.readAll().contains(") Z ");
}

// Stopped by a signal.
bool stopped(pid_t pid)
{
    // The same field as in ended, with T for a process held by a stop signal.
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    return stat.open(QIODevice::ReadOnly) && stat.readAll().contains(") T ");
}

// Signal 0 delivers nothing and only tests whether the pid exists. A zombie still counts as
// existing, so true means that the process has ended and has also been reaped.
bool gone(pid_t pid)
{
    return ::kill(pid, 0) == -1 && errno == ESRCH;
}

} // namespace

class TestModules : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void foldersAreSearchedInOrder();
    void withoutModuleTheSimulatorAnswers();
    void operationsReachTheModuleInDispatchOrder_data();
    void operationsReachTheModuleInDispatchOrder();
    void exampleModuleAnswersLikeTheBuiltInSimulator();
    void unsafeModulesAreRefused_data();
    void unsafeModulesAreRefused();
    void registrationsThatAreNoSafeFile_data();
    void registrationsThatAreNoSafeFile();
    void swappedRegistrationNeverRunsAnotherUsersCode();
    void startFailuresAreDescribed_data();
    void startFailuresAreDescribed();
    void newerMinorVersionIsServed();
    void moduleSaysWhoItIs_data();
    void moduleSaysWhoItIs();
    void describingAModuleThatCannotLoadIsAnError_data();
    void describingAModuleThatCannotLoadIsAnError();
    void hostDeathFailsTheCall_data();
    void hostDeathFailsTheCall();
    void unusualAnswersHaveDefinedBehaviour_data();
    void unusualAnswersHaveDefinedBehaviour();
    void releaseEndsTheHost();
    void releaseIsAnsweredBeforeTheHostEnds();
    void hostStartedAheadServesTheNextCreationOnly_data();
    void hostStartedAheadServesTheNextCreationOnly();
    void hungHostEndsWhenKilled();
    void missingHostIsDescribed();
    void aModuleFindsTheLibrariesBesideIt_data();
    void aModuleFindsTheLibrariesBesideIt();
    void theFileLoadedIsTheFileChecked();

private:
    QString components() const;
    QString registerModule(const QString &module, const QUuid &classId = ClassId) const;
    ComponentRegistry registry() const;
    QString creationError(const QUuid &interfaceId = InterfaceId) const;

    std::unique_ptr<QTemporaryDir> m_home;
};

// The path check refuses files and folders that the group or others may write to. Under a umask of
// 002 the folders these tests make would be 0775, and even the good module would be refused.
void TestModules::initTestCase()
{
    ::umask(022);
}

// HOME is where the per-user components folder is looked for, so a new one for each test keeps one
// test's registration from answering in another.
void TestModules::init()
{
    m_home = std::make_unique<QTemporaryDir>();
    QVERIFY(m_home->isValid());
    qputenv("HOME", QFile::encodeName(m_home->path()));
}

// The capital X gives search permission to folders without making plain files executable. It has
// to run before the reset, which removes the whole tree.
void TestModules::cleanup()
{
    // Leave nothing behind that a later test (or the temporary folder's removal) trips on.
    QProcess::execute(QStringLiteral("chmod"), {QStringLiteral("-R"), QStringLiteral("u+rwX"), m_home->path()});
    m_home.reset();
}

// Makes the folder when it is asked for, not in init, because the swapping test puts a link in its
// place.
QString TestModules::components() const
{
    const QString folder = m_home->path() + QStringLiteral("/.local/lib/settlement-console/components");
    QDir().mkpath(folder);
    return folder;
}

// Returns the path of the link, not of the module, since that is the path error texts name. An
// existing registration of the same class is not replaced: the link fails with a warning and the
// old one stays, so a test that registers twice must remove the first link itself.
QString TestModules::registerModule(const QString &module, const QUuid &classId) const
{
    const QString link = components() + QLatin1Char('/') + moduleFileName(classId);
    if (!QFile::link(module, link))
        qWarning("cannot link %s", qPrintable(link));
    return link;
}

// The order decides who answers: the locator is asked first, and the simulator serves a class for
// which no module is registered. A registered module that is refused or fails to start is an error
// and does not fall back to the simulator, which is what creationError relies on.
ComponentRegistry TestModules::registry() const
{
    ComponentRegistry registry;
    registry.addLocator(moduleLocator({std::nullopt, hostProgram()}));
    registerSimulatedSettlement(registry);
    return registry;
}

// Tries a creation and turns its outcome into text: the error's description, or a marker in angle
// brackets when there was no error. The instance is dropped at once, so a host that did start is
// released before this returns.
QString TestModules::creationError(const QUuid &interfaceId) const
{
    try {
        registry().createInstance(ClassId, interfaceId);
    } catch (const Error &error) {
        return error.description();
    }
    return QStringLiteral("<created>");
}

void TestModules::foldersAreSearchedInOrder()
{
    QCOMPARE(moduleFileName(ClassId), QStringLiteral("6ED3D8A4-FD47-4ED8-A93F-96EB87B5D830.so"));
    // The user's own folder comes before the two system ones, so a module registered there wins
    // over one installed for everybody.
    QCOMPARE(standardComponentFolders(),
             QStringList({m_home->path() + QStringLiteral("/.local/lib/settlement-console/components"),
                          QStringLiteral("/usr/local/lib/settlement-console/components"),
                          QStringLiteral("/usr/lib/settlement-console/components")}));

    // Three empty folders, filled from the back: first none has a registration, then only c, then
    // b as well, which must win because it comes earlier.
    const QStringList folders{m_home->path() + QStringLiteral("/a"), m_home->path() + QStringLiteral("/b"),
                              m_home->path() + QStringLiteral("/c")};
    for (const QString &folder : folders)
        QDir().mkpath(folder);
    QCOMPARE(registeredModule(ClassId, folders), QString());

    QFile::link(QStringLiteral(TEST_MODULE_GOOD), folders[2] + QLatin1Char('/') + moduleFileName(ClassId));
    QCOMPARE(registeredModule(ClassId, folders), folders[2] + QLatin1Char('/') + moduleFileName(ClassId));
    // A dangling link is a registration too: a broken one, to be reported, not skipped.
    QFile::link(QStringLiteral("/nonexistent.so"), folders[1] + QLatin1Char('/') + moduleFileName(ClassId));
    // A lookup that follows links would find nothing behind the one in b and go on to the good
    // module in c.
    QCOMPARE(registeredModule(ClassId, folders), folders[1] + QLatin1Char('/') + moduleFileName(ClassId));
    QCOMPARE(registeredModule(OtherClass, folders), QString());
}

// The simulator and a module could give the same answers, so the test looks at the instance's
// type. The second half registers a module under another class id, which must not be taken for
// this one.
void TestModules::withoutModuleTheSimulatorAnswers()
{
    std::unique_ptr<ComponentInstance> instance = registry().createInstance(ClassId, InterfaceId);
    QVERIFY(dynamic_cast<SimulatedSettlement *>(instance.get()));

    registerModule(QStringLiteral(TEST_MODULE_GOOD), OtherClass);
    instance = registry().createInstance(ClassId, InterfaceId);
    QVERIFY(dynamic_cast<SimulatedSettlement *>(instance.get()));
}

void TestModules::operationsReachTheModuleInDispatchOrder_data()
{
    QTest::addColumn<int>("operation");
    // The good module answers with the operation's number, a colon and the arguments joined by a
    // bar: RePrintInvoice with T001 and F001 gives "6:T001|F001".
    QTest::addColumn<QString>("expected");

    QTest::newRow("OpenDevice") << int(OpenDevice) << QStringLiteral("1:");
    QTest::newRow("CloseDevice") << int(CloseDevice) << QStringLiteral("2:");
    QTest::newRow("GetPersonInfo") << int(GetPersonInfo) << QStringLiteral("3:");
    QTest::newRow("Divide") << int(Divide) << QStringLiteral("4:<request>门诊</request>");
    QTest::newRow("Trade") << int(Trade) << QStringLiteral("5:");
    QTest::newRow("RePrintInvoice") << int(RePrintInvoice) << QStringLiteral("6:T001|F001");
    QTest::newRow("RefundmentDivide") << int(RefundmentDivide) << QStringLiteral("7:T001");
    QTest::newRow("GetCardInfo") << int(GetCardInfo) << QStringLiteral("8:");
    // U+2000B takes two UTF-16 code units, so a conversion that works unit by unit would break it
    // on the way there or back.
    QTest::newRow("MedicareQuery") << int(MedicareQuery) << QStringLiteral("9:<q>\U0002000B</q>");
    // The numbers jump from 9 to 12. A wrapper numbered by simple counting would reach the module
    // as operation 10.
    QTest::newRow("CommitTradeState") << int(CommitTradeState) << QStringLiteral("12:T001");
}

// Through the console's own boundary: each wrapper must land on its operation
// number in the module, with its texts intact (a character outside the BMP included).
void TestModules::operationsReachTheModuleInDispatchOrder()
{
    QFETCH(int, operation);
    QFETCH(QString, expected);
    registerModule(QStringLiteral(TEST_MODULE_GOOD));
    const ComponentRegistry modules = registry();
    auto component = SettlementComponent::create(modules);

    QString output;
    // No default is needed: an operation without a case leaves the output empty, and no expected
    // text is empty.
    switch (operation) {
    case OpenDevice: output = component->OpenDevice(); break;
    case CloseDevice: output = component->CloseDevice(); break;
    case GetPersonInfo: output = component->GetPersonInfo(); break;
    case Divide: output = component->Divide(QStringLiteral("<request>门诊</request>")); break;
    case Trade: output = component->Trade(); break;
    case RePrintInvoice: output = component->RePrintInvoice(QStringLiteral("T001"), QStringLiteral("F001")); break;
    case RefundmentDivide: output = component->RefundmentDivide(QStringLiteral("T001")); break;
    case GetCardInfo: output = component->GetCardInfo(); break;
    case MedicareQuery: output = component->MedicareQuery(QStringLiteral("<q>\U0002000B</q>")); break;
    case CommitTradeState: output = component->CommitTradeState(QStringLiteral("T001")); break;
    }
    QCOMPARE(output, expected);
}

void TestModules::exampleModuleAnswersLikeTheBuiltInSimulator()
{
    const QString link = registerModule(QStringLiteral(TEST_SIMULATED_MODULE));
    std::unique_ptr<ComponentInstance> hosted = registry().createInstance(ClassId, InterfaceId);
    // The simulator behind the locator would give equal answers, so without this check a module
    // that was never found would pass the comparison.
    QVERIFY(dynamic_cast<HostedComponent *>(hosted.get()));
    SimulatedSettlement builtIn;
    // Both sides get the same calls in the same order, so whatever state earlier calls leave
    // behind stays in step, and a difference comes from the module or its transport.
    for (int operation = FirstOperation; operation <= LastOperation; ++operation) {
        QStringList arguments;
        for (int i = 0; i < argumentCount(operation); ++i)
            arguments << QStringLiteral("参数%1").arg(i);
        const CallResult expected = builtIn.call(operation, arguments);
        const CallResult got = hosted->call(operation, arguments);
        QCOMPARE(got.succeeded, expected.succeeded);
        QCOMPARE(got.output, expected.output);
        QCOMPARE(got.description, expected.description);
    }
    // The example module refuses what the simulator refuses, in its words.
    try {
        registry().createInstance(ClassId, OtherInterface);
        QFAIL("created through an interface the class lacks");
    } catch (const Error &error) {
        // The link's path in the text shows that the refusal came by way of the module, not from
        // the simulator behind it.
        QVERIFY2(error.description().contains(link), qPrintable(error.description()));
        QVERIFY2(error.description().contains(QStringLiteral("不支持接口")), qPrintable(error.description()));
    }
}

void TestModules::unsafeModulesAreRefused_data()
{
    // What to loosen, relative to HOME; an empty reason means the module loads.
    QTest::addColumn<QString>("where");
    // Permission bits in octal, set on the path in the first column. The safe row names no path,
    // so its 0 is not applied.
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("otherOwner");
    QTest::addColumn<bool>("copyTarget");
    QTest::addColumn<QString>("reason");

    const QString writable = QStringLiteral("可由属主和 root 以外的用户写入");
    QTest::newRow("safe") << QString() << 0 << false << true << QString();
    QTest::newRow("file group-writable") << QStringLiteral("target/module.so") << 0775 << false << true << writable;
    QTest::newRow("file other-writable") << QStringLiteral("target/module.so") << 0757 << false << true << writable;
    QTest::newRow("components folder group-writable")
        << QStringLiteral(".local/lib/settlement-console/components") << 0775 << false << true << writable;
    QTest::newRow("upper folder other-writable") << QStringLiteral(".local") << 0757 << false << true << writable;
    QTest::newRow("link target's folder group-writable") << QStringLiteral("target") << 0775 << false << true << writable;
    // Everyone may write here too, as in the row for the upper folder, but the sticky bit lets
    // only an entry's owner, the folder's owner or root rename or remove it. That keeps others
    // from replacing what lies below, so the module loads.
    QTest::newRow("sticky folder on the way") << QStringLiteral(".local") << 01777 << false << true << QString();
    // The mode stays at a harmless 0755 so that the owner alone is the reason for the refusal.
    QTest::newRow("file of another user") << QStringLiteral("target/module.so") << 0755 << true << true
                                          << QStringLiteral("属于另一个用户");
    QTest::newRow("folder of another user") << QStringLiteral("target") << 0755 << true << true
                                            << QStringLiteral("属于另一个用户");
}

// The registration is a link in the per-user folder to a copy of the module in
// HOME/target, so that the link's own path and its target's path are both walked.
void TestModules::unsafeModulesAreRefused()
{
    QFETCH(QString, where);
    QFETCH(int, mode);
    QFETCH(bool, otherOwner);
    QFETCH(QString, reason);

    const QString target = m_home->path() + QStringLiteral("/target");
    QDir().mkpath(target);
    // A copy, because the test changes the mode and perhaps the owner, which must not happen to
    // the module the other tests load.
    QVERIFY(QFile::copy(QStringLiteral(TEST_MODULE_GOOD), target + QStringLiteral("/module.so")));
    ::chmod(QFile::encodeName(target + QStringLiteral("/module.so")).constData(), 0755);
    const QString link = registerModule(target + QStringLiteral("/module.so"));

    QString culprit;
    if (!where.isEmpty()) {
        // The one path that was loosened. The refusal has to name exactly this path right before
        // its reason, not just the module.
        culprit = m_home->path() + QLatin1Char('/') + where;
        const QByteArray path = QFile::encodeName(culprit);
        QCOMPARE(::chmod(path.constData(), static_cast<mode_t>(mode)), 0);
        if (otherOwner) {
            // Only root may give a file away, so the two rows about another owner are skipped for
            // ordinary users.
            if (::geteuid() != 0)
                QSKIP("giving a file to another user needs root");
            QCOMPARE(::chown(path.constData(), 65534, 65534), 0);
        }
    }

    const QString description = creationError();
    if (reason.isEmpty()) {
        QCOMPARE(description, QStringLiteral("<created>"));
        return;
    }
    // Two paths are checked. For the row about the link target's folder, the text starts with the
    // registered link and later names HOME/target, followed by the reason.
    QVERIFY2(description.startsWith(QStringLiteral("拒绝加载组件模块 %1：").arg(link)), qPrintable(description));
    QVERIFY2(description.contains(culprit + QLatin1Char(' ') + reason), qPrintable(description));
}

void TestModules::registrationsThatAreNoSafeFile_data()
{
    QTest::addColumn<QString>("setup");
    // Each reason starts with a space because it follows a path in the message.
    QTest::addColumn<QString>("reason"); // after the path named

    QTest::newRow("link of another user") << QStringLiteral("foreign-link") << QStringLiteral(" 属于另一个用户（uid 65534）");
    QTest::newRow("FIFO") << QStringLiteral("fifo") << QStringLiteral(" 不是普通文件");
    QTest::newRow("folder") << QStringLiteral("folder") << QStringLiteral(" 不是普通文件");
    QTest::newRow("link loop") << QStringLiteral("loop") << QStringLiteral(" 经过的符号链接太多");
}

// None of these may reach the host (a FIFO would leave it blocked in open).
void TestModules::registrationsThatAreNoSafeFile()
{
    QFETCH(QString, setup);
    QFETCH(QString, reason);
    const QString registration = components() + QLatin1Char('/') + moduleFileName(ClassId);
    const QByteArray path = QFile::encodeName(registration);
    if (setup == QLatin1String("foreign-link")) {
        if (::geteuid() != 0)
            QSKIP("giving a link to another user needs root");
        registerModule(QStringLiteral(TEST_MODULE_GOOD));
        // lchown changes the link itself. chown would follow it and give away the module that the
        // other tests use.
        QCOMPARE(::lchown(path.constData(), 65534, 65534), 0);
    } else if (setup == QLatin1String("fifo")) {
        QCOMPARE(::mkfifo(path.constData(), 0644), 0);
    } else if (setup == QLatin1String("folder")) {
        QVERIFY(QDir().mkdir(registration));
    } else {
        // The link leads to itself, so following it never reaches a file and the walk has to stop
        // at some limit.
        QVERIFY(QFile::link(registration, registration));
    }
    const QString description = creationError();
    QVERIFY2(description.startsWith(QStringLiteral("拒绝加载组件模块 %1：").arg(registration)), qPrintable(description));
    QVERIFY2(description.contains(reason), qPrintable(description));
}

// The components folder is a link to a sticky folder that everyone may write
// to, where another user keeps swapping the registration between a safe
// module and one of their own. The other user's module must never answer.
void TestModules::swappedRegistrationNeverRunsAnotherUsersCode()
{
    if (::geteuid() != 0)
        QSKIP("playing another user needs root");
    const uid_t other = 65534;
    // QTemporaryDir makes its folder for the owner alone. The other user's process must be able to
    // pass through it to reach the shared folder.
    QCOMPARE(::chmod(QFile::encodeName(m_home->path()).constData(), 0755), 0);
    const QString shared = m_home->path() + QStringLiteral("/shared");
    QVERIFY(QDir().mkpath(shared));
    // The sticky bit makes the path check accept a folder that everyone may write to, while the
    // other user can still create and replace entries of their own in it.
    QCOMPARE(::chmod(QFile::encodeName(shared).constData(), 01777), 0);
    const QString theirs = m_home->path() + QStringLiteral("/theirs");
    QVERIFY(QDir().mkpath(theirs));
    QVERIFY(QFile::copy(QStringLiteral(TEST_MODULE_OTHER_USERS), theirs + QStringLiteral("/module.so")));
    // Folder and file both belong to the other user, so this module must be refused by its owner
    // whichever of the two is looked at.
    for (const QString &own : {theirs, theirs + QStringLiteral("/module.so")})
        QCOMPARE(::chown(QFile::encodeName(own).constData(), other, other), 0);
    const QString folder = m_home->path() + QStringLiteral("/.local/lib/settlement-console");
    QVERIFY(QDir().mkpath(folder));
    // Only the parent was created above, since the link needs the name components to be free.
    QVERIFY(QFile::link(shared, folder + QStringLiteral("/components")));

    const QByteArray link = QFile::encodeName(shared + QLatin1Char('/') + moduleFileName(ClassId));
    const QByteArray staging = QFile::encodeName(shared + QStringLiteral("/staging"));
    // Even rounds of the swapper point to the good module, odd ones to the other user's. The link
    // itself belongs to the other user in both cases.
    const QByteArray targets[2] = {QByteArray(TEST_MODULE_GOOD), QFile::encodeName(theirs + QStringLiteral("/module.so"))};
    const pid_t swapper = ::fork();
    if (swapper == 0) {
        // The group has to go first: once the user id is no longer root's, the process may not
        // change its group any more. _exit leaves without running the parent's destructors, one of
        // which removes the temporary folder.
        if (::setgid(other) != 0 || ::setuid(other) != 0)
            ::_exit(1);
        for (unsigned i = 0;; ++i) {
            ::unlink(staging.constData());
            // The new link is made under a second name and then renamed over the registration. The
            // rename replaces it in one step, so once the name exists there is no moment without a
            // registration, and each lookup finds one of the two targets.
            if (::symlink(targets[i % 2].constData(), staging.constData()) == 0)
                ::rename(staging.constData(), link.constData());
        }
    }
    // Ends the swapper on every way out. It loops forever, and a failing check returns from the
    // middle of the test, so a kill written at the end would not be reached. The wait reaps it, so
    // that it does not show up among the children other tests count.
    struct Ender
    {
        pid_t pid;
        ~Ender()
        {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    } ender{swapper};
    struct stat st{};
    // Until the first rename there is no registration, and a creation would be served by the
    // simulator. lstat looks at the link itself, so its target does not matter here.
    while (::lstat(link.constData(), &st) != 0)
        std::this_thread::yield();
    int otherUsersAnswers = 0;
    int refused = 0;
    // Whether a swap falls between the check and the load is a matter of timing, so the creation
    // is tried many times.
    for (int run = 0; run < 100; ++run) {
        try {
            std::unique_ptr<ComponentInstance> instance = registry().createInstance(ClassId, InterfaceId);
            const QString answer = instance->call(OpenDevice, {}).output;
            // "1:" is the good module's answer and "ok" the other user's. Anything else, such as
            // an answer of the simulator's, fails the test at once.
            QVERIFY2(answer == QStringLiteral("1:") || answer == QStringLiteral("ok"), qPrintable(answer.left(80)));
            if (answer == QStringLiteral("ok"))
                ++otherUsersAnswers;
        } catch (const Error &) {
            ++refused;
        }
    }
    QCOMPARE(otherUsersAnswers, 0);
    // Shows that the swapping had an effect. Without a single refusal, the zero above would prove
    // little.
    QVERIFY(refused > 0);
}

void TestModules::startFailuresAreDescribed_data()
{
    QTest::addColumn<QString>("module");
    // The class whose name the link carries. It differs from ClassId in one row, where the file
    // name promises a class that the module does not provide.
    QTest::addColumn<QUuid>("registeredAs");
    QTest::addColumn<QUuid>("interfaceId");
    QTest::addColumn<QStringList>("expected");

    const QString good = QStringLiteral(TEST_MODULE_GOOD);
    QTest::newRow("not a library") << QStringLiteral("text") << ClassId << InterfaceId
                                   << QStringList{QStringLiteral("无法加载："), QStringLiteral("invalid ELF header")};
    QTest::newRow("entry point missing")
        << QStringLiteral(TEST_MODULE_NO_ENTRY) << ClassId << InterfaceId
        << QStringList{QStringLiteral("没有导出入口函数 settlement_component_module："), QStringLiteral("undefined symbol")};
    QTest::newRow("no module table") << QStringLiteral(TEST_MODULE_NO_TABLE) << ClassId << InterfaceId
                                     << QStringList{QStringLiteral("违反了模块约定：入口函数 settlement_component_module 没有给出模块函数表")};
    // A differing major version is refused with both versions named. A newer minor version is
    // accepted, as newerMinorVersionIsServed shows.
    QTest::newRow("newer major version")
        << QStringLiteral(TEST_MODULE_NEWER_MAJOR) << ClassId << InterfaceId
        << QStringList{QStringLiteral("按模块接口版本 2.0 编译的，本程序使用版本 1.1，主版本不同")};
    QTest::newRow("class not provided") << good << OtherClass << InterfaceId
                                        << QStringList{QStringLiteral("不提供类 {0A1B2C3D-4E5F-4061-8293-A4B5C6D7E8F9}")};
    QTest::newRow("interface not provided")
        << good << ClassId << OtherInterface
        << QStringList{QStringLiteral("类 {6ED3D8A4-FD47-4ED8-A93F-96EB87B5D830} 不支持接口 {11111111-2222-3333-4444-555555555555}")};
    QTest::newRow("creation fails") << QStringLiteral(TEST_MODULE_CREATE_FAILS) << ClassId << InterfaceId
                                    << QStringList{QStringLiteral("创建实例失败：读卡器初始化失败")};
    QTest::newRow("creation fails silently")
        << QStringLiteral(TEST_MODULE_CREATE_FAILS_SILENTLY) << ClassId << InterfaceId
        << QStringList{QStringLiteral("创建实例失败，没有给出说明")};
    QTest::newRow("crash during creation")
        << QStringLiteral(TEST_MODULE_CREATE_CRASHES) << ClassId << InterfaceId
        << QStringList{QStringLiteral("所在的组件进程在创建实例时结束：被信号 11（SIGSEGV）终止")};
}

// Each ends with an error naming the registered file; afterwards a good module
// starts as if nothing had happened.
void TestModules::startFailuresAreDescribed()
{
    QFETCH(QString, module);
    QFETCH(QUuid, registeredAs);
    QFETCH(QUuid, interfaceId);
    QFETCH(QStringList, expected);

    QString file = module;
    // "text" is no path but stands for a file written here. One line is 29 bytes, less than an ELF
    // header, and the loader would call the file too short. Ten lines make 290 bytes, enough for
    // it to read a header and find it invalid.
    if (module == QLatin1String("text")) {
        file = m_home->path() + QStringLiteral("/notalibrary.so");
        QFile text(file);
        QVERIFY(text.open(QIODevice::WriteOnly));
        text.write(QByteArray("this is not a shared library\n").repeated(10));
    }
    const QString link = registerModule(file, registeredAs);

    QString description;
    try {
        registry().createInstance(registeredAs, interfaceId);
        QFAIL("the instance was created");
    } catch (const Error &error) {
        description = error.description();
    }
    QVERIFY2(description.startsWith(QStringLiteral("组件模块 %1 ").arg(link)), qPrintable(description));
    for (const QString &part : expected)
        QVERIFY2(description.contains(part), qPrintable(description));

    // In most rows the good module needs the same file name, and registerModule does not replace a
    // link that is there.
    QFile::remove(link);
    registerModule(QStringLiteral(TEST_MODULE_GOOD));
    std::unique_ptr<ComponentInstance> instance = registry().createInstance(ClassId, InterfaceId);
    QCOMPARE(instance->call(OpenDevice, {}).output, QStringLiteral("1:"));
}

// A module built for a later minor version still takes calls by the same numbers: Trade arrives as
// operation 5.
void TestModules::newerMinorVersionIsServed()
{
    registerModule(QStringLiteral(TEST_MODULE_NEWER_MINOR));
    std::unique_ptr<ComponentInstance> instance = registry().createInstance(ClassId, InterfaceId);
    QCOMPARE(instance->call(Trade, {}).output, QStringLiteral("5:"));
}

void TestModules::moduleSaysWhoItIs_data()
{
    QTest::addColumn<QString>("module");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("version");
    QTest::addColumn<QString>("vendor");
    // The three texts hold characters outside ASCII, so a conversion that loses any of them would
    // show.
    QTest::newRow("this version") << QStringLiteral(TEST_MODULE_GOOD) << QStringLiteral("测试结算组件")
                                  << QStringLiteral("2.5.1-测试") << QStringLiteral("测试厂商 <test@example.com>");
    QTest::newRow("a newer minor version") << QStringLiteral(TEST_MODULE_NEWER_MINOR) << QStringLiteral("测试结算组件")
                                           << QStringLiteral("2.5.1-测试") << QStringLiteral("测试厂商 <test@example.com>");
    // Where 1.0 had reserved room: what stands there is never read.
    QTest::newRow("1.0, before modules said so") << QStringLiteral(TEST_MODULE_OLDER_MINOR) << QString() << QString()
                                                 << QString();
    QTest::newRow("says nothing") << QStringLiteral(TEST_MODULE_OTHER_USERS) << QString() << QString() << QString();
}

// Read by a host that creates nothing; a module of every minor version still
// serves its calls.
void TestModules::moduleSaysWhoItIs()
{
    QFETCH(QString, module);
    QFETCH(QString, name);
    QFETCH(QString, version);
    QFETCH(QString, vendor);
    const QString link = registerModule(module);
    // Asks about the link directly, without a registry. A module that gives no details is no
    // error: the three texts are then just empty.
    const ModuleDescription said = describeModule(link, hostProgram());
    QCOMPARE(said.name, name);
    QCOMPARE(said.version, version);
    QCOMPARE(said.vendor, vendor);
    std::unique_ptr<ComponentInstance> instance = registry().createInstance(ClassId, InterfaceId);
    QVERIFY(instance->call(Trade, {}).succeeded);
}

void TestModules::describingAModuleThatCannotLoadIsAnError_data()
{
    QTest::addColumn<QString>("module");
    // Tells whose failure it was: CreationFailed when the module could not be loaded, HostFailed
    // when its process had to be ended because it did not finish.
    QTest::addColumn<ErrorKind>("kind");
    QTest::addColumn<QString>("expected"); // the description's start; %1: the registered file
    QTest::newRow("no entry point") << QStringLiteral(TEST_MODULE_NO_ENTRY) << ErrorKind::CreationFailed
                                    << QStringLiteral("组件模块 %1 没有导出入口函数 settlement_component_module：");
    // Whoever asks (the window opening, a run starting) is not kept waiting.
    QTest::newRow("hangs while loading") << QStringLiteral(TEST_MODULE_HANGS_LOADING) << ErrorKind::HostFailed
                                         << QStringLiteral("组件模块 %1 在 3 秒内没有加载完，没有说明自己，组件进程已终止");
}

void TestModules::describingAModuleThatCannotLoadIsAnError()
{
    QFETCH(QString, module);
    QFETCH(ErrorKind, kind);
    QFETCH(QString, expected);
    const QString link = registerModule(module);
    QElapsedTimer took;
    took.start();
    try {
        describeModule(link, hostProgram());
        QFAIL("described");
    } catch (const Error &error) {
        QCOMPARE(error.kind(), kind);
        QVERIFY2(error.description().startsWith(expected.arg(link)), qPrintable(error.description()));
    }
    // The message speaks of 3 seconds. The bound of 10 leaves room for a slow machine and still
    // catches a wait without an end.
    QVERIFY2(took.elapsed() < 10000, qPrintable(QString::number(took.elapsed())));
}

void TestModules::hostDeathFailsTheCall_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("how");

    QTest::newRow("crash") << QStringLiteral("crash") << QStringLiteral("被信号 11（SIGSEGV）终止");
    QTest::newRow("abort") << QStringLiteral("abort") << QStringLiteral("被信号 6（SIGABRT）终止");
    QTest::newRow("exit") << QStringLiteral("exit") << QStringLiteral("以退出状态 3 结束");
}

void TestModules::hostDeathFailsTheCall()
{
    QFETCH(QString, command);
    QFETCH(QString, how);
    const QString link = registerModule(QStringLiteral(TEST_MODULE_GOOD));
    const ComponentRegistry modules = registry();

    auto component = SettlementComponent::create(modules);
    // The pid of the process that runs the module, which is a worker below the host and not the
    // host itself. It is kept to be compared after the restart.
    const QString firstHost = component->Divide(QStringLiteral("pid"));
    try {
        component->Divide(command);
        QFAIL("the call returned");
    } catch (const Error &error) {
        QCOMPARE(error.description(),
                 QStringLiteral("组件模块 %1 所在的组件进程在调用 Divide 时结束：%2").arg(link, how));
    }
    // The instance is gone with its process; the next creation starts a new one.
    try {
        // The instance does not start another process by itself. It goes on failing, with a text
        // saying that its process has already ended, until a new instance is created.
        component->OpenDevice();
        QFAIL("a dead instance answered");
    } catch (const Error &error) {
        QVERIFY2(error.description().contains(QStringLiteral("已经结束")), qPrintable(error.description()));
    }
    component.reset();
    component = SettlementComponent::create(modules);
    QCOMPARE(component->OpenDevice(), QStringLiteral("1:"));
    // A different pid shows that the answer came from a new process.
    QVERIFY(component->Divide(QStringLiteral("pid")) != firstHost);
}

void TestModules::unusualAnswersHaveDefinedBehaviour_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<bool>("succeeds");
    QTest::addColumn<QString>("expected"); // the output, or a part of the description

    // A null pointer with length 0 is a valid empty output. The next row has the same pointer with
    // length 5, which breaks the contract.
    QTest::newRow("null output") << QStringLiteral("null") << true << QString();
    QTest::newRow("null output with a length")
        << QStringLiteral("null-length") << false
        << QStringLiteral("在调用 Divide 时违反了模块约定：输出是空指针，长度却是 5 个码元");
    // U+D800 is the first half of a surrogate pair and nothing completes it. Such an output fails
    // the call and is not passed on with a replacement character.
    QTest::newRow("unpaired surrogate") << QStringLiteral("surrogate") << false
                                        << QStringLiteral("的 Divide 输出不是有效的 UTF-16 文本：第 3 个码元 U+D800 是不成对的代理项");
    QTest::newRow("failure with description") << QStringLiteral("fail") << false
                                              << QStringLiteral("card reader not connected");
    QTest::newRow("failure without description") << QStringLiteral("fail-silent") << false
                                                 << QStringLiteral("的 Divide 调用失败，没有给出说明");
    QTest::newRow("undefined status") << QStringLiteral("status") << false
                                      << QStringLiteral("违反了模块约定：返回了没有定义的状态 7");
}

// None of these costs the instance: it answers the next call.
void TestModules::unusualAnswersHaveDefinedBehaviour()
{
    QFETCH(QString, command);
    QFETCH(bool, succeeds);
    QFETCH(QString, expected);
    const QString link = registerModule(QStringLiteral(TEST_MODULE_GOOD));
    std::unique_ptr<ComponentInstance> instance = registry().createInstance(ClassId, InterfaceId);

    const CallResult result = instance->call(Divide, {command});
    QCOMPARE(result.succeeded, succeeds);
    if (succeeds) {
        QCOMPARE(result.output, expected);
    } else {
        // A failed call hands over no output, even when the module had set one.
        QVERIFY(result.output.isEmpty());
        QVERIFY2(result.description.contains(expected), qPrintable(result.description));
        if (command != QLatin1String("fail"))
            QVERIFY2(result.description.contains(link), qPrintable(result.description));
        else
            QCOMPARE(result.description, expected); // the component's own words stand alone
    }
    QCOMPARE(instance->call(GetCardInfo, {}).output, QStringLiteral("8:"));

    // Wrong calls never reach the module.
    const CallResult wrongCount = instance->call(Divide, {});
    QVERIFY(!wrongCount.succeeded);
    QVERIFY(!wrongCount.description.isEmpty());
    // 13 is one past CommitTradeState, the last operation. Like the missing argument above, it
    // comes back as a failed result and not as an exception.
    QVERIFY(!instance->call(13, {}).succeeded);
}

void TestModules::releaseEndsTheHost()
{
    registerModule(QStringLiteral(TEST_MODULE_GOOD));
    std::unique_ptr<ComponentInstance> instance = registry().createInstance(ClassId, InterfaceId);
    // This pointer is borrowed from the instance and is no longer valid after the reset, so the
    // pid is read now.
    auto *hosted = dynamic_cast<HostedComponent *>(instance.get());
    QVERIFY(hosted);
    const pid_t pid = hosted->hostProcess();
    // The module runs in a worker under the host.
    const pid_t worker = static_cast<pid_t>(instance->call(Divide, {QStringLiteral("pid")}).output.toLong());
    QVERIFY(worker > 0 && worker != pid);

    // A large answer crosses whole.
    const CallResult big = instance->call(Divide, {QStringLiteral("big")});
    QVERIFY(big.succeeded);
    // 26214400 UTF-16 code units, about 50 MiB, which is below the limit of 67108864 units that
    // the host enforces for an output.
    QCOMPARE(big.output.size(), qsizetype(25) * 1024 * 1024);
    QVERIFY(big.output.startsWith(QStringLiteral("<xxx")) && big.output.endsWith(QStringLiteral("xxx>")));
    // All but the two brackets are x. A block that was lost, repeated or garbled on the way would
    // change the count even if both ends were right.
    QCOMPARE(big.output.count(QLatin1Char('x')), big.output.size() - 2);

    instance.reset();
    // Released, the host ends and is reaped by itself: not even a zombie is left.
    QTRY_VERIFY(gone(pid));
    // Checked without waiting: the worker has to be over before the host is.
    QVERIFY(gone(worker));
    // childPids counts every child of this process, so hosts that are still ending are waited for
    // first.
    settleReleasedHosts();
    QVERIFY(childPids().isEmpty());
}

// The release is answered once the module's release has returned: the host's
// own end (its worker's exit, its sweep of what the module started) and its
// reaping follow aside, and are waited for before the program ends.
void TestModules::releaseIsAnsweredBeforeTheHostEnds()
{
    registerModule(QStringLiteral(TEST_MODULE_GOOD));
    QStringList notes;
    // Collects what is said about hosts that end badly. An orderly release, even one held up by a
    // stop, must add nothing.
    setHostNotes([&notes](const QString &note) { notes << note; });
    std::unique_ptr<ComponentInstance> instance = registry().createInstance(ClassId, InterfaceId);
    const pid_t host = dynamic_cast<HostedComponent &>(*instance).hostProcess();
    const pid_t worker = static_cast<pid_t>(instance->call(Divide, {QStringLiteral("pid")}).output.toLong());
    QVERIFY(worker > 0);
    // Held stopped, the host cannot end until it goes on again.
    QCOMPARE(::kill(host, SIGSTOP), 0);
    // The stop takes effect some time after kill returns. Releasing before that would let the host
    // go on and perhaps end.
    QTRY_VERIFY(stopped(host));

    // If the release waited for the host's end and not just for its answer, the test would hang
    // here, because the host is stopped.
    instance.reset();
    // The worker released the instance and ended (left unreaped by the
    // stopped host); the host itself is still there, not waited for.
    QTRY_VERIFY(ended(worker));
    QVERIFY(stopped(host));

    QCOMPARE(::kill(host, SIGCONT), 0);
    // Waits for the released host to end and reaps it, so the checks that follow need no retry.
    settleReleasedHosts();
    QVERIFY(gone(host) && gone(worker));
    QVERIFY(childPids().isEmpty());
    QVERIFY2(notes.isEmpty(), qPrintable(notes.join(u'\n')));
    // The handler holds a reference to the local list, so it is taken out before the list goes.
    setHostNotes({});
}

void TestModules::hostStartedAheadServesTheNextCreationOnly_data()
{
    QTest::addColumn<QString>("meanwhile");
    // Whether the creation is expected to take over the host started ahead, which is judged by
    // comparing pids.
    QTest::addColumn<bool>("used");
    QTest::newRow("nothing") << QString() << true;
    // The file is checked again at the creation: one changed since is
    // loaded by a host of its own.
    QTest::newRow("the module file changed") << QStringLiteral("touch") << false;
    QTest::newRow("the ready host died") << QStringLiteral("kill") << false;
    // Ended as it was started, and nothing is left.
    QTest::newRow("no creation came") << QStringLiteral("end") << false;
}

void TestModules::hostStartedAheadServesTheNextCreationOnly()
{
    QFETCH(QString, meanwhile);
    QFETCH(bool, used);
    const QString module = components() + QLatin1Char('/') + moduleFileName(ClassId);
    // A copy and not a link, because one row changes the file's time stamp and the built module
    // should stay as it is.
    QVERIFY(QFile::copy(QStringLiteral(TEST_MODULE_GOOD), module));
    ComponentRegistry registry;
    registry.addLocator(moduleLocator({std::nullopt, hostProgram()}));
    registry.addPreparer(modulePreparer({std::nullopt, hostProgram()}));
    // The checks below count all children of this process, so one left over from an earlier test
    // would spoil them.
    QVERIFY(childPids().isEmpty());

    registry.prepare(ClassId);
    QTRY_COMPARE(childPids().size(), 1);
    const QList<pid_t> started = childPids();
    const pid_t ready = started.front();
    // Started, its worker forked, the module not loaded: the creation is
    // what is left to do.
    QTRY_VERIFY(!childrenOf(ready).isEmpty());
    // The text is a number only if there is exactly one worker. None or two would give 0 and fail
    // the next check.
    const pid_t worker = pid_t(childrenOf(ready).toInt());
    QVERIFY(worker > 0);
    // Gives a worker that loads too early the time to do so, as the check after it could otherwise
    // pass merely by being quick.
    QTest::qWait(50);
    QVERIFY(!maps(worker, module));

    if (meanwhile == u"touch") {
        QTest::qWait(20); // a later time stamp
        // Null times set both stamps to now. The content stays the same, so the stamp alone has to
        // be enough to turn the ready host away.
        QCOMPARE(::utimensat(AT_FDCWD, QFile::encodeName(module).constData(), nullptr, 0), 0);
    } else if (meanwhile == u"kill") {
        QCOMPARE(::kill(ready, SIGKILL), 0);
        // Dead, not yet reaped.
        QTRY_VERIFY(ended(ready));
    } else if (meanwhile == u"end") {
        // Returns only when the host has been ended and reaped, which is why the next checks do
        // not retry.
        endPreparedModuleHost();
        QVERIFY(gone(ready));
        QVERIFY(childPids().isEmpty());
        return;
    }

    std::unique_ptr<ComponentInstance> instance = registry.createInstance(ClassId, InterfaceId);
    auto *hosted = dynamic_cast<HostedComponent *>(instance.get());
    QVERIFY(hosted);
    QCOMPARE(hosted->hostProcess() == ready, used);
    QVERIFY(instance->call(Divide, {QStringLiteral("pid")}).succeeded);
    // One host for the instance, none ready beside it.
    QCOMPARE(childPids(), QList<pid_t>{hosted->hostProcess()});
    // A ready host that could not be used is not left for later: it has been ended and reaped by
    // the time the creation returns.
    if (!used)
        QVERIFY(gone(ready));
    // hosted points into the instance and must not be used after the reset, so the pid is saved
    // first.
    const pid_t host = hosted->hostProcess();
    instance.reset();

    // The next creation gets a process of its own, never the one just
    // released (which may still be ending).
    registry.prepare(ClassId);
    instance = registry.createInstance(ClassId, InterfaceId);
    QVERIFY(dynamic_cast<HostedComponent *>(instance.get())->hostProcess() != host);
    instance.reset();
    settleReleasedHosts();
    QVERIFY(gone(host));
    QVERIFY(childPids().isEmpty());
}

// No call is cut short by the console (a real component may wait for a card as
// long as it likes); a host that hangs is ended by killing it, and the call
// then fails like any other death.
void TestModules::hungHostEndsWhenKilled()
{
    const QString link = registerModule(QStringLiteral(TEST_MODULE_GOOD));
    // Started directly, without locator or registry, to have a HostedComponent whose host's pid
    // can be asked for.
    std::unique_ptr<HostedComponent> instance =
        HostedComponent::start(hostProgram(), link, ClassId, InterfaceId);
    // Read before the thread starts and passed by value, so the thread does not touch the instance
    // while it is waiting in the call.
    const pid_t pid = instance->hostProcess();
    std::thread killer([pid] { ::kill(pid, SIGKILL); });
    // The kill may come before the call or in the middle of it. The same description is expected
    // either way.
    const CallResult result = instance->call(Divide, {QStringLiteral("hang")});
    killer.join();
    QVERIFY(!result.succeeded);
    QCOMPARE(result.description,
             QStringLiteral("组件模块 %1 所在的组件进程在调用 Divide 时结束：被信号 9（SIGKILL）终止").arg(link));
}

void TestModules::missingHostIsDescribed()
{
    const QString link = registerModule(QStringLiteral(TEST_MODULE_GOOD));
    ComponentRegistry modules;
    // The locator stands alone here, so the failure has to come out of createInstance as an error
    // that names both the module and the host program.
    modules.addLocator(moduleLocator({std::nullopt, QStringLiteral("/nonexistent/settlement-component-host")}));
    try {
        modules.createInstance(ClassId, InterfaceId);
        QFAIL("created without a host");
    } catch (const Error &error) {
        QVERIFY2(error.description().startsWith(
                     QStringLiteral("无法为组件模块 %1 启动组件宿主程序 /nonexistent/settlement-component-host：").arg(link)),
                 qPrintable(error.description()));
    }
}

void TestModules::aModuleFindsTheLibrariesBesideIt_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("named by its own path") << "path";
    QTest::newRow("registered by a link from the components folder") << "registered";
    QTest::newRow("in a confined host") << "confined";
}

// Loaded as /proc/self/fd/4, a module's $ORIGIN was /proc/self/fd, and the
// library its vendor ships beside it could not be found.
void TestModules::aModuleFindsTheLibrariesBesideIt()
{
    QFETCH(QString, how);
    const QString module = QStringLiteral(TEST_MODULE_ORIGIN);
    std::unique_ptr<ComponentInstance> instance;
    try {
        if (how == u"registered") {
            registerModule(module);
            // Only the module is linked into the components folder, not its library. The library
            // is found only if the search starts from the folder of the link's target.
            instance = registry().createInstance(ClassId, InterfaceId);
        } else {
            instance = moduleFactory(module, ClassId, hostProgram(), how == u"confined")(InterfaceId);
        }
    } catch (const Error &error) {
        // A system that cannot start a confined host skips that row. Any other error, such as a
        // library that was not found, is a failure.
        if (how == u"confined" && error.description().contains(QStringLiteral("受限的组件进程")))
            QSKIP(qPrintable(error.description()));
        QFAIL(qPrintable(error.description()));
    }
    const CallResult answer = instance->call(OpenDevice, {});
    QVERIFY2(answer.succeeded, qPrintable(answer.description));
    // The text comes from the library, so it shows that the library was found and used, not only
    // that the module loaded.
    QCOMPARE(answer.output, QStringLiteral("from the library beside the module"));
}

// The file the console checked and handed over open is the one that runs,
// even when its name leads to another file by the time the host loads it.
void TestModules::theFileLoadedIsTheFileChecked()
{
    const QString path = m_home->path() + QStringLiteral("/module.so");
    QVERIFY(QFile::copy(QStringLiteral(TEST_MODULE_GOOD), path));
    // The descriptor stays tied to this file even after its name is removed or given to another
    // one.
    const int checked = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    QVERIFY(checked >= 0);
    // Removed and created anew, not overwritten: writing into the same file would also change what
    // the open descriptor reads.
    QVERIFY(QFile::remove(path));
    // The replacement fails when an instance is created, so a host that opened the path by name
    // would make start throw and the test fail.
    QVERIFY(QFile::copy(QStringLiteral(TEST_MODULE_CREATE_FAILS), path));
    std::unique_ptr<HostedComponent> instance;
    try {
        // The path still serves for messages, while the descriptor decides what is loaded. It
        // remains the test's own and is closed here on both ways out.
        instance = HostedComponent::start(hostProgram(), path, ClassId, InterfaceId, checked, false);
    } catch (const Error &error) {
        ::close(checked);
        QFAIL(qPrintable(error.description()));
    }
    ::close(checked);
    QVERIFY(instance->call(OpenDevice, {}).succeeded);
}

// Runs with a core application only, so no display is needed; the retrying checks still get their
// event loop.
QTEST_GUILESS_MAIN(TestModules)
#include "tst_modules.moc"
