/*
 * Keeps a console's runs in a SQLite journal, and lets the console go on without it when the
 * journal cannot be used. Opening checks the file, brings its schema forward, prunes old sessions
 * and then hands the connection, writer and locks to the Journal object. A session must be begun
 * before anything is recorded; after that the run hooks, notes, clears and banner pass through one
 * write function, which turns a database failure into a single reported problem and ends
 * recording. One lock guards the shared state and is taken again by nested calls, so it has to be
 * recursive. A background thread with its own connection copies the write-ahead log back once runs
 * pause.
 */
#include "journal/journal.h"

#include "base/inputfile.h"

#include "journal/locks.h"
#include "journal/schema.h"
#include "journal/textcodec.h"
#include "journal/sqlite.h"
#include "journal/writer.h"
#include "scenarios/consolelog.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QVariant>
#include <QStandardPaths>
#include <QSysInfo>

#include <chrono>
#include <cstdio>

#include <pwd.h>
#include <unistd.h>

namespace settlement {

using namespace JournalInternal;

namespace {

// The write-ahead log is copied back once it holds this many pages (about a
// hundred runs), when the journal has been idle for a moment after a run, so
// that the copy does not compete with a run for the disk. Each copy also
// costs the next write a sync as it starts the log afresh, so not every run
// asks for one.
constexpr int CheckpointFrames = 1000;
constexpr std::chrono::milliseconds CheckpointIdle{250};
// The log's bound, in pages: 16 MiB of 4 KiB pages. Runs back to back never
// leave the journal idle; the run whose end finds the log this big copies
// it on its own connection.
constexpr int LogBoundFrames = 4096;
// The same bound in bytes, 4096 × 4096 = 16777216, because journal_size_limit counts bytes while
// the log is watched in frames.
constexpr qint64 LogSizeLimit = qint64(LogBoundFrames) * 4096;
// How long a console waits for another that is making, checking or pruning
// the journal.
constexpr int SetupWaitMs = 10000;

// Wall-clock microseconds since the epoch, so stored times can step when the system clock is set;
// the checkpoint delay uses the steady clock for that reason.
qint64 nowUs()
{
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

QString userName()
{
    // getpwuid gives null when the user id has no account entry, as can happen in a container; the
    // environment is the fallback then.
    if (const passwd *entry = getpwuid(getuid()))
        return QString::fromLocal8Bit(entry->pw_name);
    return qEnvironmentVariable("USER");
}

// The settings file is small: anything bigger is not one.
constexpr qint64 SettingsFileMaxSize = 1024 * 1024;

// The keys of one [group] of an INI file as QSettings writes and reads it:
// ";" starts a comment, a line that starts with "#" is one, keys and values
// are trimmed and a value may be quoted.
QHash<QString, QString> iniGroup(const QByteArray &bytes, const QString &group)
{
    QHash<QString, QString> values;
    bool inGroup = false;
    for (const QByteArray &raw : bytes.split('\n')) {
        const QString line = QString::fromUtf8(raw).trimmed();
        if (line.isEmpty() || line.startsWith(u';') || line.startsWith(u'#'))
            continue;
        if (line.startsWith(u'[')) {
            // A header for another group, or one without its closing bracket, ends the wanted
            // group. Spaces inside the brackets are ignored, so "[ journal ]" matches "journal".
            inGroup = line.endsWith(u']') && line.mid(1, line.size() - 2).trimmed() == group;
            continue;
        }
        const qsizetype equals = line.indexOf(u'=');
        // Zero is refused along with -1, so a line with an empty key is skipped.
        if (!inGroup || equals <= 0)
            continue;
        QString value;
        bool quoted = false;
        // Quotes are dropped and merely decide whether ";" ends the value: "a;b" in quotes
        // followed by ; note yields a;b. Backslashes are kept as ordinary characters.
        for (const QChar c : QStringView(line).mid(equals + 1)) {
            if (c == u'"')
                quoted = !quoted;
            else if (c == u';' && !quoted)
                break;
            else
                value += c;
        }
        // A key given twice keeps its last value. Trimming comes after unquoting, so spaces at the
        // ends of a quoted value are lost as well.
        values.insert(line.left(equals).trimmed(), value.trimmed());
    }
    return values;
}

} // namespace

JournalSettings JournalSettings::load()
{
    JournalSettings settings;
    const QString file = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
                         + QStringLiteral("/settlement-console/settlement-console.conf");
    QByteArray bytes;
    QString problem;
    // A settings file that cannot be read, or is over the size limit, leaves the built-in defaults
    // in force without a message.
    if (!readInputFile(file, SettingsFileMaxSize, bytes, problem))
        return settings;
    const QHash<QString, QString> stored = iniGroup(bytes, QStringLiteral("journal"));
    // QVariant reads an empty text, "0" and "false" in any case as false and other text as true,
    // so "no" still enables the journal.
    if (const auto enabled = stored.find(QStringLiteral("enabled")); enabled != stored.end())
        settings.enabled = QVariant(*enabled).toBool();
    bool ok = false;
    // A missing key gives an empty text, which fails to convert, so absent and malformed numbers
    // alike keep the default.
    if (const int days = stored.value(QStringLiteral("maxAgeDays")).toInt(&ok); ok)
        settings.maxAgeDays = days;
    // Mebibytes to bytes: 64 becomes 64 × 1048576 = 67108864.
    if (const qint64 mib = stored.value(QStringLiteral("maxSizeMiB")).toLongLong(&ok); ok)
        settings.maxBytes = mib << 20;
    return settings;
}

// Turns the run hooks into journal writes.
class Journal::Observer : public RunObserver
{
public:
    explicit Observer(Journal &journal)
        : m_journal(journal)
    {
    }

    void runStarted(const Scenario &scenario) override
    {
        const std::lock_guard guard(m_journal.m_lock);
        // Uses the time the console's clock last gave, so the recorded separator line matches the
        // one shown. It is cleared once used, so that a later run cannot pick up an old time.
        const QDateTime when = m_journal.m_separator ? *m_journal.m_separator : QDateTime::currentDateTime();
        m_journal.m_separator.reset();
        m_callIds.clear();
        // Stays 0 if the write below is dropped or fails, which makes the later hooks of this run
        // skip their work.
        m_runId = 0;
        // Counted even when nothing is being recorded, so that run numbers follow the console's
        // own count.
        const int number = ++m_runs;
        const ComponentIdentity component =
            m_journal.m_componentAtRun ? m_journal.m_componentAtRun() : ComponentIdentity{};
        m_journal.write([&](Writer &writer) {
            m_runId = writer.runStarted(m_journal.sessionId(), number, scenario.name, scenario.title, component,
                                        separatorLine(when), nowUs(), scenario.dataRow);
        });
    }

    void callStarted(int index, int operation, const QStringList &arguments) override
    {
        const std::lock_guard guard(m_journal.m_lock);
        // Slots for calls not yet recorded are filled with 0, which means no stored call: index 3
        // on an empty list makes four slots, and 0 to 2 stay 0.
        m_callIds.resize(std::max<size_t>(m_callIds.size(), size_t(index) + 1));
        if (!m_runId)
            return;
        m_journal.write([&](Writer &writer) {
            m_callIds[index] =
                writer.callStarted(m_journal.sessionId(), m_runId, index, operation, arguments, nowUs());
        });
    }

    void callFinished(int index, const CallResult &result, std::chrono::microseconds duration) override
    {
        const std::lock_guard guard(m_journal.m_lock);
        // A call whose start was not stored has id 0 and gets no finish either.
        if (const qint64 callId = callAt(index))
            m_journal.write([&](Writer &writer) {
                writer.callFinished(m_runId, callId, duration.count(), result);
            });
    }

    void runFinished(const RunOutcome &outcome) override
    {
        const std::lock_guard guard(m_journal.m_lock);
        if (!m_runId)
            return;
        m_journal.write([&](Writer &writer) {
            if (outcome.error)
                writer.runFinished(m_journal.sessionId(), m_runId, nowUs(), QStringLiteral("error"), errorKindName(outcome.error->kind()),
                                   outcome.error->description());
            else
                writer.runFinished(m_journal.sessionId(), m_runId, nowUs(), QStringLiteral("success"), {}, {});
        });
        m_runId = 0;
        // Asked for after the run's end is written, so the log size it looks at includes this run.
        m_journal.checkpointAfterRun();
    }

    int runs() const { return m_runs; }

private:
    qint64 callAt(int index) const { return index >= 0 && size_t(index) < m_callIds.size() ? m_callIds[index] : 0; }

    Journal &m_journal;
    int m_runs = 0;
    qint64 m_runId = 0;
    std::vector<qint64> m_callIds;
};

QString Journal::defaultPath()
{
    // A relative XDG_DATA_HOME is ignored, so the journal's place does not depend on the working
    // directory.
    QString base = qEnvironmentVariable("XDG_DATA_HOME");
    if (base.isEmpty() || QDir::isRelativePath(base))
        base = QDir::homePath() + QStringLiteral("/.local/share");
    return base + QStringLiteral("/settlement-console/journal.sqlite3");
}

Journal::Journal(QString path, ProblemHandler problems)
    : m_path(std::move(path))
    , m_problems(std::move(problems))
    , m_observer(std::make_unique<Observer>(*this))
{
}

Journal::~Journal()
{
    // The order matters: ending the session still needs the writer, the checkpoint thread uses
    // members of this object and must be joined before they go, and the writer works on the
    // connection and so goes first.
    endSession();
    stopCheckpoints();
    m_writer.reset();
    m_connection.reset();
}

std::unique_ptr<Journal> Journal::openDefault(ProblemHandler problems)
{
    return open(defaultPath(), JournalSettings::load(), std::move(problems));
}

// Hands back a Journal whether or not the file could be used; on the failures handled here it has
// no writer, isWriting() is false and problem() says why. A journal disabled in the settings has
// no writer and no problem text.
std::unique_ptr<Journal> Journal::open(const QString &path, const JournalSettings &settings, ProblemHandler problems)
{
    std::unique_ptr<Journal> journal(new Journal(path, std::move(problems)));
    if (!settings.enabled)
        return journal;
    const QString left = QStringLiteral("本次会话不记入记录库");
    const QString folder = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(folder) || !QFileInfo(folder).isDir()) {
        journal->fail(QStringLiteral("无法建立记录库的文件夹 %1，%2。").arg(folder, left));
        return journal;
    }
    QString problem;
    std::unique_ptr<LockFile> locks = LockFile::open(path, problem);
    if (!locks) {
        journal->fail(QStringLiteral("无法使用记录库 %1 的锁文件 %1-lock（%2），%3。").arg(path, problem, left));
        return journal;
    }
    // Consoles started together make, check and bring forward the journal
    // one after the other.
    const SetupLock setup(*locks, SetupWaitMs);
    if (!setup.held()) {
        journal->fail(QStringLiteral("记录库 %1 正由另一个控制台建立或整理，等了 %2 秒仍未完成，%3。")
                          .arg(path)
                          .arg(SetupWaitMs / 1000)
                          .arg(left));
        return journal;
    }
    // Looks at the file before the read-write connection is opened, so that another program's
    // database or a damaged file is turned away before WAL mode or the schema steps could change
    // it.
    const JournalFile file = inspectJournal(path, settings.busyTimeoutMs);
    switch (file.verdict) {
    case JournalFile::Verdict::NotRegular:
        journal->fail(QStringLiteral("记录库的位置 %1 上不是普通文件（是%2），没有打开它，%3。").arg(path, file.detail, left));
        return journal;
    case JournalFile::Verdict::NotDatabase:
        journal->fail(QStringLiteral("文件 %1 不是本程序的记录库，未作任何改动，%2。").arg(path, left));
        return journal;
    case JournalFile::Verdict::OtherApplication:
        journal->fail(QStringLiteral("文件 %1 是另一个程序的数据库（application_id %2），不是本程序的记录库，未作任何改动，%3。")
                          .arg(path, file.detail, left));
        return journal;
    case JournalFile::Verdict::Damaged:
        journal->fail(QStringLiteral("记录库 %1 不完整或已损坏（SQLite 检查的结果：%2），未作任何改动，%3。")
                          .arg(path, file.detail, left));
        return journal;
    case JournalFile::Verdict::Newer:
        journal->fail(QStringLiteral("记录库 %1 由更新版本的程序建立（格式版本 %2），未作任何改动，%3。")
                          .arg(path)
                          .arg(file.version)
                          .arg(left));
        return journal;
    case JournalFile::Verdict::Missing:
    case JournalFile::Verdict::Empty:
    case JournalFile::Verdict::Journal:
        break;
    }
    try {
        auto connection = std::make_unique<Connection>(path, Connection::Mode::ReadWriteCreate);
        connection->setBusyTimeout(settings.busyTimeoutMs);
        const qint64 version = connection->pragmaInteger("PRAGMA user_version");
        // Asked again on the connection that will write, and ahead of the first statement that
        // changes the file.
        if (version > SchemaVersion) {
            journal->fail(QStringLiteral("记录库 %1 由更新版本的程序建立（格式版本 %2），未作任何改动，%3。")
                              .arg(path)
                              .arg(version)
                              .arg(left));
            return journal;
        }
        connection->useWriteAheadLog(settings.busyTimeoutMs);
        connection->exec("PRAGMA synchronous = NORMAL");
        if (settings.maxPageCount > 0)
            connection->exec(QByteArray("PRAGMA max_page_count = " + QByteArray::number(settings.maxPageCount)).constData());
        migrate(*connection);
        auto writer = std::make_unique<Writer>(*connection);
        std::optional<qint64> cutoff;
        // The cast keeps the product out of int range trouble: 30 days are 30 × 86400 × 1000000 =
        // 2592000000000 microseconds. Zero or fewer days means no age limit.
        if (settings.maxAgeDays > 0)
            cutoff = nowUs() - qint64(settings.maxAgeDays) * 86400 * 1000000;
        // The lambda refers to the local locks pointer, so pruning has to come before that pointer
        // is moved into the journal below.
        writer->prune(cutoff, settings.maxBytes, [&locks](qint64 session) { return locks->sessionIsOpen(session); });
        // The connection is given the address of a journal member, so the journal must outlive it;
        // the destructor drops the connection explicitly.
        connection->watchLogSize(&journal->m_logFrames);
        // A log started afresh is cut back to the bound (a 50 MB answer
        // leaves no 50 MB log behind it).
        connection->exec(QByteArray("PRAGMA journal_size_limit = " + QByteArray::number(LogSizeLimit)).constData());
        // Handed over after the setup steps have succeeded, so a failure among them leaves the
        // journal without a writer. Moving the locks pointer does not move the LockFile, which the
        // setup lock still uses until this function returns.
        journal->m_connection = std::move(connection);
        journal->m_writer = std::move(writer);
        journal->m_locks = std::move(locks);
        journal->startCheckpoints(settings.busyTimeoutMs);
    } catch (const SqliteFailure &failure) {
        journal->fail(QStringLiteral("无法使用记录库 %1（%2），%3。").arg(path, failure.message(), left));
    }
    return journal;
}

// A problem met while opening is reported at once to a handler set later, so it is not lost. The
// handler runs with the journal's lock held.
void Journal::setProblemHandler(ProblemHandler problems)
{
    const std::lock_guard guard(m_lock);
    m_problems = std::move(problems);
    if (m_problems && !m_problem.isEmpty())
        m_problems(m_problem);
}

bool Journal::isWriting() const
{
    const std::lock_guard guard(m_lock);
    return m_writer != nullptr;
}

QString Journal::problem() const
{
    const std::lock_guard guard(m_lock);
    return m_problem;
}

qint64 Journal::sessionId() const
{
    const std::lock_guard guard(m_lock);
    return m_sessionId;
}

// Ends recording for the life of this object. The first problem is kept and reported; later ones
// are silent.
void Journal::fail(const QString &problem)
{
    const std::lock_guard guard(m_lock);
    m_writer.reset();
    m_connection.reset();
    if (!m_problem.isEmpty())
        return;
    m_problem = problem;
    if (m_problems)
        m_problems(problem);
}

// Drops the work quietly when there is no writer or no session. A database failure stops here
// instead of reaching the run being recorded, so callers must expect that their work did not
// happen.
void Journal::write(const std::function<void(Writer &)> &work)
{
    const std::lock_guard guard(m_lock);
    if (!m_writer || !m_sessionId)
        return;
    try {
        work(*m_writer);
    } catch (const SqliteFailure &failure) {
        fail(QStringLiteral("记录库 %1 无法写入（%2），本次会话此后不再记入记录库，已记入的内容不受影响。")
                 .arg(m_path, failure.message()));
    }
}

qint64 Journal::beginSession(const ComponentIdentity &component, std::function<ComponentIdentity()> componentAtRun)
{
    const std::lock_guard guard(m_lock);
    // Replaced even when a session is already open, whereas the session itself is not begun twice.
    // Without a callback, each run is recorded with the component given here.
    m_componentAtRun = componentAtRun ? std::move(componentAtRun) : [component] { return component; };
    if (!m_writer || m_sessionId)
        return m_sessionId;
    // Calls the writer directly because write() refuses to work until a session id exists. On
    // failure the id stays 0.
    try {
        m_sessionId = m_writer->beginSession(
            {nowUs(), QStringLiteral(SETTLEMENT_VERSION), QSysInfo::machineHostName(), userName(), qint64(getpid()),
             component},
            [this](qint64 session) { return m_locks->lockSession(session); });
    } catch (const SqliteFailure &failure) {
        fail(QStringLiteral("记录库 %1 无法写入（%2），本次会话不记入记录库。").arg(m_path, failure.message()));
    }
    return m_sessionId;
}

void Journal::endSession()
{
    const std::lock_guard guard(m_lock);
    if (!m_sessionId)
        return;
    // The end is written while the id is set, since write() needs it, and before the session's
    // lock is released. Clearing the id last makes a second call do nothing.
    write([&](Writer &writer) { writer.endSession(m_sessionId, nowUs()); });
    if (m_locks)
        m_locks->unlockSession(m_sessionId);
    m_sessionId = 0;
}

void Journal::startCheckpoints(int busyTimeoutMs)
{
    std::shared_ptr<Connection> connection;
    try {
        connection = std::make_shared<Connection>(m_path, Connection::Mode::ReadWrite);
        connection->setBusyTimeout(busyTimeoutMs);
        // A connection learns that the database keeps a write-ahead log only
        // when it first reads it; until then a checkpoint does nothing.
        connection->exec("PRAGMA journal_mode = WAL");
    } catch (const SqliteFailure &) {
        // The writer's own connection checkpoints when it closes.
        return;
    }
    // The lambda's copy of the shared pointer keeps the connection open for as long as the thread
    // needs it.
    m_checkpointer = std::thread([this, connection] {
        std::unique_lock lock(m_checkpointLock);
        for (;;) {
            m_checkpointWake.wait(lock, [this] { return m_checkpointAt || m_checkpointStop; });
            if (m_checkpointStop)
                break;
            // A later run moves the time on.
            if (std::chrono::steady_clock::now() < *m_checkpointAt) {
                // Goes back to read the time again after waking. If a run ends at 0 ms and another
                // at 100 ms, the due time moves from 250 to 350, and a wake at 250 simply waits
                // on.
                m_checkpointWake.wait_until(lock, *m_checkpointAt);
                continue;
            }
            // Cleared before the copy starts, so a run that ends meanwhile can set a new time
            // without it being wiped. The lock is released so that such a run does not wait for
            // the disk.
            m_checkpointAt.reset();
            lock.unlock();
            connection->checkpointPassive();
            lock.lock();
        }
    });
}

// With the journal's lock held.
void Journal::checkpointAfterRun()
{
    const int frames = m_logFrames;
    if (frames < CheckpointFrames || !m_connection)
        return;
    // Without a checkpoint thread the copy is made here, at the end of the run.
    if (!m_checkpointer.joinable()) {
        m_connection->checkpointPassive();
        return;
    }
    bool waiting = false;
    {
        const std::lock_guard guard(m_checkpointLock);
        waiting = m_checkpointAt.has_value();
        // With 1200 frames the copy is put off to 250 ms from now. With 4200 and one already
        // pending, the time is left alone and the copy is made below; with 4200 and none pending,
        // the thread gets its chance first.
        if (!waiting || frames < LogBoundFrames)
            m_checkpointAt = std::chrono::steady_clock::now() + CheckpointIdle;
    }
    if (waiting && frames >= LogBoundFrames) {
        // The runs have not let the checkpointer in since the log passed its
        // bound: copy it now, while no write of this journal is under way.
        m_connection->checkpointPassive();
        return;
    }
    m_checkpointWake.notify_one();
}

void Journal::stopCheckpoints()
{
    if (!m_checkpointer.joinable())
        return;
    {
        const std::lock_guard guard(m_checkpointLock);
        // Set under the lock so that the thread cannot miss it between testing its condition and
        // going to sleep. A copy still due is dropped, while one under way is finished before the
        // join returns.
        m_checkpointStop = true;
    }
    m_checkpointWake.notify_one();
    m_checkpointer.join();
}

RunObserver &Journal::observer()
{
    return *m_observer;
}

Journal::Clock Journal::clockFor(Clock clock, bool banner)
{
    // Shared, because a std::function may be copied: the copies then agree on whether the banner
    // has been written.
    auto first = std::make_shared<bool>(banner);
    // Holds a bare pointer to the journal, so the returned clock must not be called after the
    // journal is gone.
    return [this, clock = std::move(clock), first] {
        const QDateTime when = clock();
        const std::lock_guard guard(m_lock);
        // The flag is spent even if the write is dropped, so the session has to be begun before
        // the first call or the banner is not recorded.
        if (*first) {
            *first = false;
            QString text = separatorLine(when) + QStringLiteral("\r\n");
            for (const QString &line : bannerLines())
                text += line + QStringLiteral("\r\n");
            write([&](Writer &writer) { writer.banner(m_sessionId, text); });
        } else {
            // Kept for the next runStarted; another call before that run replaces it.
            m_separator = when;
        }
        return when;
    };
}

Journal::Clock Journal::windowClock(Clock clock)
{
    return clockFor(std::move(clock), true);
}

Journal::Clock Journal::separatorClock(Clock clock)
{
    return clockFor(std::move(clock), false);
}

void Journal::note(const QString &text)
{
    const std::lock_guard guard(m_lock);
    // Filed under the number of runs started so far: 0 before the first run, 3 during or after the
    // third.
    write([&](Writer &writer) { writer.note(m_sessionId, m_observer->runs(), text); });
}

void Journal::logCleared()
{
    const std::lock_guard guard(m_lock);
    // Stores a marker at the current run count through the writer's clear, in the same way as a
    // note.
    write([&](Writer &writer) { writer.clear(m_sessionId, m_observer->runs()); });
}

} // namespace settlement
