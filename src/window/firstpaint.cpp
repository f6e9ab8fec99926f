/*
 * Puts off a piece of work until a window has painted. A filter object owned by the window watches
 * its events: a paint queues run() for a later turn of the event loop, and a timer started at
 * showing calls it if no paint comes. Whichever is first does the work and retires the object.
 */
#include "window/firstpaint.h"

#include <QEvent>
#include <QTimer>
#include <QWidget>

namespace settlement {

namespace {

class FirstPaint : public QObject
{
public:
    FirstPaint(QWidget &window, std::function<void()> work, std::chrono::milliseconds latest)
        : QObject(&window)
        , m_window(window)
        , m_work(std::move(work))
    {
        m_latest.setSingleShot(true);
        m_latest.setInterval(latest);
        connect(&m_latest, &QTimer::timeout, this, [this] { run(); });
        // A window already on show need not send another Show event, so its time starts here.
        if (window.isVisible())
            m_latest.start();
        window.installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == &m_window) {
            if (event->type() == QEvent::Show && !m_latest.isActive())
                m_latest.start();
            // Once this paint, and what it sends to the screen, is done.
            else if (event->type() == QEvent::Paint)
                QTimer::singleShot(0, this, [this] { run(); });
        }
        return false;
    }

private:
    void run()
    {
        // Several paints can each queue a run(); the emptied m_work turns the later ones away.
        if (!m_work)
            return;
        m_window.removeEventFilter(this);
        m_latest.stop();
        // Held in a local, so the function outlives this object should the work destroy the
        // window.
        const std::function<void()> work = std::move(m_work);
        m_work = nullptr;
        deleteLater();
        work();
    }

    QWidget &m_window;
    std::function<void()> m_work;
    QTimer m_latest;
};

} // namespace

void afterFirstPaint(QWidget &window, std::function<void()> work, std::chrono::milliseconds latest)
{
    new FirstPaint(window, std::move(work), latest);
}

} // namespace settlement
