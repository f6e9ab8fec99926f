/*
 * Builds the log's separator: a timestamp between two runs of 25 dashes.
 */
#include "scenarios/consolelog.h"

QString separatorLine(const QDateTime &when)
{
    static const QString dashes(25, u'-');
    return dashes + u' ' + when.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) + u' ' + dashes;
}
