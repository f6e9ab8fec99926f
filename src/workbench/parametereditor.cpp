#include "workbench/parametereditor.h"

#include "base/inputfile.h"
#include "base/outputfile.h"
#include "base/pathbytes.h"
#include "scenariofiles/scenariofile.h"
#include "xmlviewer/xmlhighlighter.h"
#include "xmlviewer/xmloutline.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStringDecoder>
#include <QTimer>
#include <QVBoxLayout>
#include <QXmlStreamReader>

namespace settlement {

namespace {

// Checking is put off while the user types this fast, and longer for a long text.
constexpr int checkDelayMs = 120;

} // namespace

QString lengthText(const QString &text)
{
    qsizetype pairs = 0;
    for (qsizetype i = 0; i + 1 < text.size(); ++i) {
        if (text.at(i).isHighSurrogate() && text.at(i + 1).isLowSurrogate()) {
            ++pairs;
            ++i;
        }
    }
    QString shown = QStringLiteral("长度：%1 个 UTF-16 代码单元").arg(text.size());
    if (pairs > 0)
        shown += QStringLiteral("（%1 个字符在基本多文种平面之外，各占 2 个）").arg(pairs);
    return shown;
}

QString wellFormedText(const QString &text)
{
    const QStringView trimmed = QStringView(text).trimmed();
    if (!trimmed.startsWith(u'<'))
        return QStringLiteral("不是 XML（不以“<”开始）");
    // A text carries no bytes: the reader ignores the encoding that the
    // declaration names, as the component's reader of texts does.
    QXmlStreamReader reader(text);
    while (!reader.atEnd())
        reader.readNext();
    if (reader.hasError()) {
        // The reader counts code units from 0; a person counts characters from 1.
        qsizetype lineStart = 0;
        for (qint64 line = 1; line < reader.lineNumber() && lineStart >= 0; ++line) {
            lineStart = text.indexOf(u'\n', lineStart);
            if (lineStart >= 0)
                ++lineStart;
        }
        const QStringView before = QStringView(text).mid(std::max<qsizetype>(lineStart, 0), qsizetype(reader.columnNumber()));
        return QStringLiteral("XML 格式不对：第 %1 行第 %2 列：%3")
            .arg(reader.lineNumber())
            .arg(before.toUcs4().size() + 1)
            .arg(reader.errorString());
    }
    return QStringLiteral("XML 格式正确");
}

ParameterEditor::ParameterEditor(const QString &name, const QString &text, FileChooser choose, QWidget *parent)
    : QWidget(parent)
    , m_name(name)
    , m_choose(std::move(choose))
{
    auto *heading = new QLabel(name + QStringLiteral("："), this);
    m_editor = new QPlainTextEdit(this);
    m_editor->setObjectName(QStringLiteral("editor"));
    m_editor->setAccessibleName(name);
    m_editor->setLineWrapMode(QPlainTextEdit::NoWrap);
    m_editor->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    m_editor->setTabChangesFocus(true);
    heading->setBuddy(m_editor);
    m_highlighter = new XmlHighlighter(m_editor->document());

    m_length = new QLabel(this);
    m_length->setObjectName(QStringLiteral("length"));
    m_wellFormed = new QLabel(this);
    m_wellFormed->setObjectName(QStringLiteral("wellFormed"));
    m_wellFormed->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // A long parser message wraps instead of widening the editor.
    m_wellFormed->setWordWrap(true);
    m_problem = new QLabel(this);
    m_problem->setObjectName(QStringLiteral("fileProblem"));
    m_problem->setWordWrap(true);
    m_problem->hide();

    auto *pretty = new QPushButton(QStringLiteral("格式化"), this);
    pretty->setObjectName(QStringLiteral("pretty"));
    pretty->setToolTip(QStringLiteral("把格式正确的 XML 排成缩进的多行"));
    connect(pretty, &QPushButton::clicked, this, [this] { prettyPrint(); });
    auto *load = new QPushButton(QStringLiteral("打开…"), this);
    load->setObjectName(QStringLiteral("load"));
    connect(load, &QPushButton::clicked, this, [this] {
        if (const QString path = m_choose ? m_choose(this, false) : QString(); !path.isEmpty())
            loadFrom(path);
    });
    auto *save = new QPushButton(QStringLiteral("保存…"), this);
    save->setObjectName(QStringLiteral("save"));
    connect(save, &QPushButton::clicked, this, [this] {
        if (const QString path = m_choose ? m_choose(this, true) : QString(); !path.isEmpty()) {
            const QString why = saveTo(path);
            m_problem->setText(why.isEmpty() ? QString() : QStringLiteral("没有保存到 %1：%2").arg(path, why));
            m_problem->setVisible(!why.isEmpty());
        }
    });

    // The buttons beside the heading, what is said of the text under it: a
    // row of both would make the editor too wide to leave the answer room.
    auto *top = new QHBoxLayout;
    top->addWidget(heading, 1);
    top->addWidget(pretty);
    top->addWidget(load);
    top->addWidget(save);
    auto *status = new QHBoxLayout;
    status->addWidget(m_length);
    status->addWidget(m_wellFormed, 1);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->addLayout(top);
    column->addWidget(m_editor, 1);
    column->addLayout(status);
    column->addWidget(m_problem);

    m_check = new QTimer(this);
    m_check->setSingleShot(true);
    connect(m_check, &QTimer::timeout, this, [this] { refresh(); });
    connect(m_editor, &QPlainTextEdit::textChanged, this, [this] {
        // The length is cheap and shown at once; the XML check waits for a pause.
        m_length->setText(lengthText(m_editor->toPlainText()));
        m_check->start(checkDelayMs + int(std::min<qsizetype>(m_editor->document()->characterCount() / 2000, 400)));
        emit textChanged();
    });
    setText(text);
}

QString ParameterEditor::text() const
{
    return m_editor->toPlainText();
}

void ParameterEditor::setText(const QString &text)
{
    m_editor->setPlainText(text);
    m_check->stop();
    refresh();
}

void ParameterEditor::refresh()
{
    const QString text = m_editor->toPlainText();
    m_length->setText(lengthText(text));
    m_wellFormed->setText(wellFormedText(text));
}

QString ParameterEditor::lengthShown() const
{
    return m_length->text();
}

QString ParameterEditor::wellFormedShown() const
{
    if (m_check->isActive())
        const_cast<ParameterEditor *>(this)->refresh();
    return m_wellFormed->text();
}

bool ParameterEditor::prettyPrint()
{
    const XmlOutline outline = outlineXml(text());
    if (outline.error || outline.elements.empty())
        return false;
    setText(outline.pretty.trimmed());
    return true;
}

QString ParameterEditor::loadFrom(const QString &path)
{
    // Through the checked open: a FIFO or a device chosen by mistake is
    // refused without being read, which would hang the window or never end.
    QByteArray bytes;
    QString why;
    if (readInputFile(path, ScenarioFileMaxSize, bytes, why)) {
        QStringDecoder utf8(QStringDecoder::Utf8);
        QString content = utf8(bytes);
        if (utf8.hasError())
            why = QStringLiteral("不是 UTF-8 文本");
        else {
            // As a scenario file's input file is read: the break that ends the
            // last line is no part of the text.
            if (content.endsWith(u"\r\n"))
                content.chop(2);
            else if (content.endsWith(u'\n'))
                content.chop(1);
            setText(content);
        }
    }
    m_problem->setText(why.isEmpty() ? QString() : QStringLiteral("没有读入 %1：%2").arg(shownPath(path), why));
    m_problem->setVisible(!why.isEmpty());
    return why;
}

QString ParameterEditor::saveTo(const QString &path) const
{
    return writeWholeFile(path, text().toUtf8());
}

} // namespace settlement
