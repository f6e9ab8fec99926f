// The one reader and writer of the protocol, over both transports it serves:
// the module host's socket and the Windows helper's pipes. A frame's numbers
// are checked before anything is allocated for them; a wait ends when the
// process ends or the call is abandoned, reading or writing; a peer that is
// gone is an end, never a SIGPIPE.
#include "base/error.h"
#include "process/channel.h"
#include "process/componentchannel.h"

#include <QtTest>

#include <fcntl.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <optional>
#include <thread>
#include <vector>

using namespace settlement;
using namespace settlement::Protocol;

namespace {

// Each test runs over both, as they differ where it matters: a socket goes both ways and send()
// has a flag against SIGPIPE, while a pipe goes one way and has no such flag.
enum class Transport { Socket, Pipe };

// A connected pair: what one end writes the other reads.
struct Ends
{
    // A failed QVERIFY only leaves the constructor, not the test; the descriptors then stay -1 and
    // the first use of them fails.
    explicit Ends(Transport transport)
    {
        if (transport == Transport::Socket) {
            int fds[2];
            QVERIFY(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) == 0);
            readEnd = fds[1];
            writeEnd = fds[0];
        } else {
            int fds[2];
            QVERIFY(::pipe2(fds, O_CLOEXEC) == 0);
            // pipe2 fixes the order, with 0 for reading and 1 for writing. For the socket pair
            // either order would do.
            readEnd = fds[0];
            writeEnd = fds[1];
        }
    }
    // Closes what is still open. A test that closes an end itself has to set it to -1, or the
    // number would be closed twice, perhaps after something else was given it.
    ~Ends()
    {
        closeWriteEnd();
        if (readEnd >= 0)
            ::close(readEnd);
    }
    void closeWriteEnd()
    {
        if (writeEnd >= 0)
            ::close(writeEnd);
        writeEnd = -1;
    }
    // Writes raw words past the Channel, which is how a test gets a malformed header onto the
    // wire. It expects a single write to take everything, which holds for a short frame in an
    // empty buffer.
    void send(const std::vector<quint32> &words)
    {
        const auto size = static_cast<ssize_t>(words.size() * sizeof(quint32));
        QCOMPARE(::write(writeEnd, words.data(), static_cast<std::size_t>(size)), size);
    }

    // -1 stands for an end that is closed or was not opened.
    int readEnd = -1;
    int writeEnd = -1;
};

// A descriptor that becomes readable when the test says so, standing for a
// process that ends or an abandon.
struct Signal
{
    // The counter starts at 0, which is not readable. After fire() it stays readable, as no test
    // reads it, so a wait that begins later still sees the signal.
    Signal()
        : fd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
    {
    }
    ~Signal() { ::close(fd); }
    void fire() const
    {
        // An eventfd takes eight bytes at a time, hence the fixed 64-bit type.
        const std::uint64_t one = 1;
        QCOMPARE(::write(fd, &one, sizeof one), ssize_t(sizeof one));
    }
    int fd;
};

// Says what the back-end would, without a process to end.
class Reporter : public ProcessReporter
{
public:
    QString program() const override { return QStringLiteral("the program"); }
    QString ended(const QString &during) override { return QStringLiteral("ended during ") + during; }
    QString refused(const QString &during, const QString &what) override
    {
        // The two-argument arg() fills both places in one pass, so a per cent sign followed by a
        // digit inside the first text is not filled by the second.
        return QStringLiteral("refused during %1: %2").arg(during, what);
    }
};

// Points into the string without copying it: the string has to outlive the view, so the tests keep
// theirs in named variables and not in temporaries.
TextView view(const std::u16string &text)
{
    return {text.data(), text.size()};
}

} // namespace

// Lets QTest hold a Transport in a data column and QFETCH take it out again.
Q_DECLARE_METATYPE(Transport)

class TestChannel : public QObject
{
    Q_OBJECT

private slots:
    void framesOutOfRangeAreRefused_data();
    void framesOutOfRangeAreRefused();
    void framesArriveAsSent_data();
    void framesArriveAsSent();
    void waitEndsWhenTheProcessEndsOrTheCallIsAbandoned_data();
    void waitEndsWhenTheProcessEndsOrTheCallIsAbandoned();
    void writingToAGoneReaderIsAnEndWithoutSigpipe_data();
    void writingToAGoneReaderIsAnEndWithoutSigpipe();
    void answerMustAnswerTheRequest_data();
    void answerMustAnswerTheRequest();
};

void TestChannel::framesOutOfRangeAreRefused_data()
{
    QTest::addColumn<Transport>("transport");
    QTest::addColumn<quint32>("version");
    QTest::addColumn<quint32>("sequence");
    QTest::addColumn<QList<quint32>>("lengths");
    QTest::addColumn<quint32>("textLimit"); // what the receiver takes
    QTest::addColumn<int>("status");

    // The valid values, which the rows below then leave one at a time, so that a refusal has one
    // cause.
    const quint32 version = VersionWord;
    const quint32 longest = MaxTextLength;
    const QList<quint32> none(MaxTexts, 0);
    for (const auto &[transport, name] : {std::pair{Transport::Socket, "socket"}, std::pair{Transport::Pipe, "pipe"}}) {
        // Fills the first column itself; a row goes on from the version. The tag gets the
        // transport's name in front, which keeps the tags of the two rounds apart.
        const auto row = [transport, name](const char *tag) -> QTestData & {
            return QTest::addRow("%s: %s", name, tag) << transport;
        };
        // The upper bound itself is allowed: MaxTexts texts, all of them empty.
        row("largest allowed") << version << 7u << none << MaxTexts << int(Status::Ok);
        row("too many texts") << version << 7u << QList<quint32>(MaxTexts + 1, 0) << MaxTexts << int(Status::Malformed);
        // Two texts would be fine for the protocol, but this receiver takes one.
        row("more texts than the answer has") << version << 7u << QList<quint32>{0, 0} << 1u << int(Status::Malformed);
        row("text too long") << version << 7u << QList<quint32>{longest + 1} << 1u << int(Status::Malformed);
        // Each length is within the limit by itself and the sum is one too many: the limit holds
        // for all texts of a frame together.
        row("texts too long together") << version << 7u << QList<quint32>{longest, 1} << MaxTexts
                                       << int(Status::Malformed);
        row("answer to another call") << version << 8u << QList<quint32>{} << 1u << int(Status::OutOfStep);
        // Keeps the upper half of the version word and puts 1 in the lower one, so the receiver
        // can tell a peer of another version from bytes that are no frame at all, as in the next
        // row.
        row("another protocol version") << (version & 0xFFFF0000u) + 1 << 7u << QList<quint32>{} << 1u
                                        << int(Status::OtherVersion);
        row("no version word") << 0u << 7u << QList<quint32>{} << 1u << int(Status::Malformed);
    }
}

// Against what the receiver waits for: the answer to call 7.
void TestChannel::framesOutOfRangeAreRefused()
{
    QFETCH(Transport, transport);
    QFETCH(quint32, version);
    QFETCH(quint32, sequence);
    QFETCH(QList<quint32>, lengths);
    QFETCH(quint32, textLimit);
    QFETCH(int, status);
    Ends ends(transport);
    // The header is six words: version, kind, sequence, two numbers and the count of texts. One
    // length for each text follows.
    std::vector<quint32> frame{version, CallSucceeded, sequence, 0, 0, quint32(lengths.size())};
    frame.insert(frame.end(), lengths.begin(), lengths.end());
    ends.send(frame);
    // No text follows the lengths, even where they promise some. A receiver that accepted a bad
    // length and went on to read the text would meet the end here and give another status than the
    // row expects.
    ends.closeWriteEnd();
    // The two -1 stand for no process and no abandon to watch.
    Channel reader(ends.readEnd, ends.readEnd, -1, -1);
    Message message;
    // The limits for this read: the number of texts, their length together and the sequence number
    // awaited.
    const Status got = reader.read(message, {textLimit, MaxTextLength, std::uint32_t{7}});
    QCOMPARE(int(got), status);
    if (got == Status::Ok)
        QCOMPARE(message.texts.size(), std::size_t(lengths.size()));
    // The peer's version number comes back in the message's first number, here the 1 from the row.
    if (got == Status::OtherVersion)
        QCOMPARE(message.first, 1u);
}

void TestChannel::framesArriveAsSent_data()
{
    QTest::addColumn<Transport>("transport");
    QTest::newRow("socket") << Transport::Socket;
    QTest::newRow("pipe") << Transport::Pipe;
}

// Texts bigger than the read buffer go straight to their place, and the
// empty text, a surrogate pair and every number of the header arrive as sent.
void TestChannel::framesArriveAsSent()
{
    QFETCH(Transport, transport);
    Ends ends(transport);
    Signal process;
    Channel writer(ends.writeEnd, ends.writeEnd, process.fd, -1);
    Channel reader(ends.readEnd, ends.readEnd, process.fd, -1);
    // Three full buffers and a remainder, so the text cannot fit in the buffer and does not end on
    // its edge.
    const std::u16string big(3 * ReadBuffer::Size + 5, u'x');
    // Five UTF-16 units: two characters, a space and a surrogate pair for the last one. Lengths
    // count units, not characters.
    const std::u16string chinese = u"交易 \U0001F600";
    const std::u16string empty;
    const TextView texts[] = {view(big), view(empty), view(chinese)};
    Status written = Status::Failed;
    // The big frame fills the pipe: the writer waits for room meanwhile.
    std::thread sender([&] { written = writer.write(CallFailed, 0x80040201u, 2, texts, 3, 41); });
    Message message;
    // Has to run while the sender writes. One after the other on a single thread, the write would
    // wait for room that no one makes.
    const Status read = reader.read(message);
    // The sender sets written, so it may be read only after the join.
    sender.join();
    QCOMPARE(written, Status::Ok);
    QCOMPARE(read, Status::Ok);
    QCOMPARE(message.kind, quint32(CallFailed));
    QCOMPARE(message.sequence, 41u);
    // The top bit is set, as in a failed HRESULT; the number has to come through unsigned and
    // whole.
    QCOMPARE(message.first, 0x80040201u);
    QCOMPARE(message.second, 2u);
    QCOMPARE(message.texts.size(), std::size_t(3));
    QVERIFY(message.texts[0] == big);
    QVERIFY(message.texts[1].empty());
    QVERIFY(message.texts[2] == chinese);
    // The reader took exactly one frame, with nothing of it left over.
    QVERIFY(!reader.hasStrayBytes());
    // Fits into the empty buffer, so it needs no reader and can be written on this thread.
    QCOMPARE(writer.write(Release, 0, 0, nullptr, 0, 42), Status::Ok);
    QVERIFY(reader.hasStrayBytes());
}

void TestChannel::waitEndsWhenTheProcessEndsOrTheCallIsAbandoned_data()
{
    QTest::addColumn<Transport>("transport");
    QTest::addColumn<bool>("writing");
    QTest::addColumn<bool>("abandon");
    QTest::addColumn<int>("status");
    // Eight rows: two transports, reading or writing, and two ways to end. The end of the process
    // gives Closed and an abandon gives Abandoned, so a caller can tell them apart.
    for (const auto &[transport, name] : {std::pair{Transport::Socket, "socket"}, std::pair{Transport::Pipe, "pipe"}})
        for (const bool writing : {false, true}) {
            const char *what = writing ? "writing" : "reading";
            QTest::addRow("%s, %s: the process ends", name, what) << transport << writing << false << int(Status::Closed);
            QTest::addRow("%s, %s: abandoned", name, what) << transport << writing << true << int(Status::Abandoned);
        }
}

// The process's own end of the channel stays open (a child of it holds it),
// so only the watched descriptors can end the wait.
void TestChannel::waitEndsWhenTheProcessEndsOrTheCallIsAbandoned()
{
    QFETCH(Transport, transport);
    QFETCH(bool, writing);
    QFETCH(bool, abandon);
    QFETCH(int, status);
    // Holds both ends open for the whole test, so neither an end of file nor a broken pipe can end
    // the wait.
    Ends ends(transport);
    Signal process;
    Signal abandoned;
    Channel console(writing ? ends.writeEnd : ends.readEnd, writing ? ends.writeEnd : ends.readEnd, process.fd,
                    abandoned.fd);
    std::thread later([&] {
        // Gives the main thread time to get into its wait. If that takes longer, the signal is
        // still set and the expected status stays the same.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        (abandon ? abandoned : process).fire();
    });
    Status got;
    if (writing) {
        // More than any pipe or socket buffer holds, with nobody reading.
        const std::u16string text(8 * 1024 * 1024, u'x');
        // 8 Mi units of two bytes each make 16 MiB.
        const TextView texts[] = {view(text)};
        got = console.write(Call, 4, 0, texts, 1, 1);
    } else {
        Message message;
        got = console.read(message);
    }
    // The thread refers to the signals on this stack and has to be done before they go.
    later.join();
    QCOMPARE(int(got), status);
}

void TestChannel::writingToAGoneReaderIsAnEndWithoutSigpipe_data()
{
    framesArriveAsSent_data();
}

void TestChannel::writingToAGoneReaderIsAnEndWithoutSigpipe()
{
    QFETCH(Transport, transport);
    Ends ends(transport);
    ::close(ends.readEnd);
    // Keeps the destructor from closing the same number again.
    ends.readEnd = -1;
    // SIGPIPE at its default would end the test program here.
    Channel console(ends.writeEnd, ends.writeEnd, -1, -1);
    QCOMPARE(console.write(Release, 0, 0, nullptr, 0, 1), Status::Closed);
    // The signal could also have been held back and not delivered. A pending SIGPIPE left behind
    // would strike as soon as someone unblocks it, so none may remain.
    sigset_t pending;
    sigpending(&pending);
    QVERIFY(!sigismember(&pending, SIGPIPE));
}

void TestChannel::answerMustAnswerTheRequest_data()
{
    QTest::addColumn<Transport>("transport");
    QTest::addColumn<bool>("start");
    QTest::addColumn<quint32>("kind");
    QTest::addColumn<int>("texts");
    QTest::addColumn<bool>("stray");
    QTest::addColumn<QString>("problem"); // empty: answered
    for (const auto &[transport, name] : {std::pair{Transport::Socket, "socket"}, std::pair{Transport::Pipe, "pipe"}}) {
        const auto row = [transport, name](const char *tag) -> QTestData & {
            return QTest::addRow("%s: %s", name, tag) << transport;
        };
        // The five answers that are accepted: for the start, created or a load failure with two
        // texts; for a call, an output with one text, a failure with none, or a crash with one.
        row("created") << true << quint32(Created) << 0 << false << QString();
        row("a load failure with the missing DLL") << true << quint32(LoadFailed) << 2 << false << QString();
        row("an output") << false << quint32(CallSucceeded) << 1 << false << QString();
        row("a failure without a description") << false << quint32(CallFailed) << 0 << false << QString();
        row("a crash during a call") << false << quint32(Crashed) << 1 << false << QString();
        // The kind is right and the count of texts is not, so the refusal names the count.
        row("an output without its text") << false << quint32(CallSucceeded) << 0 << false
                                          << QStringLiteral("应答带了 0 段文本");
        // A valid kind of answer, given to the wrong request: what is accepted depends on what was
        // asked.
        row("an output in answer to the start") << true << quint32(CallSucceeded) << 1 << false
                                                << QStringLiteral("应答的种类 20 不对");
        row("created in answer to a call") << false << quint32(Created) << 0 << false
                                           << QStringLiteral("应答的种类 1 不对");
        row("a request in answer") << false << quint32(Call) << 0 << false << QStringLiteral("应答的种类 40 不对");
        row("a kind no one knows") << false << quint32(99) << 0 << false << QStringLiteral("应答的种类 99 不对");
        // The answer itself is right. Left unread, the frame behind it would stand before the
        // answer to the next call.
        row("bytes after the answer") << true << quint32(Created) << 0 << true
                                      << QStringLiteral("应答之后还有多余的数据");
    }
}

// The console's end, as both back-ends use it, against a process that answers
// each way.
void TestChannel::answerMustAnswerTheRequest()
{
    QFETCH(Transport, transport);
    QFETCH(bool, start);
    QFETCH(quint32, kind);
    QFETCH(int, texts);
    QFETCH(bool, stray);
    QFETCH(QString, problem);
    // Two one-way pairs, crossed: the console writes into request and reads from answer, and the
    // component does the reverse. Pipes need this; sockets are used the same way here.
    Ends request(transport);
    Ends answer(transport);
    Signal process;
    // Declared before the console's channel, so it is destroyed after it.
    Reporter reporter;
    ComponentChannel console(Channel(answer.readEnd, request.writeEnd, process.fd, -1), reporter);
    Channel component(request.readEnd, answer.writeEnd, -1, -1);

    // The component's side: the call it was sent (none for the start) and
    // what became of its writes.
    Message call;
    // Stays Ok for the start, where nothing is read. The next one begins as Failed, so an answer
    // that was not written cannot pass for one.
    Status heard = Status::Ok;
    Status answered = Status::Failed;
    const auto answerCall = [&] {
        // The start has no request to copy a number from and is answered with 0; an answer to a
        // call repeats the call's number.
        std::uint32_t sequence = 0;
        if (!start) {
            heard = component.read(call);
            sequence = call.sequence;
        }
        const std::u16string text = u"<root/>";
        // Two views are at hand, of which the row's count of 0, 1 or 2 is sent.
        const TextView views[] = {view(text), view(text)};
        answered = component.write(kind, 0, 0, views, std::size_t(texts), sequence);
        // The extra frame has the same sequence number, so its being there is all that is wrong.
        if (stray && answered == Status::Ok)
            answered = component.write(CallSucceeded, 0, 0, views, 1, sequence);
    };
    ChannelAnswer got;
    // A fault of the answer, as the back-end's instance hands it on.
    std::optional<Error> fault;
    if (start) {
        // All of it is there before the console reads.
        answerCall();
        try {
            got = console.started();
        } catch (const Error &error) {
            fault = error;
        }
    } else {
        // call() writes the request and then waits for the answer, so the component has to run
        // beside it.
        std::thread peer(answerCall);
        got = console.call(8, {QStringLiteral("参数")});
        peer.join();
        QCOMPARE(heard, Status::Ok);
        QCOMPARE(call.kind, quint32(Call));
        QCOMPARE(call.first, 8u);
        QCOMPARE(call.texts.size(), std::size_t(1));
        QVERIFY(call.texts[0] == u"参数");
        // A bad answer to the start is thrown as an Error, one to a call comes back as a value.
        // failure() turns the latter into a kind and a description, so that the checks below serve
        // both.
        if (got.how != ChannelAnswer::Answered) {
            const CallResult failed = console.failure(got, QStringLiteral("GetCardInfo"));
            QVERIFY(!failed.succeeded);
            fault = Error(failed.kind, failed.description);
        }
    }
    QCOMPARE(answered, Status::Ok);
    if (problem.isEmpty()) {
        QVERIFY2(!fault, fault ? qPrintable(fault->description()) : "");
        QCOMPARE(int(got.how), int(ChannelAnswer::Answered));
        QCOMPARE(got.message.kind, kind);
        // A text that the answer does not have reads as an empty string.
        QCOMPARE(got.text(0), texts > 0 ? QStringLiteral("<root/>") : QString());
    } else {
        QVERIFY(fault);
        QCOMPARE(fault->kind(), ErrorKind::HostFailed);
        // For a call of kind 99 this gives "refused during 调用 GetCardInfo : 应答的种类 99 不对", put
        // together by the Reporter above.
        QCOMPARE(fault->description(), QStringLiteral("refused during %1: %2")
                                           .arg(start ? QStringLiteral("创建实例") : QStringLiteral("调用 GetCardInfo "), problem));
    }
}

QTEST_GUILESS_MAIN(TestChannel)
#include "tst_channel.moc"
