#include "window/appicon.h"
#include "window/firstpaint.h"

#include <QtTest>
#include <QWidget>

#include <memory>

using namespace settlement;

class TestAppIcon : public QObject
{
    Q_OBJECT

private slots:
    void convertedOnceAndSharedByEveryWindow();
    void boxIconIsTheSmallSizesOfTheSameIcon();
    void workWaitsForTheFirstPaint_data();
    void workWaitsForTheFirstPaint();
    void theWindowGetsTheIconOnceShown();
};

// Every box takes the icon again; it must be the same one, already in the
// pixel form that the window system is sent, so that nothing is converted twice.
void TestAppIcon::convertedOnceAndSharedByEveryWindow()
{
    const QIcon first = consoleIcon();
    const QIcon second = consoleIcon();
    QVERIFY(!first.isNull());
    QCOMPARE(second.cacheKey(), first.cacheKey());
    // Every size the icon theme gets.
    QCOMPARE(first.availableSizes(), (QList<QSize>{{16, 16}, {22, 22}, {24, 24}, {32, 32}, {48, 48}, {64, 64},
                                                   {128, 128}, {256, 256}}));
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

void TestAppIcon::workWaitsForTheFirstPaint_data()
{
    QTest::addColumn<QString>("window");
    QTest::addColumn<int>("runs"); // how often the work ran in the end
    QTest::newRow("painted") << "painted" << 1;
    QTest::newRow("painted twice") << "painted twice" << 1;
    // Shown minimised, a window is not painted; its icon must still come.
    QTest::newRow("never painted") << "updates off" << 1;
    QTest::newRow("destroyed before its paint") << "destroyed" << 0;
}

namespace {

class Counted : public QWidget
{
public:
    int paints = 0;

protected:
    void paintEvent(QPaintEvent *) override { ++paints; }
};

} // namespace

void TestAppIcon::workWaitsForTheFirstPaint()
{
    QFETCH(QString, window);
    QFETCH(int, runs);
    auto widget = std::make_unique<Counted>();
    widget->resize(200, 100);
    int ran = 0;
    int paintsBefore = -1;
    afterFirstPaint(
        *widget,
        [&] {
            ++ran;
            paintsBefore = widget->paints;
        },
        std::chrono::milliseconds(300));
    if (window == u"updates off")
        widget->setUpdatesEnabled(false);
    widget->show();
    QCOMPARE(ran, 0);
    if (window == u"destroyed") {
        widget.reset();
        QTest::qWait(400);
        QCOMPARE(ran, 0);
        return;
    }
    QVERIFY(QTest::qWaitForWindowExposed(widget.get()));
    if (window == u"updates off") {
        // Not before its time: 300 ms after the show.
        QTest::qWait(100);
        QCOMPARE(ran, 0);
    }
    QTRY_COMPARE_WITH_TIMEOUT(ran, 1, 2000);
    // After the first paint, not before it; without one, without it.
    QCOMPARE(paintsBefore, window == u"updates off" ? 0 : 1);
    if (window == u"painted twice") {
        widget->repaint();
        widget->hide();
        widget->show();
        QVERIFY(QTest::qWaitForWindowExposed(widget.get()));
        QVERIFY(widget->paints >= 2);
    }
    QTest::qWait(400);
    QCOMPARE(ran, runs);
}

// What main does: the window shows first and has the icon once its first
// paint is done (the title bar and the taskbar take it from the window).
void TestAppIcon::theWindowGetsTheIconOnceShown()
{
    QApplication::setWindowIcon(QIcon());
    QWidget window;
    window.resize(200, 100);
    setConsoleIconAfterFirstPaint(window);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QTRY_COMPARE_WITH_TIMEOUT(window.windowIcon().cacheKey(), consoleIcon().cacheKey(), 2000);
    QCOMPARE(QApplication::windowIcon().cacheKey(), consoleIcon().cacheKey());
    QVERIFY(window.windowHandle());
    QCOMPARE(window.windowHandle()->icon().cacheKey(), consoleIcon().cacheKey());
}

QTEST_MAIN(TestAppIcon)
#include "tst_appicon.moc"
