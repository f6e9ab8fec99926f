// The notice of a call that waits: a strip along the log pane's bottom edge
// (a footer of the pane: no control moves and no line of the log lies under
// it) that says which operation waits, for how long, and that Esc ends it
// once it has waited long enough; and, after Esc has ended a call, which one
// was ended, until the next run starts or the notice is closed. The log text
// is never touched.
#pragma once

#include <QWidget>

#include <chrono>

class QLabel;
class QToolButton;

namespace settlement {

class CallNotice : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CallNotice)

public:
    // A call waits this long before the notice shows: shorter ones come and
    // go unseen.
    static constexpr std::chrono::milliseconds shownAfter{500};

    // Hidden until told; the caller makes it a footer of the log pane.
    explicit CallNotice(QWidget *parent);

    // The call of operation (its name) has waited so long, while its
    // component shows what shows says (its windows; empty: nothing known); it
    // can be ended once it has waited abandonAfter.
    void waiting(const QString &operation, std::chrono::steady_clock::duration waited,
                 std::chrono::milliseconds abandonAfter, const QString &shows = {});
    // The call that waited has returned, or none waits.
    void returned();
    // The run has ended: only what was abandoned stays said.
    void runEnded();
    // The call was ended by the user after waiting so long, while its
    // component showed what shows says.
    void abandoned(const QString &operation, std::chrono::steady_clock::duration waited, const QString &shows = {});
    // What the component's start says while it takes long ("Wine 正在准备
    // 前缀…"), until a call's notice takes its place or the run ends.
    void preparing(const QString &text);
    // Gone, whatever it said (the next run starts).
    void dismiss();

    QString text() const;

private:
    QLabel *m_text = nullptr;
    QToolButton *m_close = nullptr;
    bool m_showsAbandon = false;
    bool m_preparing = false;
};

} // namespace settlement
