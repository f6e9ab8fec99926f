/*
 * Builds the fixed texts of the console's log: a timestamp between two runs of 25 dashes, and the
 * banner lines.
 */
#include "scenarios/consolelog.h"

namespace settlement {

QString separatorLine(const QDateTime &when)
{
    static const QString dashes(25, u'-');
    return dashes + u' ' + when.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) + u' ' + dashes;
}

QStringList bannerLines()
{
    return {QStringLiteral("岚澄市医疗保险门诊实时结算HIS接口调用示例"),
            QStringLiteral("本调用示例仅用于演示HIS接口的调用方式，不表示业务流程的处理")};
}

} // namespace settlement
