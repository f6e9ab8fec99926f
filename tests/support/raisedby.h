// The description of the Error that read() raises, or an empty text when it
// raises none.
#pragma once

#include "base/error.h"

#include <QString>

namespace settlement {

template<typename F>
QString raisedBy(F &&read)
{
    try {
        read();
    } catch (const Error &error) {
        return error.description();
    }
    return {};
}

} // namespace settlement
