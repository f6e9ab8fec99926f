// The console's side of the Windows helper against a stand-in that speaks the
// protocol wrongly in each way (data/fake-helper.py, started where Wine's
// loader would be; no Wine needed): a helper of another build is refused
// naming both versions, and one that breaks the protocol or dies is the
// host's failure, as it is for a module's host.
#include "base/error.h"
#include "bridge/bridgedcomponent.h"
#include "componentmodel/settlementinterface.h"
#include "process/channel.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace settlement;

class TestHelperProtocol : public QObject
{
    Q_OBJECT

private slots:
    void startAnswersAreChecked_data();
    void startAnswersAreChecked();
    void callAnswersAreChecked_data();
    void callAnswersAreChecked();

private:
    BridgeLaunch launch(const QString &mode) const;

    // Shared by all rows and removed with the test object. It stays an empty folder as far as
    // these tests go, since no registration is looked up in it.
    QTemporaryDir m_prefix;
};

// Builds a launch in which only the mode varies. The script takes the loader's place, and the mode
// takes the place of the helper's path, so an error that quotes the helper's path quotes the mode
// instead.
BridgeLaunch TestHelperProtocol::launch(const QString &mode) const
{
    BridgeLaunch launch;
    launch.dll = QStringLiteral("/components/vendor.dll");
    launch.windowsDll = QStringLiteral("Z:\\components\\vendor.dll");
    launch.bits = 64;
    launch.loader = QFINDTESTDATA("data/fake-helper.py");
    launch.helper = mode;
    launch.prefix = m_prefix.path();
    launch.wineserver = QStringLiteral("/nonexistent/wineserver");
    // The script is told the console's own version word, so a change of the protocol version needs
    // no second edit there.
    launch.environment << QStringLiteral("FAKE_VERSION_WORD=%1").arg(Protocol::VersionWord);
    return launch;
}

void TestHelperProtocol::startAnswersAreChecked_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<ErrorKind>("kind");
    QTest::addColumn<QString>("expected"); // %1: the helper's mode, which stands where its path would
    // A version mismatch counts as CreationFailed, while garbage and an early exit count as
    // HostFailed; the rows keep these two kinds apart although the first two share most of their
    // wording.
    QTest::newRow("another build") << QStringLiteral("other-version") << ErrorKind::CreationFailed
                                   << QStringLiteral("Windows 组件 /components/vendor.dll 的桥接进程在创建实例时违反了通信约定"
                                                     "（桥接程序 %1 使用通信协议版本 1，本程序使用版本 %2），进程已终止");
    QTest::newRow("garbage") << QStringLiteral("garbage") << ErrorKind::HostFailed
                             << QStringLiteral("Windows 组件 /components/vendor.dll 的桥接进程在创建实例时违反了通信约定"
                                               "（应答的格式不对），进程已终止");
    QTest::newRow("ends at once") << QStringLiteral("exits") << ErrorKind::HostFailed
                                  << QStringLiteral("Windows 组件 /components/vendor.dll 的桥接进程在创建实例时结束：以退出状态 3 结束");
}

void TestHelperProtocol::startAnswersAreChecked()
{
    QFETCH(QString, mode);
    QFETCH(ErrorKind, kind);
    QFETCH(QString, expected);
    try {
        BridgedComponent::start(launch(mode), SettlementInterface::ClassId, SettlementInterface::InterfaceId);
        // Reached only when start() did not throw; QFAIL records the failure and leaves the
        // function.
        QFAIL("an instance was made");
    } catch (const Error &error) {
        // Only the version row holds %2, so only there are the placeholders filled: %1 becomes the
        // mode, other-version, and %2 the console's protocol version. The other rows have no
        // placeholders and are compared as they stand.
        QCOMPARE(error.description(), expected.contains(QLatin1String("%2")) ? expected.arg(mode).arg(Protocol::Version)
                                                                             : expected);
        QCOMPARE(error.kind(), kind);
    }
}

void TestHelperProtocol::callAnswersAreChecked_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<bool>("succeeded");
    QTest::addColumn<QString>("expected"); // the output, or the failure's description
    // The %1 here takes the reason. In the row for another call the reason brings a %1 of its own,
    // which arg() leaves in the result because it doesn't scan inserted text again; the test later
    // finds it there as the place of the sequence number.
    const QString broke = QStringLiteral("Windows 组件 /components/vendor.dll 的桥接进程在调用 OpenDevice 时违反了通信约定（%1），进程已终止");
    QTest::newRow("answers") << QStringLiteral("answers") << true << QStringLiteral("<root/>");
    QTest::newRow("answers another call") << QStringLiteral("answers-another-call") << false
                                          << broke.arg(QStringLiteral("应答的调用序号 %1 不对"));
    QTest::newRow("says more than the answer") << QStringLiteral("answers-twice") << false
                                               << broke.arg(QStringLiteral("应答之后还有多余的数据"));
}

void TestHelperProtocol::callAnswersAreChecked()
{
    QFETCH(QString, mode);
    QFETCH(bool, succeeded);
    QFETCH(QString, expected);
    // No try block here: these modes must get through start(), and an exception would fail the
    // test.
    auto instance = BridgedComponent::start(launch(mode), SettlementInterface::ClassId, SettlementInterface::InterfaceId);
    QCOMPARE(instance->codePage(), 936);
    QCOMPARE(instance->operationCount(), 12);
    const CallResult result = instance->call(SettlementInterface::OpenDevice, {});
    QCOMPARE(result.succeeded, succeeded);
    if (succeeded) {
        QCOMPARE(result.output, expected);
        return;
    }
    QCOMPARE(result.kind, ErrorKind::HostFailed);
    if (expected.contains(QLatin1String("%1"))) {
        // The sequence is the console's own, from a start of chance.
        const qsizetype at = expected.indexOf(QLatin1String("%1"));
        // The text around the placeholder is escaped, since it holds characters such as the dot of
        // vendor.dll that mean something in a pattern. at + 2 steps over the two characters of %1,
        // and the anchors make the whole description count, not just a part.
        const QRegularExpression pattern(QLatin1Char('^') + QRegularExpression::escape(expected.left(at))
                                         + QStringLiteral("[0-9]+") + QRegularExpression::escape(expected.mid(at + 2))
                                         + QLatin1Char('$'));
        QVERIFY2(pattern.match(result.description).hasMatch(), qPrintable(result.description));
    } else {
        QCOMPARE(result.description, expected);
    }
    // After a breach of the protocol no helper may be left: the process number is back to 0, which
    // agrees with the description's claim that the process was ended.
    QCOMPARE(instance->helperProcess(), 0);
}

QTEST_GUILESS_MAIN(TestHelperProtocol)
#include "tst_helperprotocol.moc"
