// Closes the modal boxes that a scenario opens: before the click, arm it; when
// a box becomes the active modal widget it records what the box shows (and
// whatever else the test wants to know at that moment) and presses OK.
#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTimer>

#include <functional>

namespace settlement {

struct SeenBox
{
    QString title;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QStringList buttons;
    Qt::WindowModality modality = Qt::NonModal;
    Qt::TextFormat textFormat = Qt::AutoText;
    bool buttonIcons = false; // whether any button carries an icon
    QSize size; // of the box's client area, as laid out when it showed
    int snapshot = 0; // what the test's snapshot gave while the box was open
};

class MessageBoxWatcher : public QObject
{
public:
    explicit MessageBoxWatcher(std::function<int()> snapshot = {})
        : m_snapshot(std::move(snapshot))
    {
        m_timer.setInterval(5);
        connect(&m_timer, &QTimer::timeout, this, [this] { poll(); });
        m_timer.start();
    }

    const QList<SeenBox> &boxes() const { return m_boxes; }

private:
    void poll()
    {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box || !box->isVisible())
            return;
        SeenBox seen;
        seen.title = box->windowTitle();
        seen.text = box->text();
        seen.icon = box->icon();
        for (QAbstractButton *button : box->buttons()) {
            seen.buttons.append(button->text());
            seen.buttonIcons = seen.buttonIcons || !button->icon().isNull();
        }
        seen.modality = box->windowModality();
        seen.textFormat = box->textFormat();
        seen.size = box->size();
        if (m_snapshot)
            seen.snapshot = m_snapshot();
        m_boxes.append(seen);
        if (QAbstractButton *ok = box->button(QMessageBox::Ok))
            ok->click();
        else
            box->reject();
    }

    std::function<int()> m_snapshot;
    QTimer m_timer;
    QList<SeenBox> m_boxes;
};

} // namespace settlement
