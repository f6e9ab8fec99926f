#include "base/error.h"

Error::Error(QString description)
    : Error(ErrorKind::ComponentFailed, std::move(description))
{
}

Error::Error(ErrorKind kind, QString description)
    : m_kind(kind)
    , m_description(std::move(description))
    , m_utf8(m_description.toUtf8())
{
}
