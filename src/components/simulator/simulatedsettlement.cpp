/*
 * Answers the settlement operations from made-up card data and in-memory records. call checks the
 * operation and argument count, then Session::answer picks the method, which builds a
 * ResultDocument and returns its text. Calls share the reader flag, the balance, the running
 * number, one pending breakdown and the map of confirmed trades. A payment takes two calls: divide
 * computes the shares and leaves them in m_pending, then trade moves that record to m_trades and
 * debits the account. Reprint, refund and commit look trades up by number, falling back on the
 * date inside an unknown one.
 */
#include "simulator/simulatedsettlement.h"

#include "base/error.h"
#include "componentmodel/componentregistry.h"
#include "componentmodel/settlementinterface.h"
#include "simulator/money.h"
#include "simulator/requestreader.h"
#include "simulator/resultdocument.h"

#include <QRegularExpression>

#include <algorithm>
#include <map>
#include <optional>

namespace settlement {

namespace {

// Numbers of the state entries. Errors are 1xxx (device and interface),
// 2xxx (request) and 3xxx (trade); warnings 5xxx; information 9xxx.
namespace No {
const QString DeviceNotOpen = QStringLiteral("1001");
const QString NotProvided = QStringLiteral("1002");
const QString BadRequest = QStringLiteral("2001");
const QString NothingToConfirm = QStringLiteral("3001");
const QString BadTradeNo = QStringLiteral("3002");
const QString TradeNotConfirmed = QStringLiteral("3003");
const QString NoFeeNo = QStringLiteral("3004");
const QString DeviceWasClosed = QStringLiteral("5001");
const QString CashNeeded = QStringLiteral("5002");
const QString LowBalance = QStringLiteral("5003");
const QString TradeTime = QStringLiteral("9001");
const QString Reprinted = QStringLiteral("9002");
const QString TradeState = QStringLiteral("9003");
const QString RefundReady = QStringLiteral("9004");
const QString DeviceAlreadyOpen = QStringLiteral("9005");
const QString CentreReached = QStringLiteral("9006");
} // namespace No

// The card in the reader. The holder is invented; the identity card number
// carries a valid check digit, as a real card's would.
namespace Card {
const QString IcNo = QStringLiteral("1101050000123456");
const QString CardNo = QStringLiteral("K10518734");
const QString Name = QStringLiteral("王建国");
const QString Sex = QStringLiteral("男");
const QString Birthday = QStringLiteral("19650512");
const QString IdCardNo = QStringLiteral("110105196505123410");
const QString ValidUntil = QStringLiteral("20301231");
const QString PersonType = QStringLiteral("在职");
const QString InsuranceType = QStringLiteral("城镇职工基本医疗保险");
const QString UnitCode = QStringLiteral("0105003217");
const QString UnitName = QStringLiteral("星河机械制造有限公司");
// In fen, so 356.80 yuan. Every new Session starts from this balance.
constexpr Fen OpeningBalance = 35680;
} // namespace Card

// The fund pays this share of every fee; the personal account pays the rest
// as far as its balance goes, and cash what it does not cover.
constexpr int FundPercent = 60;
// In fen. trade warns only when the balance is below this mark, so exactly 10000 gives no warning;
// medicareQuery reports the same figure.
constexpr Fen LowBalanceMark = 10000;
// A trade number is the hospital's code, the date of the breakdown (yyMMdd)
// and the session's running number: 22 characters.
const QString HospitalCode = QStringLiteral("011100030A");
// What the centre holds for a trade number this session did not make.
constexpr Fen EarlierTradeFee = 12860;

const QString DateFormat = QStringLiteral("yyyyMMdd");
const QString TimeFormat = QStringLiteral("HHmmss");

// The shares of one fee, in fen. split keeps fund + account + cash equal to total, because each
// later share is what the earlier ones leave.
struct Split
{
    Fen total = 0;
    Fen fund = 0;
    Fen account = 0;
    Fen cash = 0;
};

// With a balance of 35680, a total of 100000 gives fund 60000 and own part 40000; the account pays
// 35680 and cash the remaining 4320. A total of 10000 gives 6000, 4000 and no cash. Nothing is
// debited here; the balance is only a limit.
Split split(Fen total, Fen balance)
{
    Split s;
    s.total = total;
    s.fund = proportionOf(total, FundPercent, 100);
    const Fen own = total - s.fund;
    // A negative balance counts as zero, so the account share cannot go negative and push cash
    // above the patient's own part.
    s.account = std::min(own, std::max<Fen>(balance, 0));
    s.cash = own - s.account;
    return s;
}

// Serves both the pending breakdown and confirmed trades. date and time are those of the breakdown
// until trade overwrites them with the moment of confirmation.
struct TradeRecord
{
    QString tradeNo;
    QString feeNo;
    QDate date;
    QTime time; // unknown for a trade of an earlier session
    Split split;
};

// The date inside a well-formed trade number, or an invalid date.
QDate tradeNoDate(const QString &tradeNo)
{
    // Ten characters of hospital code, three captured pairs for year, month and day, then six
    // digits of running number.
    static const QRegularExpression form(QStringLiteral(R"(^[0-9A-Z]{10}(\d\d)(\d\d)(\d\d)\d{6}$)"));
    const QRegularExpressionMatch m = form.match(tradeNo);
    if (!m.hasMatch())
        return {};
    // The two-digit year is read as 2000 to 2099. The pattern lets through impossible dates such
    // as month 13; QDate then comes out invalid, which callers treat like a malformed number.
    return QDate(2000 + m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
}

ResultElement cardElement()
{
    ResultElement ic(QStringLiteral("ic"));
    ic.addChild(QStringLiteral("ic_no"), Card::IcNo);
    ic.addChild(QStringLiteral("cardno"), Card::CardNo);
    ic.addChild(QStringLiteral("personname"), Card::Name);
    ic.addChild(QStringLiteral("sex"), Card::Sex);
    ic.addChild(QStringLiteral("birthday"), Card::Birthday);
    ic.addChild(QStringLiteral("idcardno"), Card::IdCardNo);
    ic.addChild(QStringLiteral("validdate"), Card::ValidUntil);
    return ic;
}

// Shared by divide, trade, rePrintInvoice and refundmentDivide, so the four answers list the
// shares under the same names and in the same order.
ResultElement sumPayElement(const Split &s)
{
    ResultElement sum(QStringLiteral("sumpay"));
    sum.addChild(QStringLiteral("feeall"), formatAmount(s.total));
    sum.addChild(QStringLiteral("fundpay"), formatAmount(s.fund));
    sum.addChild(QStringLiteral("personcountpay"), formatAmount(s.account));
    sum.addChild(QStringLiteral("cashpay"), formatAmount(s.cash));
    return sum;
}

// Leaves tradetime out altogether when the time is unknown, as it is for the records findTrade
// makes up from a number alone.
void addTradeTime(ResultElement &tradeInfo, const TradeRecord &trade)
{
    tradeInfo.addChild(QStringLiteral("tradedate"), trade.date.toString(DateFormat));
    if (trade.time.isValid())
        tradeInfo.addChild(QStringLiteral("tradetime"), trade.time.toString(TimeFormat));
}

// A whole answer holding one error entry and no output children. For call this is still a
// successful call: the failure shows only in the document's state.
QString failure(const QString &no, const QString &info)
{
    ResultDocument answer(false);
    answer.addError(no, info);
    return answer.toString();
}

} // namespace

class SimulatedSettlement::Session
{
public:
    explicit Session(Clock clock)
        : m_clock(std::move(clock))
    {
        // Calling an empty std::function throws, so the default is put in place once and the
        // methods can call m_clock without checking.
        if (!m_clock)
            m_clock = [] { return QDateTime::currentDateTime(); };
    }

    // Relies on call having checked the argument count, since arguments.at is used without a test
    // of its own. The reader check comes first, so a card operation on a closed reader changes no
    // state.
    QString answer(int operation, const QStringList &arguments)
    {
        using namespace SettlementInterface;
        if (needsReader(operation) && !m_deviceOpen)
            return failure(No::DeviceNotOpen, QStringLiteral("读卡设备未打开，请先调用打开读卡设备接口"));
        switch (static_cast<Operation>(operation)) {
        case OpenDevice: return openDevice();
        case CloseDevice: return closeDevice();
        case GetCardInfo: return getCardInfo();
        case GetPersonInfo: return getPersonInfo();
        case Divide: return divide(arguments.at(0));
        case Trade: return trade();
        case RePrintInvoice: return rePrintInvoice(arguments.at(0), arguments.at(1));
        case RefundmentDivide: return refundmentDivide(arguments.at(0));
        case MedicareQuery: return medicareQuery(arguments.at(0));
        case CommitTradeState: return commitTradeState(arguments.at(0));
        case Reserved10:
        case Reserved11: break;
        }
        return failure(No::NotProvided, QStringLiteral("该接口为保留接口，暂未提供"));
    }

private:
    // Operations that read the card; the others work on the centre's records.
    static bool needsReader(int operation)
    {
        using namespace SettlementInterface;
        // Trade is listed although it works from m_pending. Closing the reader after a breakdown
        // keeps m_pending, but it can be confirmed only once the reader is open again.
        return operation == GetCardInfo || operation == GetPersonInfo || operation == Divide || operation == Trade
            || operation == RefundmentDivide;
    }

    QString openDevice()
    {
        ResultDocument answer(true);
        // The flag is tested before it is set, so that a repeated open can be told apart. It still
        // succeeds, with an information entry added.
        if (m_deviceOpen)
            answer.addInformation(No::DeviceAlreadyOpen, QStringLiteral("读卡设备已经打开"));
        m_deviceOpen = true;
        answer.output().addChild(QStringLiteral("devicestate"), QStringLiteral("1"));
        return answer.toString();
    }

    QString closeDevice()
    {
        ResultDocument answer(true);
        // Closing a closed reader is a success with a warning. Balance, pending breakdown and
        // trades are untouched by opening and closing.
        if (!m_deviceOpen)
            answer.addWarning(No::DeviceWasClosed, QStringLiteral("读卡设备未打开，无需关闭"));
        m_deviceOpen = false;
        answer.output().addChild(QStringLiteral("devicestate"), QStringLiteral("0"));
        return answer.toString();
    }

    QString getCardInfo()
    {
        ResultDocument answer(true);
        answer.output().addChild(cardElement());
        return answer.toString();
    }

    QString getPersonInfo()
    {
        ResultDocument answer(true);
        ResultElement &output = answer.output();
        output.addChild(cardElement());
        ResultElement basic(QStringLiteral("basicinfo"));
        basic.addChild(QStringLiteral("persontype"), Card::PersonType);
        basic.addChild(QStringLiteral("insurancetype"), Card::InsuranceType);
        basic.addChild(QStringLiteral("unitcode"), Card::UnitCode);
        basic.addChild(QStringLiteral("unitname"), Card::UnitName);
        output.addChild(std::move(basic));
        output.addChild(QStringLiteral("personcount"), formatAmount(m_balance));
        return answer.toString();
    }

    // Computes a breakdown without debiting anything: m_balance stays as it is until trade. A
    // request that cannot be read returns early, using up no running number and leaving an earlier
    // pending breakdown in place.
    QString divide(const QString &requestText)
    {
        DivideRequestReading reading = readDivideRequest(requestText);
        if (!reading.request)
            return failure(No::BadRequest, reading.problem);
        const DivideRequest &request = *reading.request;

        // The clock is read once, so the date inside the trade number and the recorded date and
        // time cannot fall on different sides of midnight.
        const QDateTime now = m_clock();
        TradeRecord pending;
        // The running number is padded to six digits: the session's first breakdown on 15 March
        // 2024 becomes 011100030A240315000001. tradeNoDate must be able to parse what is built
        // here, so the two have to change together.
        pending.tradeNo = HospitalCode + now.toString(QStringLiteral("yyMMdd"))
                        + QStringLiteral("%1").arg(++m_sequence, 6, 10, QLatin1Char('0'));
        pending.feeNo = request.feeNo;
        pending.date = now.date();
        pending.time = now.time();
        pending.split = split(request.total, m_balance);

        ResultDocument answer(true);
        // Needing cash does not fail the breakdown; the warning only tells the amount to collect.
        if (pending.split.cash > 0) {
            answer.addWarning(No::CashNeeded, QStringLiteral("个人账户余额不足，需现金支付%1元")
                                                  .arg(formatAmount(pending.split.cash)));
        }
        ResultElement &output = answer.output();
        ResultElement tradeInfo(QStringLiteral("tradeinfo"));
        tradeInfo.addChild(QStringLiteral("tradeno"), pending.tradeNo);
        tradeInfo.addChild(QStringLiteral("feeno"), pending.feeNo);
        tradeInfo.addChild(QStringLiteral("curetype"), request.cureType);
        tradeInfo.addChild(QStringLiteral("illtype"), request.illType);
        addTradeTime(tradeInfo, pending);
        output.addChild(std::move(tradeInfo));
        ResultElement items(QStringLiteral("feeitemarray"));
        for (const FeeItem &item : request.items) {
            // The reference is valid only until the next addChild on items, so the attributes are
            // set within the same pass of the loop.
            ResultElement &feeItem = items.addChild(ResultElement(QStringLiteral("feeitem")));
            for (const auto &[name, value] : item.echoed)
                feeItem.setAttribute(name, value);
        }
        output.addChild(std::move(items));
        // The output is filled from pending before it is moved into m_pending below; after the
        // move its strings could no longer be relied on.
        output.addChild(sumPayElement(pending.split));
        output.addChild(QStringLiteral("personcount"), formatAmount(m_balance));

        // A newer breakdown replaces one that was never confirmed.
        m_pending = std::move(pending);
        return answer.toString();
    }

    // Confirms the one pending breakdown, with the shares divide computed rather than new ones.
    QString trade()
    {
        if (!m_pending)
            return failure(No::NothingToConfirm, QStringLiteral("没有待确认的费用分解，请先调用费用分解接口"));
        TradeRecord done = std::move(*m_pending);
        // Moving out of an optional leaves it engaged, so it has to be reset. Otherwise a second
        // Trade would confirm an emptied record instead of answering that nothing is waiting.
        m_pending.reset();
        const QDateTime now = m_clock();
        // The record now carries the time of confirmation, while the date inside its number
        // remains that of the breakdown.
        done.date = now.date();
        done.time = now.time();
        const Fen before = m_balance;
        // Cannot go below zero: divide capped the account share at the balance, and only a Trade,
        // which uses up the pending record, changes the balance in between. For a total of 100000
        // it drops from 35680 to 0 and the warning follows; for 10000 it drops to 31680 and none
        // does.
        m_balance -= done.split.account;

        ResultDocument answer(true);
        if (m_balance < LowBalanceMark) {
            answer.addWarning(No::LowBalance, QStringLiteral("个人账户余额已低于%1元").arg(formatAmount(LowBalanceMark)));
        }
        answer.addInformation(No::TradeTime,
                              QStringLiteral("交易时间：") + now.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
        ResultElement &output = answer.output();
        ResultElement tradeInfo(QStringLiteral("tradeinfo"));
        tradeInfo.addChild(QStringLiteral("tradeno"), done.tradeNo);
        tradeInfo.addChild(QStringLiteral("feeno"), done.feeNo);
        addTradeTime(tradeInfo, done);
        output.addChild(std::move(tradeInfo));
        output.addChild(sumPayElement(done.split));
        output.addChild(QStringLiteral("personcountbeforesub"), formatAmount(before));
        output.addChild(QStringLiteral("personcountaftersub"), formatAmount(m_balance));

        // The key is a copy of its own, because moving done into the map may empty done.tradeNo.
        const QString tradeNo = done.tradeNo;
        m_trades.insert_or_assign(tradeNo, std::move(done));
        return answer.toString();
    }

    // Either trade is set, or no and problem hold what the caller passes on to failure.
    struct Lookup
    {
        std::optional<TradeRecord> trade;
        // When there is no trade: the error entry that says why.
        QString no;
        QString problem;
    };

    // The confirmed trade a number names: one of this session, or one the
    // centre holds from before.
    Lookup findTrade(const QString &tradeNo) const
    {
        // Confirmed trades come first, and the record is copied into the result, so callers do not
        // hold on to the map's entry.
        if (const auto found = m_trades.find(tradeNo); found != m_trades.end())
            return {found->second, {}, {}};
        // Has to come before the date check: a pending number is well formed too and would
        // otherwise be taken for a trade of an earlier session.
        if (m_pending && m_pending->tradeNo == tradeNo)
            return {std::nullopt, No::TradeNotConfirmed, QStringLiteral("交易%1尚未确认").arg(tradeNo)};
        const QDate date = tradeNoDate(tradeNo);
        if (!date.isValid())
            return {std::nullopt, No::BadTradeNo, badTradeNo(tradeNo)};
        // Made up afresh on each lookup and never stored in m_trades. feeNo stays empty and time
        // stays invalid, since the number tells neither.
        TradeRecord earlier;
        earlier.tradeNo = tradeNo;
        earlier.date = date;
        // Passing the fee as the balance too makes sure the account covers the whole own part:
        // 12860 splits into fund 7716, account 5144 and cash 0, whatever m_balance is.
        earlier.split = split(EarlierTradeFee, EarlierTradeFee);
        return {std::move(earlier), {}, {}};
    }

    static QString badTradeNo(const QString &tradeNo)
    {
        return QStringLiteral("交易流水号“%1”格式不正确").arg(tradeNo);
    }

    // Changes no record. The receipt shows the feeNo passed in, not the stored one, and an
    // unusable trade number is reported ahead of an empty feeNo.
    QString rePrintInvoice(const QString &tradeNo, const QString &feeNo)
    {
        const Lookup lookup = findTrade(tradeNo);
        if (!lookup.trade)
            return failure(lookup.no, lookup.problem);
        const TradeRecord &trade = *lookup.trade;
        if (feeNo.isEmpty())
            return failure(No::NoFeeNo, QStringLiteral("收费单据号为空"));

        // Used only for the print date and time; tradeinfo keeps the date of the trade itself.
        const QDateTime now = m_clock();
        ResultDocument answer(true);
        answer.addInformation(No::Reprinted, QStringLiteral("收据已重打，收费单据号%1").arg(feeNo));
        ResultElement &output = answer.output();
        ResultElement tradeInfo(QStringLiteral("tradeinfo"));
        tradeInfo.addChild(QStringLiteral("tradeno"), trade.tradeNo);
        tradeInfo.addChild(QStringLiteral("feeno"), feeNo);
        addTradeTime(tradeInfo, trade);
        output.addChild(std::move(tradeInfo));
        output.addChild(sumPayElement(trade.split));
        output.addChild(QStringLiteral("printdate"), now.toString(DateFormat));
        output.addChild(QStringLiteral("printtime"), now.toString(TimeFormat));
        return answer.toString();
    }

    // Works out the amounts only: neither m_balance nor m_trades changes, so repeating the call
    // gives the same answer.
    QString refundmentDivide(const QString &tradeNo)
    {
        const Lookup lookup = findTrade(tradeNo);
        if (!lookup.trade)
            return failure(lookup.no, lookup.problem);
        const TradeRecord &trade = *lookup.trade;

        ResultDocument answer(true);
        answer.addInformation(No::RefundReady, QStringLiteral("退费分解完成，退还个人账户%1元，退还现金%2元")
                                                   .arg(formatAmount(trade.split.account), formatAmount(trade.split.cash)));
        ResultElement &output = answer.output();
        ResultElement tradeInfo(QStringLiteral("tradeinfo"));
        tradeInfo.addChild(QStringLiteral("tradeno"), trade.tradeNo);
        tradeInfo.addChild(QStringLiteral("icno"), Card::IcNo);
        tradeInfo.addChild(QStringLiteral("personname"), Card::Name);
        addTradeTime(tradeInfo, trade);
        output.addChild(std::move(tradeInfo));
        output.addChild(sumPayElement(trade.split));
        return answer.toString();
    }

    // Does not go through findTrade, which answers a pending number with an error and treats an
    // unknown well-formed one as confirmed. Here both are successes with state 0, and only a
    // malformed number fails.
    QString commitTradeState(const QString &tradeNo)
    {
        // A trade that was broken down but never confirmed is rolled back; so
        // is one the centre holds unconfirmed from an earlier session.
        QString state = QStringLiteral("1");
        QString meaning = QStringLiteral("交易已完成，无需回退");
        QDate date;
        if (const auto found = m_trades.find(tradeNo); found != m_trades.end()) {
            date = found->second.date;
        } else if (m_pending && m_pending->tradeNo == tradeNo) {
            // The date is copied before the reset destroys the record. Nothing has to be paid
            // back, because divide debits nothing. Asking again with the same number reaches the
            // last branch, which reads the same date from the number and answers alike.
            date = m_pending->date;
            m_pending.reset();
            state = QStringLiteral("0");
            meaning = QStringLiteral("交易未完成，已回退");
        } else {
            date = tradeNoDate(tradeNo);
            if (!date.isValid())
                return failure(No::BadTradeNo, badTradeNo(tradeNo));
            state = QStringLiteral("0");
            meaning = QStringLiteral("交易未完成，已回退");
        }

        ResultDocument answer(true);
        answer.addInformation(No::TradeState, meaning);
        ResultElement &output = answer.output();
        ResultElement tradeInfo(QStringLiteral("tradeinfo"));
        tradeInfo.addChild(QStringLiteral("tradeno"), tradeNo);
        tradeInfo.addChild(QStringLiteral("tradedate"), date.toString(DateFormat));
        output.addChild(std::move(tradeInfo));
        output.addChild(QStringLiteral("tradestate"), state);
        return answer.toString();
    }

    // The request is only checked for being valid XML; its content has no influence on the answer.
    QString medicareQuery(const QString &request)
    {
        if (const QString problem = xmlProblem(request); !problem.isEmpty())
            return failure(No::BadRequest, QStringLiteral("医保查询入参不是有效的XML：") + problem);

        const QDateTime now = m_clock();
        ResultDocument answer(true);
        answer.addInformation(No::CentreReached, QStringLiteral("医保中心连接正常"));
        ResultElement &output = answer.output();
        ResultElement centre(QStringLiteral("center"));
        centre.addChild(QStringLiteral("centercode"), QStringLiteral("110000"));
        centre.addChild(QStringLiteral("centername"), QStringLiteral("市医疗保险事务管理中心"));
        centre.addChild(QStringLiteral("centerstate"), QStringLiteral("1"));
        output.addChild(std::move(centre));
        ResultElement policy(QStringLiteral("policy"));
        policy.addChild(QStringLiteral("year"), now.toString(QStringLiteral("yyyy")));
        // Dividing by 100.0 avoids integer division, which would give 0; 60 is written as 0.60.
        policy.addChild(QStringLiteral("fundratio"), QString::number(FundPercent / 100.0, 'f', 2));
        policy.addChild(QStringLiteral("lowbalance"), formatAmount(LowBalanceMark));
        output.addChild(std::move(policy));
        output.addChild(QStringLiteral("querydate"), now.toString(DateFormat));
        output.addChild(QStringLiteral("querytime"), now.toString(TimeFormat));
        return answer.toString();
    }

    Clock m_clock;
    bool m_deviceOpen = false;
    // In fen. Only trade changes it.
    Fen m_balance = Card::OpeningBalance;
    // The last running number given out. It does not restart on a new day, so numbers stay
    // distinct within the session.
    int m_sequence = 0;
    // At most one breakdown waits: divide sets or replaces it, trade and commitTradeState clear
    // it.
    std::optional<TradeRecord> m_pending;
    // Confirmed trades by trade number; entries are added by trade and not removed while the
    // session lives.
    std::map<QString, TradeRecord> m_trades;
};

SimulatedSettlement::SimulatedSettlement(Clock clock)
    : m_session(std::make_unique<Session>(std::move(clock)))
{
}

// Defined here, where Session is complete, because the unique_ptr's deleter needs the full type.
SimulatedSettlement::~SimulatedSettlement() = default;

// The first field of the result says whether the call itself was possible. An answer built by
// failure therefore still comes back with true.
CallResult SimulatedSettlement::call(int operation, const QStringList &arguments)
{
    if (QString problem = SettlementInterface::callProblem(operation, arguments.size()); !problem.isEmpty())
        return {false, {}, std::move(problem)};
    return {true, m_session->answer(operation, arguments), {}};
}

void registerSimulatedSettlement(ComponentRegistry &registry)
{
    // Each creation makes a new simulator with its own session, so balance and trades are not
    // shared between instances. A foreign interface identifier throws before anything is created.
    registry.registerClass(SettlementInterface::ClassId, [](const QUuid &interfaceId) {
        if (interfaceId != SettlementInterface::InterfaceId)
            throw ComponentRegistry::interfaceNotSupported(SettlementInterface::ClassId, interfaceId);
        return std::make_unique<SimulatedSettlement>();
    });
}

} // namespace settlement
