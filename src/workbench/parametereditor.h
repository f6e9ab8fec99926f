// The editor of one text parameter of an operation: the text with XML
// colours, and beside it, as the user types, its length as the component
// counts it (UTF-16 code units) and whether it is well-formed XML, with the
// line and column where it is not. It pretty-prints on request, and loads
// from and saves to a file.
#pragma once

#include <QString>
#include <QWidget>

#include <functional>

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QTimer;

namespace settlement {

class XmlHighlighter;

// "长度：1030 个 UTF-16 代码单元", with the characters outside the Basic
// Multilingual Plane said where there are any (each counts two).
QString lengthText(const QString &text);

// Whether text is well-formed XML: "XML 格式正确", or where the reader
// stopped and why; a text that does not start with "<" is said to be no XML.
QString wellFormedText(const QString &text);

class ParameterEditor : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ParameterEditor)

public:
    // Asked for a file to open or to save to; an empty text for none.
    using FileChooser = std::function<QString(QWidget *parent, bool save)>;

    ParameterEditor(const QString &name, const QString &text, FileChooser choose, QWidget *parent = nullptr);

    QString text() const;
    void setText(const QString &text);
    QString name() const { return m_name; }

    // The status lines as shown (for tests and the accessibility tree).
    QString lengthShown() const;
    QString wellFormedShown() const;

    // Pretty-prints the text when it is well-formed XML; false otherwise.
    bool prettyPrint();
    // Reads or writes the file; the reason when it could not.
    QString loadFrom(const QString &path);
    QString saveTo(const QString &path) const;

signals:
    void textChanged();

private:
    void refresh();

    QString m_name;
    FileChooser m_choose;
    QPlainTextEdit *m_editor = nullptr;
    QLabel *m_length = nullptr;
    QLabel *m_wellFormed = nullptr;
    QLabel *m_problem = nullptr;
    QTimer *m_check = nullptr;
    XmlHighlighter *m_highlighter = nullptr;
};

} // namespace settlement
