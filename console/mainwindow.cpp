/*
 * Lays out the fixed-size window from twip values and the button table, then writes the opening
 * lines into the log. A click on a row with a scenario goes through runButton to runScenario,
 * which gets this window both as the log to write to and as the presenter of the outcome; a row
 * without one clears the log. Separators and banner lines reach the pane through AppendLog as
 * well, so log text has one way in.
 */
#include "console/mainwindow.h"

#include "console/logpane.h"
#include "console/messagebox.h"
#include "scenarios/buttons.h"

#include <QFont>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QStyle>

namespace {

// Sizes and positions are kept in twips as designed; 15 twips make one logical
// pixel and Qt's high-DPI scaling does the rest.
constexpr int twips(int value) { return value / 15; }

QFont namedFont(const char *family, qreal points)
{
    QFont font(QString::fromLatin1(family));
    font.setPointSizeF(points);
    font.setWeight(QFont::Normal);
    return font;
}

} // namespace

MainWindow::MainWindow(const ComponentRegistry &registry, Clock clock, QWidget *parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
    , m_registry(registry)
    , m_clock(std::move(clock))
{
    setObjectName(QStringLiteral("frmMain"));
    setWindowTitle(QStringLiteral("门诊实时结算HIS调用接口示例"));
    setFont(namedFont("Arial", 9));
    // Whole pixels after integer division: 8505 by 5340 twips give 567 by 356.
    setFixedSize(twips(8505), twips(5340));

    const QFont controlFont = namedFont("Tahoma", 8.25);

    m_label = new QLabel(QStringLiteral("日志信息"), this);
    m_label->setObjectName(QStringLiteral("Label1"));
    m_label->setFont(controlFont);
    m_label->move(twips(105), twips(90));
    m_label->adjustSize();

    m_log = new LogPane(this);
    m_log->setObjectName(QStringLiteral("txtLog"));
    m_log->setGeometry(twips(60), twips(360), twips(6420), twips(4875));
    m_log->setAccessibleName(m_label->text());
    m_label->setBuddy(m_log);

    // Each button is chained after the one before it, so Tab goes from the log through the buttons
    // in table order.
    QWidget *previous = m_log;
    for (const Button &row : buttons()) {
        auto *button = new QPushButton(row.caption, this);
        button->setObjectName(QString::fromLatin1(row.name));
        button->setFont(controlFont);
        button->setGeometry(twips(row.left), twips(row.top), twips(row.width), twips(row.height));
        button->setAutoDefault(false);
        button->setDefault(false);
        button->setAccessibleName(button->text());
        setTabOrder(previous, button);
        previous = button;
        // The click handler keeps a reference to the scenario, not a copy, so the scenario must
        // live as long as the button.
        if (row.scenario)
            connect(button, &QPushButton::clicked, this, [this, &scenario = *row.scenario] { runButton(scenario); });
        else
            connect(button, &QPushButton::clicked, this, [this] { cmdClearLog_Click(); });
    }

    m_log->setFocus();

    if (QScreen *shownOn = screen())
        move(QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, size(), shownOn->availableGeometry()).topLeft());

    // Writes to the pane, so it has to come after m_log is created.
    Form_Load();
}

MainWindow::~MainWindow() = default;

void MainWindow::Form_Load()
{
    LogSeparator();
    for (const QString &line : bannerLines())
        AppendLog(line);
}

void MainWindow::AppendLog(const QString &text)
{
    m_log->appendLine(text);
}

void MainWindow::LogSeparator()
{
    AppendLog(separatorLine(m_clock()));
}

QString MainWindow::separatorLine(const QDateTime &when)
{
    // The leading :: picks the free function; without it this member would call itself without
    // end.
    return ::separatorLine(when);
}

QString MainWindow::logText() const
{
    return m_log->logText();
}

void MainWindow::cmdClearLog_Click()
{
    m_log->clearLog();
    // Calling an empty std::function throws, so an unset hook is skipped.
    if (m_clearLogHook)
        m_clearLogHook();
}

void MainWindow::runButton(const Scenario &scenario)
{
    runScenario(scenario, *this, m_registry, *this, m_observer);
}

void MainWindow::presentSuccess()
{
    showMessageBox(this, QStringLiteral(SETTLEMENT_APP_TITLE), QStringLiteral("操作成功"));
}

void MainWindow::presentError(const Error &error)
{
    showMessageBox(this, QStringLiteral("发生错误"), error.description());
}
