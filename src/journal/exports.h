// What the journal gives to people and other programs: the list of sessions,
// one session's runs, and a session or a run exported as the exact log text,
// as JSON lines with every recorded field, or as one self-contained HTML
// report. Everything is written as UTF-8.
#pragma once

#include "journal/records.h"

#include <QByteArray>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

namespace settlement {

class JournalReader;
struct StoredCall;

enum class ExportFormat { Log, JsonLines, Html };
// "log", "jsonl", "html"; none for any other text.
std::optional<ExportFormat> exportFormatFromName(const QString &name);

// One line per session, its id first: id, start, end, runs, host, user, component.
QByteArray sessionList(JournalReader &reader);
// The session's header, then one line per run: number, start, duration,
// button, title, outcome. Raises Error (Usage) for an unknown session.
QByteArray sessionSummary(JournalReader &reader, qint64 sessionId);

// The session (everything its log showed, what was cleared included) or
// the one run; the latest session when none is given. Raises Error (Usage)
// when there is no such session or run, or no session at all.
QByteArray exportJournal(JournalReader &reader, std::optional<RunReference> what, ExportFormat format);

// Where an export goes as it is made, a piece at a time.
using ExportWriter = std::function<void(const char *bytes, qsizetype size)>;
// The same, handed to write as it is made: the HTML report a fixed buffer at
// a time, with one run in memory at once whatever the session's size. The
// report's pieces are written on a thread of the export's own while the next
// are made, one call at a time, all of them done when this returns.
void exportJournal(JournalReader &reader, std::optional<RunReference> what, ExportFormat format,
                   const ExportWriter &write);

// For tests: one run's section of the HTML report written straight from its
// calls as stored (empty when it is left to the full reading), and the same
// written from the run read back in full, as the report falls back to.
namespace ExportTesting {
QByteArray storedRunHtml(const RecordedRun &run, const std::vector<StoredCall> &calls);
QByteArray readRunHtml(const RecordedRun &run, const std::vector<StoredCall> &calls);
} // namespace ExportTesting

} // namespace settlement
