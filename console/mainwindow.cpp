#include "console/mainwindow.h"

#include "console/logpane.h"
#include "console/scenarios.h"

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

struct ButtonLayout
{
    const char *name;
    const char16_t *caption;
    int left, top, width, height;
};

// Top to bottom, which is also the focus order after the log pane.
constexpr ButtonLayout buttonLayouts[] = {
    {"cmdClearLog", u"清除日志信息", 6645, 480, 1755, 375},
    {"cmdOpenCloseDevice", u"初始化/关闭设备", 6645, 930, 1755, 375},
    {"cmdGetCardInfo", u"获取卡片信息", 6645, 1380, 1755, 375},
    {"cmdGetPersonInfo", u"获取个人信息", 6645, 1845, 1755, 375},
    {"cmdDivide", u"费用分解", 6645, 2295, 1755, 375},
    {"cmdTrade", u"门诊交易确认", 6645, 2745, 1755, 375},
    {"cmdRePrintInvoice", u"收据重打", 6645, 3195, 1755, 375},
    {"cmdRefundmentDivide", u"退费分解", 6645, 3645, 1755, 375},
    {"cmdCommitTradeState", u"交易查询/回退", 6645, 4110, 1755, 375},
    {"cmdMedicareQuery", u"医保查询", 6645, 4560, 1755, 375},
};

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

    QWidget *previous = m_log;
    for (const ButtonLayout &layout : buttonLayouts) {
        auto *button = new QPushButton(QString::fromUtf16(layout.caption), this);
        button->setObjectName(QString::fromLatin1(layout.name));
        button->setFont(controlFont);
        button->setGeometry(twips(layout.left), twips(layout.top), twips(layout.width), twips(layout.height));
        button->setAutoDefault(false);
        button->setDefault(false);
        button->setAccessibleName(button->text());
        setTabOrder(previous, button);
        previous = button;
    }

    connect(findChild<QPushButton *>(QStringLiteral("cmdClearLog")), &QPushButton::clicked, this,
            [this] { cmdClearLog_Click(); });
    for (const Scenario &scenario : scenarios()) {
        connect(findChild<QPushButton *>(QString::fromLatin1(scenario.button)), &QPushButton::clicked, this,
                [this, &scenario] { runScenario(scenario, *this, m_registry); });
    }

    m_log->setFocus();

    if (QScreen *shownOn = screen())
        move(QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, size(), shownOn->availableGeometry()).topLeft());

    Form_Load();
}

MainWindow::~MainWindow() = default;

void MainWindow::Form_Load()
{
    LogSeparator();
    AppendLog(QStringLiteral("岚澄市医疗保险门诊实时结算HIS接口调用示例"));
    AppendLog(QStringLiteral("本调用示例仅用于演示HIS接口的调用方式，不表示业务流程的处理"));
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
    static const QString dashes(25, u'-');
    return dashes + u' ' + when.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) + u' ' + dashes;
}

QString MainWindow::logText() const
{
    return m_log->logText();
}

void MainWindow::cmdClearLog_Click()
{
    m_log->clearLog();
}
