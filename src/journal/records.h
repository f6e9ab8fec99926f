// What the journal holds, as read back: sessions, their runs and each run's
// calls, and the entries that make up a session's log.
#pragma once

#include "calls/callwrappers.h"
#include "journal/componentidentity.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace settlement {

struct RecordedCall
{
    // Counted from 0 within the run.
    int number = 0;
    int operation = 0;
    QStringList arguments;
    // Wall-clock start, microseconds since the epoch.
    qint64 startedUs = 0;
    // Monotonic; none while the call has not returned.
    std::optional<qint64> durationUs;
    bool succeeded = false;
    QString output;
    // The component's description of a failed call.
    QString description;
    // What the call block read from the output, read again from it when
    // the call is read back: the call state (none when it was not read), its
    // message lines and the key fields.
    std::optional<bool> state;
    QStringList messages;
    QList<FieldLine> fields;

    bool finished() const { return durationUs.has_value(); }
};

struct RecordedRun
{
    qint64 id = 0;
    qint64 sessionId = 0;
    // Counted from 1 within the session.
    int number = 0;
    QString button;
    QString title;
    ComponentIdentity component;
    // The separator line the log shows above the run.
    QString separator;
    qint64 startedUs = 0;
    std::optional<qint64> endedUs;
    // "success", "error", or empty while the run has not ended.
    QString outcome;
    QString errorKind;
    QString errorDescription;
    // The data file's row the run was given, from 1; none for other runs.
    std::optional<int> dataRow;
    std::vector<RecordedCall> calls;
};

struct RecordedSession
{
    qint64 id = 0;
    qint64 startedUs = 0;
    std::optional<qint64> endedUs;
    QString consoleVersion;
    QString hostName;
    QString userName;
    qint64 processId = 0;
    ComponentIdentity component;
    int runs = 0;
};

// What a session's log holds besides its runs: the banner and the clear-logs;
// and what the journal holds beside the log: notes that no run can carry (a
// host that ended badly while releasing its instance), which the pane never
// showed.
struct LogEntry
{
    enum class Kind { Banner = 1, Clear = 3, Note = 4 };
    Kind kind = Kind::Banner;
    // The banner's text as shown, or the note's; empty for a clear-log.
    QString text;
    // Written after this many of the session's runs.
    int afterRun = 0;
};

// "12" or "12:3": a session, or a run of it by its number.
struct RunReference
{
    qint64 session = 0;
    std::optional<int> run;

    // None when the text is not of that form.
    static std::optional<RunReference> parse(const QString &text);
    QString toString() const;
};

} // namespace settlement
