#include "window/logtext.h"

#include <QtTest>

using namespace settlement;

// The log text is stored in chunks; whatever the sizes appended, reading it
// back must give every text with its CR LF, in order, with nothing lost at a
// chunk boundary.
class TestLogText : public QObject
{
    Q_OBJECT

private slots:
    void readsBackExactlyAcrossChunks_data();
    void readsBackExactlyAcrossChunks();
    void clearEmptiesIt();
};

void TestLogText::readsBackExactlyAcrossChunks_data()
{
    QTest::addColumn<QList<int>>("sizes");
    QTest::newRow("one short line") << QList<int>{10};
    QTest::newRow("empty texts") << QList<int>{0, 0, 0};
    QTest::newRow("crossing the first boundary") << QList<int>{(1 << 20) - 5, 1, 2, 3};
    QTest::newRow("exactly filling a chunk") << QList<int>{(1 << 20) - 2, 0};
    QTest::newRow("one text larger than a chunk") << QList<int>{7, 3 << 20, 7};
}

void TestLogText::readsBackExactlyAcrossChunks()
{
    QFETCH(QList<int>, sizes);
    LogText log;
    QString expected;
    int n = 0;
    for (int size : sizes) {
        QString text(size, QChar(u'a' + (n++ % 26)));
        if (size > 1)
            text[size / 2] = u'\n';
        log.append(text);
        expected += text + QStringLiteral("\r\n");
    }
    QCOMPARE(log.length(), expected.size());
    QVERIFY(log.text() == expected);
}

void TestLogText::clearEmptiesIt()
{
    LogText log;
    log.append(QStringLiteral("a"));
    log.clear();
    QCOMPARE(log.length(), 0);
    QCOMPARE(log.text(), QString());
    log.append(QStringLiteral("b"));
    QCOMPARE(log.text(), QStringLiteral("b\r\n"));
}

QTEST_GUILESS_MAIN(TestLogText)
#include "tst_logtext.moc"
