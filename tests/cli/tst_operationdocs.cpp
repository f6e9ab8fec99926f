// docs/operations.md is what the program says of its operations: the page is
// the descriptions that `run --describe` prints, made from the program's own
// tables. When they differ the page is stale; `tst_operationdocs --write
// docs/operations.md` writes it afresh.
#include "calls/callwrappers.h"
#include "cli/operationdescription.h"
#include "componentmodel/settlementinterface.h"

#include <QFile>
#include <QtTest>

#include <cstring>

using namespace settlement;

class TestOperationDocs : public QObject
{
    Q_OBJECT

private slots:
    void pageIsWhatTheProgramSays();
    void everyKeyFieldIsDescribed();
};

void TestOperationDocs::pageIsWhatTheProgramSays()
{
    QFile page(QStringLiteral(SETTLEMENT_SOURCE_DIR "/docs/operations.md"));
    QVERIFY2(page.open(QIODevice::ReadOnly), "docs/operations.md is missing");
    const QString written = QString::fromUtf8(page.readAll());
    const QString made = operationsDocument();
    if (written != made) {
        QFile fresh(QStringLiteral("operations.md"));
        if (fresh.open(QIODevice::WriteOnly))
            fresh.write(made.toUtf8());
        QFAIL("docs/operations.md is not what the program says of its operations: write it again with "
              "tst_operationdocs --write docs/operations.md");
    }
}

// Every operation with a call block has its section, its title, its inputs
// and each of its key fields' reader paths.
void TestOperationDocs::everyKeyFieldIsDescribed()
{
    int described = 0;
    for (int operation = SettlementInterface::FirstOperation; operation <= SettlementInterface::LastOperation; ++operation) {
        if (!hasCallBlock(operation)) {
            QVERIFY(!describedOperation(SettlementInterface::operationName(operation)));
            continue;
        }
        ++described;
        const QString text = describeOperation(operation);
        QVERIFY2(text.startsWith(SettlementInterface::operationName(operation) + u'：'), qPrintable(text));
        QVERIFY(text.contains(callTitle(operation)));
        for (const QString &label : inputNames(operation))
            QVERIFY2(text.contains(label), qPrintable(label));
        for (const KeyField &field : keyFields(operation))
            QVERIFY2(text.contains(QStringLiteral("    ") + field.path + u' '), qPrintable(field.path));
        QCOMPARE(text.contains(QStringLiteral("state\\@success")), readsCallState(operation));
    }
    QCOMPARE(described, 10);
}

int main(int argc, char *argv[])
{
    if (argc == 3 && std::strcmp(argv[1], "--write") == 0) {
        QFile page(QString::fromLocal8Bit(argv[2]));
        if (!page.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return 1;
        page.write(operationsDocument().toUtf8());
        return 0;
    }
    QCoreApplication app(argc, argv);
    TestOperationDocs test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_operationdocs.moc"
