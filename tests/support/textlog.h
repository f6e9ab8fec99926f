// For runs of scenarios without a window: a ConsoleLog that keeps the log text
// as the window's pane would hold it (every line ended by CR LF, each
// separator at the time the clock gives), and a presenter that shows nothing.
#pragma once

#include "scenarios/consolelog.h"
#include "scenarios/scenariorun.h"

#include <QDateTime>
#include <QString>

#include <functional>

namespace settlement {

class TextLog : public ConsoleLog
{
public:
    using Clock = std::function<QDateTime()>;

    explicit TextLog(Clock clock)
        : m_clock(std::move(clock))
    {
    }
    void AppendLog(const QString &line) override { m_text += line + QStringLiteral("\r\n"); }
    void LogSeparator() override { AppendLog(separatorLine(m_clock())); }
    const QString &text() const { return m_text; }

private:
    Clock m_clock;
    QString m_text;
};

// The test reads how a run ended from what runScenario returns.
class NoBoxes : public RunPresenter
{
public:
    void presentSuccess() override {}
    void presentError(const Error &) override {}
};

} // namespace settlement
