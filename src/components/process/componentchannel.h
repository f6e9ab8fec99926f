// The console's end of the channel to a component's process, for both
// back-ends (the module host, the helper under Wine): it numbers the calls,
// sends them, and takes only an answer that answers the request: the call's
// own number, a kind the process sends at that point, the texts that kind
// carries, and nothing after it. What the answer means, and how a fault is
// worded for the user, is the back-end's.
#pragma once

#include "componentmodel/componentinstance.h"
#include "process/channel.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>

namespace settlement {

// What a back-end says of its process, for the descriptions of its faults.
class ProcessReporter
{
public:
    // The program, as a description names it ("组件宿主程序 /usr/libexec/…").
    virtual QString program() const = 0;
    // Ends the process, which had its chance, and says how it ended during
    // what ("创建实例", "调用 Divide ").
    virtual QString ended(const QString &during) = 0;
    // Ends the process for an answer that breaks the protocol, and says so.
    virtual QString refused(const QString &during, const QString &what) = 0;

protected:
    ~ProcessReporter() = default;
};

struct ChannelAnswer
{
    enum How {
        Answered,     // message holds the answer
        Ended,        // the process ended or closed its end first
        Abandoned,    // the abandon descriptor was signalled first
        Refused,      // the answer breaks the protocol; problem says how
        OtherVersion, // the process speaks another version, in message.first
        TooLong,      // an argument is longer than a frame may carry
    };
    How how = Answered;
    Protocol::Message message;
    QString problem;

    // The answer's text at index, or an empty text when it has none there.
    QString text(std::size_t index) const;
    bool hasText(std::size_t index) const { return index < message.texts.size(); }
};

// The same for both back-ends: a process that ends or breaks the protocol
// is the host's failure (ErrorKind::HostFailed), one of another build cannot
// create the instance, and an abandon is the back-end's to word.
class ComponentChannel
{
public:
    // Calls are numbered from a start of chance, so that bytes a component
    // writes onto the channel by mistake never pass for an answer.
    ComponentChannel(Protocol::Channel channel, ProcessReporter &process);

    // The process's answer to its start. Raises Error when there is none.
    ChannelAnswer started();
    // Asks a process started ahead, ready, to create its instance now; its
    // answer is then read with started().
    void create();
    // The answer to the call, also when it has been abandoned (how tells).
    ChannelAnswer call(int operation, const QStringList &arguments);
    // Tells the process to release its instance and end; the Windows helper
    // does not answer, the module host does (released()).
    void release();
    // Whether, within timeoutMs, the process said that it has released its
    // instance (the module host does so before it ends).
    enum class ReleaseAnswer { Said, NotSaid, NothingInTime };
    ReleaseAnswer released(int timeoutMs);

    // What the process reports while it answers (a frame of the kind Windows,
    // before the answer itself) goes to the handler, on the thread that waits;
    // without a handler such a frame breaks the protocol.
    void onProgress(std::function<void(const ChannelAnswer &)> handler) { m_progress = std::move(handler); }

    // The failed result of a call that got no answer (how neither Answered
    // nor Abandoned).
    CallResult failure(const ChannelAnswer &answer, const QString &operation);
    // The process is refused for an answer of a kind it has no business
    // sending there.
    QString unexpected(const QString &during, std::uint32_t kind);

private:
    ChannelAnswer answer(std::uint32_t sequence, Protocol::Phase phase);
    ChannelAnswer frame(std::uint32_t sequence, Protocol::Phase phase);

    Protocol::Channel m_channel;
    ProcessReporter &m_process;
    std::uint32_t m_sequence;
    std::function<void(const ChannelAnswer &)> m_progress;
};

// "调用 Divide ": what a process was doing when it failed a call.
QString duringCall(const QString &operation);

} // namespace settlement
