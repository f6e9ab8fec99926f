// Abandoning a hosted call from another thread: the call that waits in the
// module returns failed at once, the host is gone, and the instance is dead.
#include "componentmodel/settlementinterface.h"
#include "modules/hostedcomponent.h"

#include <QTemporaryDir>
#include <QtTest>

#include <signal.h>

#include <atomic>
#include <thread>

using namespace settlement;

class TestHostAbandon : public QObject
{
    Q_OBJECT

private slots:
    void abandonEndsTheWaitingCallAndTheHost();
    void abandonBetweenCallsFailsTheNextOne();
};

namespace {
std::unique_ptr<HostedComponent> startSlowModule()
{
    return HostedComponent::start(QStringLiteral(TEST_COMPONENT_HOST), QStringLiteral(TEST_MODULE_SLOW),
                                  SettlementInterface::ClassId, SettlementInterface::InterfaceId);
}
} // namespace

void TestHostAbandon::abandonEndsTheWaitingCallAndTheHost()
{
    QTemporaryDir dir;
    const QString flag = dir.filePath(QStringLiteral("slow"));
    QFile(flag).open(QIODevice::WriteOnly);
    qputenv("SETTLEMENT_TEST_SLOW_FLAG", QFile::encodeName(flag));
    auto instance = startSlowModule();
    const pid_t host = instance->hostProcess();
    QVERIFY(host > 0);

    std::atomic<bool> returned{false};
    CallResult result;
    std::thread caller([&] {
        result = instance->call(SettlementInterface::OpenDevice, {});
        returned = true;
    });
    // The call is in the module once the host has read it; abandoning earlier
    // ends it just the same.
    QVERIFY(instance->abandon());
    caller.join();
    QVERIFY(returned);
    QVERIFY(!result.succeeded);
    QVERIFY2(result.description.endsWith(QStringLiteral("所在的组件进程已被终止，OpenDevice 没有返回")),
             qPrintable(result.description));
    QCOMPARE(instance->hostProcess(), pid_t(0));
    QCOMPARE(::kill(host, 0), -1); // reaped, not left as a zombie
    QVERIFY(!instance->abandon());
    QVERIFY(!instance->call(SettlementInterface::CloseDevice, {}).succeeded);
    qunsetenv("SETTLEMENT_TEST_SLOW_FLAG");
}

void TestHostAbandon::abandonBetweenCallsFailsTheNextOne()
{
    auto instance = startSlowModule();
    QVERIFY(instance->call(SettlementInterface::OpenDevice, {}).succeeded);
    QVERIFY(instance->abandon());
    const CallResult next = instance->call(SettlementInterface::CloseDevice, {});
    QVERIFY(!next.succeeded);
    QVERIFY2(next.description.contains(QStringLiteral("CloseDevice 没有返回")), qPrintable(next.description));
    QCOMPARE(instance->hostProcess(), pid_t(0));
}

QTEST_GUILESS_MAIN(TestHostAbandon)
#include "tst_hostabandon.moc"
