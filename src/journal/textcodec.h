// How lists are kept in a text column, and the names of error kinds.
#pragma once

#include "base/error.h"
#include "calls/callwrappers.h"

#include <QList>
#include <QStringList>

#include <optional>

namespace settlement {

// JSON arrays: ["text", ...] and [["label", "value"], ...].
QString encodeTexts(const QStringList &texts);
QStringList decodeTexts(const QString &text);
QString encodeFields(const QList<FieldLine> &fields);
QList<FieldLine> decodeFields(const QString &text);

} // namespace settlement
