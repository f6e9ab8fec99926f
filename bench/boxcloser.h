// A box shown is noted and closed as soon as the event loop runs: for the
// cases that press a button and time it to its box.
#pragma once

#include <QApplication>
#include <QEvent>
#include <QMessageBox>

#include <chrono>

namespace settlement {

// Notes when a box is shown and closes it as soon as the event loop runs.
class BoxCloser : public QObject
{
public:
    BoxCloser() { qApp->installEventFilter(this); }
    ~BoxCloser() override { qApp->removeEventFilter(this); }

    std::chrono::steady_clock::time_point shownAt;
    int shown = 0;
    // Paint events of any widget from the press to the box.
    int paints = 0;
    bool counting = false;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && counting)
            ++paints;
        if (event->type() == QEvent::Show) {
            if (auto *box = qobject_cast<QMessageBox *>(watched)) {
                shownAt = std::chrono::steady_clock::now();
                ++shown;
                counting = false;
                QMetaObject::invokeMethod(box, &QDialog::accept, Qt::QueuedConnection);
            }
        }
        return false;
    }
};

} // namespace settlement
