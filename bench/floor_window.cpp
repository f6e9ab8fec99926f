// The floor of the console's start-up: a bare Qt window with the same
// widgets (the label, the log pane with the banner's first line, the ten
// buttons), the same size, and the same report as the console gives with
// SETTLEMENT_STARTUP_REPORT=FILE: "PAINTED_US IDLE_KIB" once its first paint
// is done and after two idle seconds; then it exits. Without it, it stays
// open as a window does.
#include "scenarios/buttons.h"

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>

#include <ctime>
#include <memory>

namespace {

class Report : public QObject
{
public:
    Report(QWidget &window, QString file)
        : m_window(window)
        , m_file(std::move(file))
    {
        window.installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == &m_window && event->type() == QEvent::Paint && m_paintedUs < 0) {
            m_paintedUs = 0;
            QTimer::singleShot(0, this, [this] {
                timespec now{};
                ::clock_gettime(CLOCK_MONOTONIC, &now);
                m_paintedUs = qint64(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
                QTimer::singleShot(2000, this, [this] { report(); });
            });
        }
        return false;
    }

private:
    void report()
    {
        qint64 residentKiB = -1;
        QFile status(QStringLiteral("/proc/self/status"));
        if (status.open(QIODevice::ReadOnly)) {
            for (const QByteArray &line : status.readAll().split('\n'))
                if (line.startsWith("VmRSS:"))
                    residentKiB = line.mid(6).trimmed().split(' ').value(0).toLongLong();
        }
        QFile out(m_file);
        if (out.open(QIODevice::WriteOnly | QIODevice::Truncate))
            out.write(QByteArray::number(m_paintedUs) + ' ' + QByteArray::number(residentKiB) + '\n');
        m_window.close();
    }

    QWidget &m_window;
    QString m_file;
    qint64 m_paintedUs = -1;
};

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral(SETTLEMENT_APP_TITLE));
    window.setFixedSize(567, 356);
    auto *label = new QLabel(QStringLiteral("日志信息"), &window);
    label->move(7, 6);
    auto *pane = new QPlainTextEdit(&window);
    pane->setGeometry(4, 24, 428, 325);
    pane->setReadOnly(true);
    pane->setLineWrapMode(QPlainTextEdit::NoWrap);
    pane->appendPlainText(QStringLiteral("------------------------- 2010-06-15 09:07:03 -------------------------"));
    for (const settlement::Button &row : settlement::buttons()) {
        auto *button = new QPushButton(row.caption, &window);
        button->setGeometry(row.left / 15, row.top / 15, row.width / 15, row.height / 15);
    }
    // Without a report file it stays open until it is closed or ended.
    std::unique_ptr<Report> report;
    if (const QString file = qEnvironmentVariable("SETTLEMENT_STARTUP_REPORT"); !file.isEmpty())
        report = std::make_unique<Report>(window, file);
    window.show();
    return app.exec();
}
