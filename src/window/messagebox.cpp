#include "window/messagebox.h"

#include "window/appicon.h"

#include <QClipboard>
#include <QFont>
#include <QFontMetrics>
#include <QGridLayout>
#include <QGuiApplication>
#include <QIcon>
#include <QMessageBox>
#include <QPushButton>
#include <QSpacerItem>
#include <QStyle>
#include <QKeyEvent>

#include <algorithm>
#include <cstdio>
#include <thread>

namespace settlement {

namespace {

// Far below what takes a box a noticeable time to lay out, far above any
// description a component means to be read in a box.
constexpr qsizetype MaxShownCharacters = 4000;
constexpr qsizetype MaxShownLines = 40;

// A box whose Ctrl+C copies a whole text, not only what it shows.
class CopyingMessageBox : public QMessageBox
{
public:
    CopyingMessageBox(const QString &title, const QString &shown, QWidget *parent, QString whole)
        : QMessageBox(QMessageBox::NoIcon, title, shown, QMessageBox::Ok, parent)
        , m_whole(std::move(whole))
    {
    }

protected:
    void keyPressEvent(QKeyEvent *event) override
    {
        if (!m_whole.isNull() && event->matches(QKeySequence::Copy)) {
            QGuiApplication::clipboard()->setText(m_whole);
            event->accept();
            return;
        }
        QMessageBox::keyPressEvent(event);
    }

private:
    QString m_whole;
};

} // namespace

int titleWidth(const QWidget &box, const QString &title)
{
    // The window manager draws the title in a font of its own, as a rule
    // bigger and bolder than the window's (jwm's is half as big again and
    // bold), beside the window's icon and its buttons, each a square of the
    // title bar's height.
    QFont titleFont = box.font();
    titleFont.setBold(true);
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.5);
    const QFontMetrics metrics(box.font());
    const int bar = std::max(box.style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, &box), metrics.height() + 6);
    return QFontMetrics(titleFont).horizontalAdvance(title) + 4 * bar;
}

QString shownInMessageBox(const QString &text)
{
    qsizetype cut = text.size();
    qsizetype lines = 1;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text.at(i) == QLatin1Char('\n') && ++lines > MaxShownLines) {
            cut = i;
            break;
        }
    }
    if (cut <= MaxShownCharacters && cut == text.size())
        return text;
    cut = std::min(cut, MaxShownCharacters);
    // Never between the halves of a surrogate pair.
    if (cut > 0 && text.at(cut - 1).isHighSurrogate())
        --cut;
    const qsizetype allLines = text.count(QLatin1Char('\n')) + 1;
    return text.left(cut)
        + QStringLiteral("\n……\n（说明共 %1 个字符、%2 行，这里只显示前 %3 个字符；全文已写到标准错误输出，按 Ctrl+C 可复制全文）")
              .arg(text.size())
              .arg(allLines)
              .arg(cut);
}

void showMessageBox(QWidget *parent, const QString &title, const QString &text)
{
    const QString shown = shownInMessageBox(text);
    const bool shortened = shown.size() != text.size();
    CopyingMessageBox box(title, shown, parent, shortened ? text : QString());
    box.setObjectName(QStringLiteral("messageBox"));
    // A box is at least as wide as its title needs: a short text ("操作成功")
    // would make it so narrow that the window manager cuts the title short.
    if (auto *grid = qobject_cast<QGridLayout *>(box.layout())) {
        grid->addItem(new QSpacerItem(titleWidth(box, title), 0, QSizePolicy::Minimum, QSizePolicy::Minimum),
                      grid->rowCount(), 0, 1, grid->columnCount());
    }
    box.setTextFormat(Qt::PlainText);
    box.setWindowModality(Qt::ApplicationModal);
    // The console's icon, converted once, in the sizes a box's frame shows.
    box.setWindowIcon(consoleBoxIcon());
    // Some styles put a check mark on OK; the box is to show its text alone.
    box.button(QMessageBox::Ok)->setIcon(QIcon());
    // Tens of megabytes take a while to encode and write: that happens beside
    // the box, not before it shows.
    std::thread writer;
    if (shortened) {
        writer = std::thread([title, text] {
            const QByteArray whole = QStringLiteral("settlement-console: %1（全文，共 %2 个字符）：\n")
                                         .arg(title)
                                         .arg(text.size())
                                         .toLocal8Bit()
                + text.toLocal8Bit() + '\n';
            std::fwrite(whole.constData(), 1, static_cast<std::size_t>(whole.size()), stderr);
            std::fflush(stderr);
        });
    }
    box.exec();
    if (writer.joinable())
        writer.join();
}

} // namespace settlement
