/*
 * Runs a scenario's steps in order on one settlement component and reports how the run ended. For
 * each step runScenario fills captured values into the inputs, makes the call block, tells the
 * observer, then lets checkStep test the output and store new captures for the steps after it. The
 * first error, whether a failed check or an exception from the call, ends the run and lands in
 * outcome.error. When there is an observer, ObservedInstance sits around the real instance and
 * reports each call to it.
 */
#include "scenarios/scenariorun.h"

#include "componentmodel/componentregistry.h"
#include "componentmodel/settlementinterface.h"
#include "calls/settlementcomponent.h"
#include "calls/resultreader.h"
#include "scenarios/consolelog.h"

#include <QHash>

#include <exception>
#include <memory>

namespace settlement {

namespace {

using Captured = QHash<QString, QString>;

// Placeholders must be in ascending order and must not overlap. In "A${x}B${y}", with x = "12" and
// y = "3", the one at 6 is replaced first, giving "A${x}B3", then the one at 1, giving "A12B3".
// Inserted values are not searched for placeholders, and a name that was not captured becomes
// empty text.
QString filled(QString text, const std::vector<Placeholder> &placeholders, const Captured &captured)
{
    // From the last to the first, so that the earlier positions still hold.
    for (auto p = placeholders.rbegin(); p != placeholders.rend(); ++p)
        text.replace(p->position, p->length, captured.value(p->capture));
    return text;
}

// "第 3 步（Divide）": steps count from 1, as a reader of the file counts them.
QString stepName(const ScenarioStep &step, int index)
{
    return QStringLiteral("第 %1 步（%2）").arg(index + 1).arg(SettlementInterface::operationName(step.operation));
}

// The inputs with the captures filled in. A capture can hold a whole answer,
// and an input can name it more than once: a filled input longer than any
// text the component may be given is refused before it is made.
QStringList filledInputs(const ScenarioStep &step, int index, const Captured &captured)
{
    if (step.inputPlaceholders.empty())
        return step.inputs;
    QStringList inputs = step.inputs;
    for (qsizetype i = 0; i < inputs.size(); ++i) {
        const std::vector<Placeholder> &placeholders = step.inputPlaceholders[static_cast<std::size_t>(i)];
        // For "A${x}B${x}", 10 units long, and an x of 100 units, this comes to 10 + 2 * (100 - 4)
        // = 202 without building the text.
        qint64 length = inputs[i].size();
        for (const Placeholder &p : placeholders)
            length += captured.value(p.capture).size() - p.length;
        if (length > SettlementInterface::MaxTextLength) {
            const QString what = stepName(step, index)
                + QStringLiteral("的第 %1 个输入填入捕获的值以后有 %2 个码元，超过组件约定的上限 %3 个码元")
                      .arg(i + 1)
                      .arg(length)
                      .arg(SettlementInterface::MaxTextLength);
            // Thrown while the arguments of CallOperation are evaluated, so the step's call is not
            // made.
            throw Error(ErrorKind::Usage, step.where.isEmpty() ? what : step.where + QStringLiteral(": ") + what);
        }
        inputs[i] = filled(inputs[i], placeholders, captured);
    }
    return inputs;
}

[[noreturn]] void failCheck(const QString &where, const QString &description)
{
    throw Error(ErrorKind::CheckFailed, where.isEmpty() ? description : where + QStringLiteral(": ") + description);
}

// Reads the fields that a step's checks and captures name from its output.
class OutputFields
{
public:
    OutputFields(const ScenarioStep &step, int index, const QString &output)
        : m_step(step)
        , m_index(index)
    {
        // A parse failure is only noted here; read() reports it, where the position of the check
        // or capture is known.
        m_parsed = m_document.loadXML(output);
    }

    QString read(const QString &path, const QString &where) const
    {
        if (!m_parsed) {
            failCheck(where, stepName(m_step, m_index) + QStringLiteral("的输出不是可读的结果文档，读不到 ") + path);
        }
        DomNode node = m_document.documentElement();
        QStringList parts = path.split(u'\\');
        QString attribute;
        // The document element's own name is not part of the path. With "output\tradeinfo\@id" the
        // loop walks output and tradeinfo, and id is then read as an attribute of tradeinfo.
        if (parts.last().startsWith(u'@'))
            attribute = parts.takeLast().mid(1);
        for (const QString &part : std::as_const(parts)) {
            const DomNodeList children = node.selectNodes(part);
            if (children.length() == 0)
                missing(path, where);
            node = children.item(0);
        }
        if (attribute.isEmpty())
            return node.text();
        try {
            return node.attributes().getNamedItem(attribute).text();
        } catch (const Error &e) {
            // A missing attribute ends as the same CheckFailed as a missing element; other errors
            // pass through.
            if (e.kind() != ErrorKind::MissingNode)
                throw;
        }
        missing(path, where);
    }

private:
    [[noreturn]] void missing(const QString &path, const QString &where) const
    {
        failCheck(where, stepName(m_step, m_index) + QStringLiteral("的输出里没有 ") + path);
    }

    const ScenarioStep &m_step;
    int m_index;
    DomDocument m_document;
    bool m_parsed = false;
};

QString quoted(const QString &text)
{
    return u'“' + text + u'”';
}

// Holds the step's checks against what its call block read, then keeps its
// captures; raises CheckFailed at the first that fails.
void checkStep(const ScenarioStep &step, int index, const CallBlockResult &block, Captured &captured)
{
    // An unread state differs from both true and false, so it fails either expectation and is
    // shown as 未读.
    if (step.expectedSuccess && block.success != step.expectedSuccess) {
        const QString actual = block.success ? (*block.success ? QStringLiteral("true") : QStringLiteral("false"))
                                             : QStringLiteral("未读");
        failCheck(step.where, stepName(step, index)
                                  + QStringLiteral("的检查不成立：调用状态应为 %1，实为 %2")
                                        .arg(*step.expectedSuccess ? QStringLiteral("true") : QStringLiteral("false"),
                                             actual));
    }
    // Output is parsed only when something reads it, so a step without checks or captures does not
    // fail over an unreadable document.
    if (step.checks.empty() && step.captures.empty())
        return;
    const OutputFields fields(step, index, block.output);
    for (const FieldCheck &check : step.checks) {
        const QString actual = fields.read(check.path, check.where);
        if (check.test == FieldCheck::Test::Equals) {
            // Only captures of earlier steps are available, since this step's own are stored after
            // its checks.
            const QString expected = filled(check.expected, check.placeholders, captured);
            if (actual != expected) {
                failCheck(check.where, stepName(step, index)
                                           + QStringLiteral("的检查不成立：%1 应为%2，实为%3")
                                                 .arg(check.path, quoted(expected), quoted(actual)));
            }
        } else if (!check.pattern.match(actual).hasMatch()) {
            // hasMatch() is content with part of the text, so the pattern itself must be anchored
            // to hold for the whole field.
            failCheck(check.where, stepName(step, index)
                                       + QStringLiteral("的检查不成立：%1 应整个匹配 %2，实为%3")
                                             .arg(check.path, check.expected, quoted(actual)));
        }
    }
    for (const Capture &capture : step.captures)
        captured.insert(capture.name, fields.read(capture.path, capture.where));
}

// Stands between the settlement component and its instance so that the
// observer sees every call as the component sees it.
class ObservedInstance : public ComponentInstance
{
public:
    ObservedInstance(std::unique_ptr<ComponentInstance> instance, RunObserver &observer)
        : m_instance(std::move(instance))
        , m_observer(observer)
    {
    }
    // Runs before m_instance is destroyed, so the observer still gets a live instance. The
    // observer must not throw here, as this is a destructor.
    ~ObservedInstance() override { m_observer.instanceReleasing(*m_instance); }
    ObservedInstance(const ObservedInstance &) = delete;
    ObservedInstance &operator=(const ObservedInstance &) = delete;

    CallResult call(int operation, const QStringList &arguments) override
    {
        const int index = m_calls++;
        m_observer.callStarted(index, operation, arguments);
        // The clock covers the inner call alone, not the observer's own work. If the call throws,
        // callFinished is not sent.
        const auto start = std::chrono::steady_clock::now();
        CallResult result = m_instance->call(operation, arguments);
        const auto duration =
            std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
        m_observer.callFinished(index, result, duration);
        return result;
    }
    bool abandon() override { return m_instance->abandon(); }
    QString waitDescription() const override { return m_instance->waitDescription(); }
    QString answeredBy() const override { return m_instance->answeredBy(); }

    qint64 processId() const override { return m_instance->processId(); }

private:
    std::unique_ptr<ComponentInstance> m_instance;
    RunObserver &m_observer;
    int m_calls = 0;
};

std::unique_ptr<SettlementComponent> createComponent(const ComponentRegistry &registry, RunObserver *observer)
{
    std::unique_ptr<ComponentInstance> instance =
        registry.createInstance(SettlementInterface::ClassId, SettlementInterface::InterfaceId);
    if (observer) {
        observer->instanceCreated(*instance);
        instance = std::make_unique<ObservedInstance>(std::move(instance), *observer);
    }
    return std::make_unique<SettlementComponent>(std::move(instance));
}

} // namespace

RunOutcome runScenario(const Scenario &scenario, ConsoleLog &log, const ComponentRegistry &registry,
                       RunPresenter &presenter, RunObserver *observer)
{
    log.LogSeparator();
    log.AppendLog(scenario.title);
    if (observer)
        observer->runStarted(scenario);

    RunOutcome outcome;
    // Lives outside the try so that after an error the component is kept until presentError has
    // returned.
    std::unique_ptr<SettlementComponent> instance;
    Captured captured;
    try {
        for (const ScenarioStep &step : scenario.steps) {
            // Created at the first step and inside the try: a failure to create becomes the run's
            // error, and a scenario without steps creates nothing.
            if (!instance)
                instance = createComponent(registry, observer);
            const int index = outcome.calls++;
            const CallBlockResult block =
                CallOperation(*instance, log, step.operation, filledInputs(step, index, captured));
            // success is optional, so an unread state is not counted. A false one does not end the
            // run unless the step expected true.
            if (block.success == false)
                ++outcome.failedStates;
            // Told before the checks, so the observer also has the block whose check then fails.
            if (observer)
                observer->stepFinished(index, block);
            checkStep(step, index, block, captured);
        }
        // On success the component is released before the outcome is reported.
        instance.reset();
        if (observer)
            observer->runFinished(outcome);
        presenter.presentSuccess();
        return outcome;
    } catch (const Error &e) {
        outcome.error = e;
    } catch (const std::exception &e) {
        // Nothing may leave a run: what the platform raised still ends it as
        // an error.
        outcome.error = Error(ErrorKind::Unexpected, QString::fromLocal8Bit(e.what()));
    }
    if (observer)
        observer->runFinished(outcome);
    presenter.presentError(*outcome.error);
    instance.reset();
    return outcome;
}

} // namespace settlement
