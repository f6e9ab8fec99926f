/*
 * Puts the state of a slow call into one line of text beside a close button, shown and hidden by
 * the reports it is given. Two flags, at most one of them set, remember whether the line tells of
 * an ended call or of a slow start. returned() reads them to decide whether the line may go, so a
 * method that changes the text sets them as well.
 */
#include "window/callnotice.h"

#include "base/duration.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>

namespace settlement {

namespace {

QString took(std::chrono::steady_clock::duration waited)
{
    return durationText(std::chrono::duration_cast<std::chrono::microseconds>(waited));
}

} // namespace

CallNotice::CallNotice(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("callNotice"));
    setAccessibleName(QStringLiteral("调用提示"));
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::ToolTipBase);
    setForegroundRole(QPalette::ToolTipText);
    setFont(parent->font());

    m_text = new QLabel(this);
    m_text->setObjectName(QStringLiteral("callNoticeText"));
    m_text->setForegroundRole(QPalette::ToolTipText);
    m_close = new QToolButton(this);
    m_close->setObjectName(QStringLiteral("callNoticeClose"));
    m_close->setText(QStringLiteral("×"));
    m_close->setToolTip(QStringLiteral("关闭提示"));
    m_close->setAccessibleName(QStringLiteral("关闭提示"));
    m_close->setAutoRaise(true);
    m_close->setFocusPolicy(Qt::NoFocus);
    connect(m_close, &QToolButton::clicked, this, [this] { dismiss(); });

    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(4, 2, 3, 2);
    row->setSpacing(3);
    row->addWidget(m_text, 1);
    row->addWidget(m_close);
    hide();
}

void CallNotice::waiting(const QString &operation, std::chrono::steady_clock::duration waited,
                         std::chrono::milliseconds abandonAfter, const QString &shows)
{
    // Too early to show: text and flags stay as they are, so an earlier notice remains until the
    // new call has waited 500 ms.
    if (waited < shownAfter)
        return;
    m_showsAbandon = false;
    m_preparing = false;
    m_close->hide();
    const QString how = waited >= abandonAfter
                            ? QStringLiteral("按 Esc 中止")
                            : QStringLiteral("等满 %1 后可按 Esc 中止").arg(took(abandonAfter));
    // What the component shows comes last: the pane may cut it short, and the
    // tooltip has it whole.
    const QString what = shows.isEmpty() ? QString() : QStringLiteral("；") + shows;
    // All four values go into one arg() call, so a %1 inside an operation's name is not taken for
    // a place to fill.
    m_text->setText(QStringLiteral("正在调用 %1，已等待 %2；%3%4").arg(operation, took(waited), how, what));
    m_text->setToolTip(m_text->text());
    show();
}

void CallNotice::returned()
{
    if (!m_showsAbandon && !m_preparing)
        hide();
}

void CallNotice::runEnded()
{
    // Cleared first, since returned() would otherwise keep the preparing text on show.
    m_preparing = false;
    returned();
}

void CallNotice::abandoned(const QString &operation, std::chrono::steady_clock::duration waited, const QString &shows)
{
    m_showsAbandon = true;
    m_preparing = false;
    const QString what = shows.isEmpty() ? QString() : QStringLiteral("；当时") + shows;
    m_text->setText(QStringLiteral("已中止调用 %1（等了 %2），组件的进程已结束%3").arg(operation, took(waited), what));
    m_text->setToolTip(m_text->text());
    m_close->show();
    show();
}

void CallNotice::preparing(const QString &text)
{
    m_showsAbandon = false;
    m_preparing = true;
    m_close->hide();
    m_text->setText(text);
    m_text->setToolTip(text);
    show();
}

void CallNotice::dismiss()
{
    m_showsAbandon = false;
    m_preparing = false;
    hide();
}

QString CallNotice::text() const
{
    // isVisible() is also false while a parent is hidden, so the result is then empty although the
    // notice itself was not hidden.
    return isVisible() ? m_text->text() : QString();
}

} // namespace settlement
