/*
 * Writes a duration with three significant digits, trying units from small to large and, within
 * each, fewer and fewer decimals until the rounded text fits.
 */
#include "base/duration.h"

#include <iterator>

namespace settlement {

QString durationText(std::chrono::microseconds duration)
{
    const qint64 us = duration.count();
    if (us < 0)
        return QStringLiteral("-") + durationText(std::chrono::microseconds(-us));
    if (us < 1000)
        return QStringLiteral("%1 µs").arg(us);
    struct Unit
    {
        double perUnit;
        const char16_t *symbol;
    };
    const Unit units[] = {{1e3, u"ms"}, {1e6, u"s"}};
    for (const Unit &unit : units) {
        const double value = double(us) / unit.perUnit;
        // Rounded first, so that 9.996 ms reads "10.0 ms" and 999.7 ms "1.00 s".
        for (int decimals = 2; decimals >= 0; --decimals) {
            const QString text = QString::number(value, 'f', decimals);
            const double shown = text.toDouble();
            const double limit = decimals == 2 ? 10 : decimals == 1 ? 100 : 1000;
            // 9996 µs gives "10.00", not below 10, then "10.0", which fits. 999700 µs fails even
            // as "1000" ms and moves on to seconds. The last unit takes any size: 5000 s stays
            // "5000 s".
            if (shown < limit || (decimals == 0 && &unit == &units[std::size(units) - 1]))
                return text + u' ' + QString::fromUtf16(unit.symbol);
        }
    }
    return {};
}

} // namespace settlement
