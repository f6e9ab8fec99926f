/*
 * Builds a result document as a tree of elements and writes it out as indented XML text. A
 * ResultDocument holds two branches, state and output: entries gather under state, and toString
 * writes the root by hand around both. ResultElement::write recurses through the children, and
 * escaped is applied to attribute values and texts at that moment, so the tree holds them
 * unescaped. Element and attribute names are written as they are and must already be valid XML
 * names.
 */
#include "simulator/resultdocument.h"

namespace settlement {

namespace {

const QString LineBreak = QStringLiteral("\r\n");

// Values come from the caller's request too, so every markup character is
// escaped. Line breaks and tabs inside an attribute, and CR inside text, are
// written as references: a parser would otherwise normalise them away.
QString escaped(const QString &value, bool inAttribute)
{
    QString out;
    // A lower bound only: each escaped character takes more room than it had, and the string then
    // grows.
    out.reserve(value.size());
    for (const QChar c : value) {
        switch (c.unicode()) {
        case '&': out += QLatin1String("&amp;"); break;
        case '<': out += QLatin1String("&lt;"); break;
        case '>': out += QLatin1String("&gt;"); break;
        case '"': out += inAttribute ? QLatin1String("&quot;") : QLatin1String("\""); break;
        case '\r': out += QLatin1String("&#13;"); break;
        case '\n': out += inAttribute ? QLatin1String("&#10;") : QLatin1String("\n"); break;
        case '\t': out += inAttribute ? QLatin1String("&#9;") : QLatin1String("\t"); break;
        default: out += c;
        }
    }
    return out;
}

} // namespace

ResultElement::ResultElement(QString name, QString text)
    : m_name(std::move(name))
    , m_text(std::move(text))
{
}

ResultElement &ResultElement::setAttribute(const QString &name, const QString &value)
{
    // Attributes are written in the order they were set. A name is not looked up first, so setting
    // it twice would write it twice, which XML forbids.
    m_attributes.append({name, value});
    return *this;
}

ResultElement &ResultElement::addChild(ResultElement child)
{
    m_children.push_back(std::move(child));
    // Refers to the element now held by the parent, not to the argument, so further calls on the
    // result change the tree.
    return m_children.back();
}

ResultElement &ResultElement::addChild(const QString &name, const QString &text)
{
    return addChild(ResultElement(name, text));
}

void ResultElement::write(QString &out, int depth) const
{
    const QString indent(depth * 2, QLatin1Char(' '));
    out += indent + QLatin1Char('<') + m_name;
    for (const auto &[name, value] : m_attributes)
        out += QLatin1Char(' ') + name + QLatin1String("=\"") + escaped(value, true) + QLatin1Char('"');
    // An element takes one of three forms: self-closing when it has neither children nor text, on
    // one line when it has text only, and otherwise with each child on its own line. Text is not
    // written for an element that has children.
    if (m_children.empty() && m_text.isEmpty()) {
        out += QLatin1String("/>");
        return;
    }
    out += QLatin1Char('>');
    if (m_children.empty()) {
        // No break or indent goes around the text, since a parser would hand that whitespace back
        // as part of the value.
        out += escaped(m_text, false) + QLatin1String("</") + m_name + QLatin1Char('>');
        return;
    }
    for (const ResultElement &child : m_children) {
        out += LineBreak;
        child.write(out, depth + 1);
    }
    out += LineBreak + indent + QLatin1String("</") + m_name + QLatin1Char('>');
}

ResultDocument::ResultDocument(bool success)
    : m_state(QStringLiteral("state"))
    , m_output(QStringLiteral("output"))
{
    m_state.setAttribute(QStringLiteral("success"), success ? QStringLiteral("true") : QStringLiteral("false"));
}

void ResultDocument::addEntry(const QString &kind, const QString &no, const QString &info)
{
    // The entry is attached first and its attributes are set through the returned reference, which
    // puts no before info in the output.
    m_state.addChild(ResultElement(kind)).setAttribute(QStringLiteral("no"), no).setAttribute(QStringLiteral("info"), info);
}

void ResultDocument::addError(const QString &no, const QString &info)
{
    // Adds the entry only; the success attribute stays as the constructor set it.
    addEntry(QStringLiteral("error"), no, info);
}

void ResultDocument::addWarning(const QString &no, const QString &info)
{
    addEntry(QStringLiteral("warning"), no, info);
}

void ResultDocument::addInformation(const QString &no, const QString &info)
{
    addEntry(QStringLiteral("information"), no, info);
}

QString ResultDocument::toString() const
{
    QString out = QStringLiteral(R"(<?xml version="1.0" encoding="utf-16"?>)") + LineBreak;
    out += QStringLiteral(R"(<root version="2.003">)");
    out += LineBreak;
    // Depth 1 because the root element is written here and not by write: both branches are
    // indented by two spaces. An output without content still appears, as a self-closing element.
    m_state.write(out, 1);
    out += LineBreak;
    m_output.write(out, 1);
    out += LineBreak + QStringLiteral("</root>");
    return out;
}

} // namespace settlement
