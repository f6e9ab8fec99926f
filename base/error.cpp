/*
 * Encodes the description at construction, so what() only returns a stored pointer.
 */
#include "base/error.h"

namespace settlement {

Error::Error(QString description)
    : Error(ErrorKind::ComponentFailed, std::move(description))
{
}

// m_utf8 is built from m_description, which must stay declared before it.
Error::Error(ErrorKind kind, QString description)
    : m_kind(kind)
    , m_description(std::move(description))
    , m_utf8(m_description.toUtf8())
{
}

} // namespace settlement
