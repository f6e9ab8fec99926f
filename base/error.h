// The one error type of the console: a failed component call, an answer that
// cannot be read, a missing node. It carries a description that the scenario's
// error box shows as it stands, so the text must say what went wrong on its own.
#pragma once

#include <QByteArray>
#include <QString>

#include <exception>

class Error : public std::exception
{
public:
    explicit Error(QString description);

    const QString &description() const noexcept { return m_description; }
    const char *what() const noexcept override { return m_utf8.constData(); }

private:
    QString m_description;
    QByteArray m_utf8;
};
