/*
 * Checks the path from a class id to a working settlement component and from a typed call down to
 * a numbered operation. A registry makes the instance, a SettlementComponent holds it, and a
 * failed creation or call comes back as an Error. Some cases run against the simulator; the others
 * use a Script that supplies the answers and records the calls it receives. Each test function
 * builds its own registry or script, so the tests can run in any order.
 */
#include "base/error.h"
#include "componentmodel/componentregistry.h"
#include "componentmodel/settlementinterface.h"
#include "calls/settlementcomponent.h"
#include "simulator/simulatedsettlement.h"

#include "../support/scriptedcomponent.h"

#include <QtTest>

using namespace settlement;


class TestComponentModel : public QObject
{
    Q_OBJECT

private slots:
    void createsTheSimulatorThroughTheBoundary();
    void unknownClassIsDescribed();
    void unknownInterfaceIsDescribed();
    void locatorTakesPrecedenceOverBuiltIn();
    void failingCallRaisesTheComponentsDescription_data();
    void failingCallRaisesTheComponentsDescription();
    void operationsFollowTheDispatchOrder_data();
    void operationsFollowTheDispatchOrder();
    void releaseDropsTheInstance();
};

void TestComponentModel::createsTheSimulatorThroughTheBoundary()
{
    ComponentRegistry registry;
    registerSimulatedSettlement(registry);
    auto component = SettlementComponent::create(registry);
    QVERIFY(component);
    const QString output = component->OpenDevice();
    QVERIFY(output.startsWith(QStringLiteral("<?xml")));
    QVERIFY(output.contains(QStringLiteral("<state")));
}

void TestComponentModel::unknownClassIsDescribed()
{
    // Nothing is registered here, so create() has to throw. QFAIL records a failure and leaves the
    // function if it returns instead.
    ComponentRegistry registry;
    try {
        SettlementComponent::create(registry);
        QFAIL("creation of an unregistered class succeeded");
    } catch (const Error &e) {
        QVERIFY2(e.description().contains(QStringLiteral("没有注册类")), qPrintable(e.description()));
        // The comparison is case-sensitive, so the message must print the id in braces with
        // upper-case hex digits, whereas QUuid::toString() gives lower-case ones.
        QVERIFY(e.description().contains(QStringLiteral("{6ED3D8A4-FD47-4ED8-A93F-96EB87B5D830}")));
    }
}

void TestComponentModel::unknownInterfaceIsDescribed()
{
    ComponentRegistry registry;
    registerSimulatedSettlement(registry);
    // The class is registered in this test, which leaves the interface id as the only reason for a
    // refusal. The registry is called directly because SettlementComponent::create() is given no
    // interface id to vary.
    const QUuid other{"{00000000-0000-0000-C000-000000000046}"};
    try {
        registry.createInstance(SettlementInterface::ClassId, other);
        QFAIL("creation through an unknown interface succeeded");
    } catch (const Error &e) {
        QVERIFY2(e.description().contains(QStringLiteral("不支持此接口")), qPrintable(e.description()));
        QVERIFY(e.description().contains(guidText(other)));
    }
}

void TestComponentModel::locatorTakesPrecedenceOverBuiltIn()
{
    // Declared before the registry and the component because the locator and its factory hold it
    // by reference; locals are destroyed in reverse order, so it outlives both.
    Script script;
    script.answer(true, QStringLiteral("located"));
    ComponentRegistry registry;
    // The simulator is registered for the same class on purpose: only when two sources compete
    // does the answer "located" show which one was used.
    registerSimulatedSettlement(registry);
    registry.addLocator([&script](const QUuid &classId) -> ComponentFactory {
        // For any other class id the locator hands back an empty factory, which is how it says
        // that it has nothing to offer.
        if (classId != SettlementInterface::ClassId)
            return {};
        return [&script](const QUuid &) { return std::make_unique<ScriptedInstance>(script, 1); };
    });
    auto component = SettlementComponent::create(registry);
    QCOMPARE(component->GetCardInfo(), QStringLiteral("located"));
}

void TestComponentModel::failingCallRaisesTheComponentsDescription_data()
{
    QTest::addColumn<QString>("description");
    QTest::newRow("component's own words") << QStringLiteral("读卡器未连接（错误码 -3）");
    // An empty description must arrive empty, not replaced by some general text.
    QTest::newRow("empty description") << QString();
}

void TestComponentModel::failingCallRaisesTheComponentsDescription()
{
    QFETCH(QString, description);
    Script script;
    // The failed answer also carries output, so the test shows that a failure raises an Error even
    // when there is text that could have been returned.
    script.answer(false, QStringLiteral("<ignored/>"), description);
    SettlementComponent component(std::make_unique<ScriptedInstance>(script, 1));
    try {
        component.OpenDevice();
        QFAIL("a failed call returned normally");
    } catch (const Error &e) {
        QCOMPARE(e.description(), description);
    }
}

void TestComponentModel::operationsFollowTheDispatchOrder_data()
{
    QTest::addColumn<int>("operation");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("name");
    // Each row gives the operation number, sample arguments and name. The numbers go from 9 to 12,
    // so they can't be derived from row position. RePrintInvoice passes two different values, "T"
    // and "F", so that swapped arguments would be noticed.
    QTest::newRow("OpenDevice") << 1 << QStringList{} << "OpenDevice";
    QTest::newRow("CloseDevice") << 2 << QStringList{} << "CloseDevice";
    QTest::newRow("GetPersonInfo") << 3 << QStringList{} << "GetPersonInfo";
    QTest::newRow("Divide") << 4 << QStringList{"<req/>"} << "Divide";
    QTest::newRow("Trade") << 5 << QStringList{} << "Trade";
    QTest::newRow("RePrintInvoice") << 6 << QStringList{"T", "F"} << "RePrintInvoice";
    QTest::newRow("RefundmentDivide") << 7 << QStringList{"T"} << "RefundmentDivide";
    QTest::newRow("GetCardInfo") << 8 << QStringList{} << "GetCardInfo";
    QTest::newRow("MedicareQuery") << 9 << QStringList{"<q/>"} << "MedicareQuery";
    QTest::newRow("CommitTradeState") << 12 << QStringList{"T"} << "CommitTradeState";
}

void TestComponentModel::operationsFollowTheDispatchOrder()
{
    QFETCH(int, operation);
    QFETCH(QStringList, arguments);
    QFETCH(QString, name);
    QCOMPARE(SettlementInterface::operationName(operation), name);
    QCOMPARE(SettlementInterface::argumentCount(operation), arguments.size());

    Script script;
    script.answer(true, QStringLiteral("out"));
    SettlementComponent component(std::make_unique<ScriptedInstance>(script, 1));
    // Maps a row's name to the typed method under test. Only the chosen entry runs, so
    // arguments.value(0) is not reached for rows without arguments. A new row needs an entry here
    // too: a missing name yields an empty std::function, and calling that throws.
    const QMap<QString, std::function<QString()>> calls{
        {"OpenDevice", [&] { return component.OpenDevice(); }},
        {"CloseDevice", [&] { return component.CloseDevice(); }},
        {"GetPersonInfo", [&] { return component.GetPersonInfo(); }},
        {"Divide", [&] { return component.Divide(arguments.value(0)); }},
        {"Trade", [&] { return component.Trade(); }},
        {"RePrintInvoice", [&] { return component.RePrintInvoice(arguments.value(0), arguments.value(1)); }},
        {"RefundmentDivide", [&] { return component.RefundmentDivide(arguments.value(0)); }},
        {"GetCardInfo", [&] { return component.GetCardInfo(); }},
        {"MedicareQuery", [&] { return component.MedicareQuery(arguments.value(0)); }},
        {"CommitTradeState", [&] { return component.CommitTradeState(arguments.value(0)); }},
    };
    QCOMPARE(calls.value(name)(), QStringLiteral("out"));
    // Comes before the indexing below, since QCOMPARE leaves the function on a mismatch and so
    // guards calls[0] against an empty list.
    QCOMPARE(script.calls.size(), 1);
    QCOMPARE(script.calls[0].operation, operation);
    QCOMPARE(script.calls[0].arguments, arguments);
}

void TestComponentModel::releaseDropsTheInstance()
{
    Script script;
    ComponentRegistry registry;
    registerScript(registry, script);
    auto component = SettlementComponent::create(registry);
    QCOMPARE(script.alive, 1);
    // The registry is still in scope here, so the count falling from 1 to 0 also shows that it
    // keeps no instance alive itself.
    component.reset();
    QCOMPARE(script.alive, 0);
}

QTEST_GUILESS_MAIN(TestComponentModel)
#include "tst_componentmodel.moc"
