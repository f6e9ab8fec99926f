/*
 * Checks durationText() against a table of microsecond counts and expected texts, row by row, with
 * the values chosen around the points where the unit or the number of decimals changes.
 */
#include "base/duration.h"

#include <QtTest>

using namespace settlement;

class TestDuration : public QObject
{
    Q_OBJECT

private slots:
    void threeDigitsInTheUnitThatSuits_data();
    void threeDigitsInTheUnitThatSuits();
};

void TestDuration::threeDigitsInTheUnitThatSuits_data()
{
    QTest::addColumn<qint64>("us");
    QTest::addColumn<QString>("text");
    QTest::newRow("nothing") << qint64(0) << "0 µs";
    QTest::newRow("microseconds") << qint64(643) << "643 µs";
    QTest::newRow("just below a millisecond") << qint64(999) << "999 µs";
    QTest::newRow("a millisecond") << qint64(1000) << "1.00 ms";
    QTest::newRow("two decimals") << qint64(1084) << "1.08 ms";
    // 9.996 ms with two decimals would read 10.00, four digits, so the decimals must be chosen by
    // the rounded value.
    QTest::newRow("rounds up into the next width") << qint64(9996) << "10.0 ms";
    QTest::newRow("one decimal") << qint64(12345) << "12.3 ms";
    QTest::newRow("whole milliseconds") << qint64(643210) << "643 ms";
    // 999.7 ms rounds to 1000, which has to move on to the next unit.
    QTest::newRow("rounds up into seconds") << qint64(999700) << "1.00 s";
    QTest::newRow("seconds") << qint64(2050000) << "2.05 s";
    QTest::newRow("tens of seconds") << qint64(65400000) << "65.4 s";
    QTest::newRow("long") << qint64(3723000000) << "3723 s";
}

void TestDuration::threeDigitsInTheUnitThatSuits()
{
    QFETCH(qint64, us);
    QFETCH(QString, text);
    QCOMPARE(durationText(std::chrono::microseconds(us)), text);
}

QTEST_GUILESS_MAIN(TestDuration)
#include "tst_duration.moc"
