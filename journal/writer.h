// The journal's writes, each in a transaction of its own. Internal to the
// journal.
#pragma once

#include "journal/componentidentity.h"
#include "journal/sqlite.h"

#include <QList>
#include <QStringList>

#include <optional>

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

    qint64 beginSession(const SessionStart &start);
    void endSession(qint64 sessionId, qint64 endedUs);
    void banner(qint64 sessionId, const QString &text);
    void clear(qint64 sessionId);
    qint64 runStarted(qint64 sessionId, int number, const QString &button, const QString &title,
                      const ComponentIdentity &component, const QString &separator, qint64 startedUs);
    qint64 callStarted(qint64 sessionId, qint64 runId, int number, int operation, const QStringList &arguments,
                       qint64 startedUs);
    void callFinished(qint64 sessionId, qint64 callId, qint64 durationUs, const CallResult &result);
    // Kept until the next write, which carries it in its transaction.
    void stepFinished(qint64 callId, std::optional<bool> state, const QStringList &messages,
                      const QList<FieldLine> &fields);
    void runFinished(qint64 runId, qint64 endedUs, const QString &outcome, const QString &errorKind,
                     const QString &errorDescription);

    // Removes sessions that started before the cutoff, then the oldest while
    // the recorded texts exceed maxBytes (0: no bound). Returns how many.
    int prune(std::optional<qint64> startedBeforeUs, qint64 maxBytes);

private:
    qint64 componentId(const ComponentIdentity &component);
    void flushStep();
    void deleteSession(qint64 sessionId);

    struct PendingStep
    {
        qint64 callId;
        std::optional<bool> state;
        QString messages, fields;
    };

    Connection &m_connection;
    std::optional<PendingStep> m_pendingStep;
    Statement m_insertComponent, m_findComponent, m_insertSession, m_endSession, m_insertLog, m_insertRun,
        m_insertCall, m_insertArgument, m_finishCall, m_addBytes, m_stepCall, m_finishRun;
};

} // namespace JournalInternal
