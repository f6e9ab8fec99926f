// The journal's writes, each in a transaction of its own. Internal to the
// journal.
#pragma once

#include "journal/componentidentity.h"
#include "journal/sqlite.h"

#include <QList>
#include <QStringList>

#include <functional>
#include <optional>

namespace settlement {

struct CallResult;
struct FieldLine;

namespace JournalInternal {

struct SessionStart
{
    qint64 startedUs;
    QString consoleVersion, hostName, userName;
    qint64 processId;
    ComponentIdentity component;
};

class Writer
{
public:
    explicit Writer(Connection &connection);

    // The session's row and lock are made in one transaction: no pruning
    // console can see the one without the other. lock takes the session's
    // lock and says whether it got it.
    qint64 beginSession(const SessionStart &start, const std::function<bool(qint64)> &lock);
    void endSession(qint64 sessionId, qint64 endedUs);
    void banner(qint64 sessionId, const QString &text);
    // After the session's first afterRun runs.
    void clear(qint64 sessionId, int afterRun);
    void note(qint64 sessionId, int afterRun, const QString &text);
    qint64 runStarted(qint64 sessionId, int number, const QString &button, const QString &title,
                      const ComponentIdentity &component, const QString &separator, qint64 startedUs,
                      std::optional<int> dataRow = std::nullopt);
    qint64 callStarted(qint64 sessionId, qint64 runId, int number, int operation, const QStringList &arguments,
                       qint64 startedUs);
    void callFinished(qint64 runId, qint64 callId, qint64 durationUs, const CallResult &result);
    void runFinished(qint64 sessionId, qint64 runId, qint64 endedUs, const QString &outcome, const QString &errorKind,
                     const QString &errorDescription);

    // Removes sessions that started before the cutoff, then the oldest while
    // the recorded texts exceed maxBytes (0: no bound), never one that
    // isOpen says a console still writes. Returns how many.
    int prune(std::optional<qint64> startedBeforeUs, qint64 maxBytes, const std::function<bool(qint64)> &isOpen);

private:
    qint64 componentId(const ComponentIdentity &component);
    void deleteSession(qint64 sessionId);

    // Added to the session's size with the run's end (or the session's).
    void flushBytes(qint64 sessionId);

    Connection &m_connection;
    qint64 m_pendingBytes = 0;
    std::optional<ComponentIdentity> m_lastComponent;
    qint64 m_lastComponentId = 0;
    Statement m_insertComponent, m_findComponent, m_insertSession, m_endSession, m_insertLog, m_insertRun,
        m_insertCall, m_finishCall, m_addBytes, m_finishRun;
};

} // namespace JournalInternal

} // namespace settlement
