// The text of one answer of the simulated component: declaration, document
// element, the call state with its error, warning and information entries,
// and the operation's output, written the way a component's pretty printer
// writes it (two blanks a level, CR LF between elements, no break at the end).
#pragma once

#include <QList>
#include <QPair>
#include <QString>

#include <vector>

namespace settlement {

class ResultElement
{
public:
    explicit ResultElement(QString name, QString text = {});

    ResultElement &setAttribute(const QString &name, const QString &value);
    // Returns the new child; hold it only until the next child is added.
    ResultElement &addChild(ResultElement child);
    ResultElement &addChild(const QString &name, const QString &text);

    void write(QString &out, int depth) const;

private:
    QString m_name;
    QString m_text;
    QList<QPair<QString, QString>> m_attributes;
    std::vector<ResultElement> m_children;
};

class ResultDocument
{
public:
    explicit ResultDocument(bool success);

    void addError(const QString &no, const QString &info);
    void addWarning(const QString &no, const QString &info);
    void addInformation(const QString &no, const QString &info);

    ResultElement &output() { return m_output; }

    QString toString() const;

private:
    void addEntry(const QString &kind, const QString &no, const QString &info);

    ResultElement m_state;
    ResultElement m_output;
};

} // namespace settlement
