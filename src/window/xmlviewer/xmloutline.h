// The outline of an XML text for the viewer: the text pretty-printed, every
// element with its place in it and the path that the console's reads walk
// to it ("output\tradeinfo\tradeno", child names below the document element
// joined by "\"), or, for a text that does not parse, the parser's message
// with its line and column. Pure computation: made on a worker thread.
//
// An output can hold a million elements: they are kept compactly (names
// once each, numbers per element, the attributes in one text) and an
// element's strings are made when it is asked for.
#pragma once

#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <optional>
#include <vector>

namespace settlement {

// One element as asked for: made from the outline's compact store.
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

// The elements of an outline, in document order; [0] is the document element.
class XmlElements
{
public:
    size_t size() const { return m_items.size(); }
    bool empty() const { return m_items.empty(); }
    void clear();
    XmlElement operator[](size_t element) const;
    XmlElement front() const { return (*this)[0]; }

    // The same, one field at a time, without making the others.
    QString name(int element) const { return m_names[size_t(m_items[size_t(element)].name)]; }
    QString readerPath(int element) const;
    int parent(int element) const { return m_items[size_t(element)].parent; }
    int row(int element) const { return m_items[size_t(element)].row; }
    int line(int element) const { return m_items[size_t(element)].line; }
    bool pathReachesIt(int element) const { return m_items[size_t(element)].reaches; }
    int childCount(int element) const { return m_items[size_t(element)].childCount; }
    int child(int element, int row) const { return m_children[size_t(m_items[size_t(element)].firstChild + row)]; }
    int attributeCount(int element) const { return m_items[size_t(element)].attributeCount; }
    // name="value", and the name alone.
    QString attribute(int element, int attribute) const;
    QString attributeName(int element, int attribute) const;
    // "@name" below the element's own path.
    QString attributePath(int element, int attribute) const;

    class const_iterator
    {
    public:
        using value_type = XmlElement;
        using difference_type = qsizetype;
        const_iterator(const XmlElements *elements, size_t at) : m_elements(elements), m_at(at) {}
        XmlElement operator*() const { return (*m_elements)[m_at]; }
        const_iterator &operator++()
        {
            ++m_at;
            return *this;
        }
        bool operator==(const const_iterator &other) const { return m_at == other.m_at; }

    private:
        const XmlElements *m_elements;
        size_t m_at;
    };
    const_iterator begin() const { return {this, 0}; }
    const_iterator end() const { return {this, size()}; }

private:
    friend class XmlOutlineBuilder;

    struct Item
    {
        int name = 0; // into m_names
        int parent = -1;
        int row = 0;
        int line = 0;
        int firstChild = 0; // into m_children
        int childCount = 0;
        qsizetype firstAttribute = 0; // into m_attributes
        int attributeCount = 0;
        bool reaches = true;
    };
    struct Attribute
    {
        qsizetype start = 0; // of name="value" in m_attributeText
        int nameLength = 0;
        int length = 0;
    };
    std::vector<Item> m_items;
    std::vector<int> m_children; // each element's children one after the other
    std::vector<QString> m_names;
    std::vector<Attribute> m_attributes;
    QString m_attributeText;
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
    XmlElements elements;
    std::optional<XmlParseError> error;
};

// progress gets per mille of the text read; cancel (when set) stops early
// with an empty outline.
XmlOutline outlineXml(const QString &text, const std::atomic<bool> *cancel = nullptr,
                      const std::function<void(int)> &progress = {});

} // namespace settlement
