// The outline of an XML text for the viewer: the text pretty-printed, every
// element with its place in it and the path that the console's reads walk
// to it ("output\tradeinfo\tradeno", child names below the document element
// joined by "\"), or, for a text that does not parse, the parser's message
// with its line and column. Pure computation: made on a worker thread.
#pragma once

#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <optional>
#include <vector>

namespace settlement {

struct XmlElement
{
    QString name;
    // Below the document element; empty for the document element itself.
    QString readerPath;
    int parent = -1; // index into the outline's elements, -1 for the document element
    std::vector<int> children;
    int row = 0; // among its parent's children
    // The path reads the first child of each name: false when an earlier
    // sibling on the way has the same name, so the path reads another element.
    bool pathReachesIt = true;
    int line = 0; // of its start tag in the pretty text, from 0
    QStringList attributes; // name="value"
    // The attributes' names, in the same order; the reader names an
    // attribute by its element's path and "@name" ("state\error\@info").
    QStringList attributeNames;
};

// The reader path of an element's attribute: "@name" below the element's own
// path ("output\feeitemarray\feeitem\@recipeno", "@version" on the
// document element).
QString attributePath(const XmlElement &element, const QString &name);

struct XmlParseError
{
    QString message;
    qint64 line = 0;
    qint64 column = 0;
};

struct XmlOutline
{
    QString pretty; // the raw text when it does not parse
    std::vector<XmlElement> elements; // in document order; [0] is the document element
    std::optional<XmlParseError> error;
};

// progress gets per mille of the text read; cancel (when set) stops early
// with an empty outline.
XmlOutline outlineXml(const QString &text, const std::atomic<bool> *cancel = nullptr,
                      const std::function<void(int)> &progress = {});

} // namespace settlement
