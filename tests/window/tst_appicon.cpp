#include "window/appicon.h"

#include <QtTest>

using namespace settlement;

class TestAppIcon : public QObject
{
    Q_OBJECT

private slots:
    void convertedOnceAndSharedByEveryWindow();
    void boxIconIsTheSmallSizesOfTheSameIcon();
};

// Every box takes the icon again; it must be the same one, already in the
// pixel form that the window system is sent, so that nothing is converted twice.
void TestAppIcon::convertedOnceAndSharedByEveryWindow()
{
    const QIcon first = consoleIcon();
    const QIcon second = consoleIcon();
    QVERIFY(!first.isNull());
    QCOMPARE(second.cacheKey(), first.cacheKey());
    QVERIFY(!first.availableSizes().isEmpty());
    for (const QSize &size : first.availableSizes()) {
        const QPixmap pixmap = first.pixmap(size, 1.0);
        QCOMPARE(pixmap.size(), size);
        QCOMPARE(pixmap.toImage().format(), QImage::Format_ARGB32);
        QCOMPARE(second.pixmap(size, 1.0).cacheKey(), pixmap.cacheKey());
    }
}

void TestAppIcon::boxIconIsTheSmallSizesOfTheSameIcon()
{
    const QIcon full = consoleIcon();
    const QIcon box = consoleBoxIcon();
    QCOMPARE(consoleBoxIcon().cacheKey(), box.cacheKey());
    QList<QSize> expected;
    for (const QSize &size : full.availableSizes()) {
        if (size.width() <= 48)
            expected << size;
    }
    QVERIFY(!expected.isEmpty());
    QCOMPARE(box.availableSizes(), expected);
    for (const QSize &size : expected) {
        QCOMPARE(box.pixmap(size, 1.0).toImage(), full.pixmap(size, 1.0).toImage());
        QCOMPARE(box.pixmap(size, 1.0).toImage().format(), QImage::Format_ARGB32);
    }
}

QTEST_MAIN(TestAppIcon)
#include "tst_appicon.moc"
