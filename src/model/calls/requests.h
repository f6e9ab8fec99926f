// The two request documents that the console sends as fixed text: the fee
// breakdown request for Divide and the insurance query request for
// MedicareQuery. Each is one line of UTF-16 text, to be passed on unchanged.
#pragma once

#include <QString>

namespace settlement {

QString BuildDivideRequest();
QString BuildMedicareQueryRequest();

} // namespace settlement
