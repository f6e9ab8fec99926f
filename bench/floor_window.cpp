// The floor of the console's start-up: a bare Qt window with the same
// widgets (the label, the log pane with the banner's first line, the ten
// buttons), the same size, and the same report as the console gives with
// SETTLEMENT_STARTUP_REPORT=FILE (window/startupreport): "PAINTED_US IDLE_KIB" once its first paint
// is done and after two idle seconds; then it exits. Without it, it stays
// open as a window does.
#include "scenarios/buttons.h"
#include "startupreport/startupreport.h"

#include <QApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>

#include <memory>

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
    std::unique_ptr<settlement::StartupReport> report;
    if (const QString file = qEnvironmentVariable("SETTLEMENT_STARTUP_REPORT"); !file.isEmpty())
        report = std::make_unique<settlement::StartupReport>(window, file);
    window.show();
    return app.exec();
}
