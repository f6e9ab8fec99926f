/*
 * Shows an XML text beside a tree of its elements, with the path of the current row below and a
 * find row that can be opened. The constructor builds the widgets and starts a worker thread that
 * outlines the XML and finds the line starts; a queued call brings both back to the GUI thread,
 * where showOutline fills the tree and the text. From then on the tree's current row drives the
 * rest: rowSelected sets the path and moves the caret. Finding shares that caret with it, so a
 * search goes on from the row last chosen. The destructor has to stop the worker before any widget
 * goes.
 */
#include "xmlviewer/xmlviewer.h"

#include "xmlviewer/xmloutlinemodel.h"
#include "xmlviewer/xmltextview.h"

#include <QApplication>
#include <QClipboard>
#include <QDateTime>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QSplitter>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>

#include <algorithm>

namespace settlement {

namespace {
// An element with more children than this starts closed.
constexpr size_t expandLimit = 200;
} // namespace

XmlViewer::XmlViewer(const QString &xml, QWidget *parent)
    : QWidget(parent, Qt::Window)
{
    setObjectName(QStringLiteral("xmlViewer"));
    // close() also deletes the viewer, so it has to be made with new, and a pointer kept to it is
    // stale after closing.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("查看XML"));

    m_status = new QLabel(QStringLiteral("正在读取…"), this);
    m_status->setObjectName(QStringLiteral("xmlStatus"));
    m_status->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_status->setWordWrap(true);
    m_progress = new QProgressBar(this);
    m_progress->setObjectName(QStringLiteral("xmlProgress"));
    m_progress->setRange(0, 1000);

    m_model = new XmlOutlineModel(this);
    m_tree = new QTreeView(this);
    m_tree->setObjectName(QStringLiteral("xmlTree"));
    m_tree->setAccessibleName(QStringLiteral("元素"));
    m_tree->setModel(m_model);
    m_tree->setHeaderHidden(true);
    // Lets the tree measure one row and take its height for the rest, which a large document
    // needs; it holds only while rows have the same height.
    m_tree->setUniformRowHeights(true);
    // Sizing the column to its contents would measure every row.
    m_tree->header()->setStretchLastSection(true);

    m_text = new XmlTextView(this);
    m_text->setObjectName(QStringLiteral("xmlText"));
    m_text->setAccessibleName(QStringLiteral("XML文本"));

    m_splitter = new QSplitter(this);
    m_splitter->addWidget(m_tree);
    m_splitter->addWidget(m_text);
    m_splitter->setStretchFactor(1, 2);
    // A handle dragged by the user ends the fixed thirds, or the next resizeEvent would undo the
    // drag.
    connect(m_splitter, &QSplitter::splitterMoved, this, [this] { m_keepThirds = false; });

    auto *pathLabel = new QLabel(QStringLiteral("读取路径："), this);
    m_path = new QLineEdit(this);
    m_path->setObjectName(QStringLiteral("readerPath"));
    m_path->setReadOnly(true);
    m_path->setPlaceholderText(QStringLiteral("根元素：读取路径从它下面开始"));
    pathLabel->setBuddy(m_path);
    m_copyPath = new QPushButton(QStringLiteral("复制路径"), this);
    m_copyPath->setObjectName(QStringLiteral("copyPath"));
    m_copyPath->setEnabled(false);
    connect(m_copyPath, &QPushButton::clicked, this, [this] { QApplication::clipboard()->setText(m_path->text()); });

    // The find row, under the text: a match it finds is never under it.
    m_findRow = new QWidget(this);
    m_findRow->setObjectName(QStringLiteral("xmlFind"));
    m_findText = new QLineEdit(m_findRow);
    m_findText->setObjectName(QStringLiteral("xmlFindText"));
    m_findText->setAccessibleName(QStringLiteral("查找内容"));
    m_findText->setClearButtonEnabled(true);
    // Enter is caught in eventFilter before the line edit handles it.
    m_findText->installEventFilter(this);
    auto *previous = new QToolButton(m_findRow);
    previous->setArrowType(Qt::UpArrow);
    previous->setToolTip(QStringLiteral("上一个 (Shift+Enter, Shift+F3)"));
    previous->setAccessibleName(QStringLiteral("上一个"));
    auto *next = new QToolButton(m_findRow);
    next->setArrowType(Qt::DownArrow);
    next->setToolTip(QStringLiteral("下一个 (Enter, F3)"));
    next->setAccessibleName(QStringLiteral("下一个"));
    m_findCount = new QLabel(m_findRow);
    m_findCount->setObjectName(QStringLiteral("xmlFindCount"));
    auto *closeFindButton = new QToolButton(m_findRow);
    closeFindButton->setText(QStringLiteral("×"));
    closeFindButton->setToolTip(QStringLiteral("关闭 (Esc)"));
    closeFindButton->setAccessibleName(QStringLiteral("关闭查找"));
    closeFindButton->setAutoRaise(true);
    auto *findRow = new QHBoxLayout(m_findRow);
    findRow->setContentsMargins(0, 0, 0, 0);
    findRow->addWidget(new QLabel(QStringLiteral("查找："), m_findRow));
    findRow->addWidget(m_findText, 1);
    findRow->addWidget(previous);
    findRow->addWidget(next);
    findRow->addWidget(m_findCount);
    findRow->addWidget(closeFindButton);
    m_findRow->hide();
    connect(m_findText, &QLineEdit::textChanged, this, [this] {
        // Typing on keeps the place: the first match from where the last began.
        m_text->setPosition(m_text->selectionStart());
        findNext();
    });
    connect(previous, &QToolButton::clicked, this, [this] { findNext(true); });
    connect(next, &QToolButton::clicked, this, [this] { findNext(); });
    connect(closeFindButton, &QToolButton::clicked, this, [this] { closeFind(); });
    auto *find = new QShortcut(QKeySequence::Find, this, [this] { openFind(); });
    // The keys work only while the focus is inside this viewer. With the default window-wide
    // context, two viewers in the panes of one window would make the same key ambiguous.
    find->setContext(Qt::WidgetWithChildrenShortcut);
    auto *f3 = new QShortcut(QKeySequence(Qt::Key_F3), this, [this] { findNext(); });
    f3->setContext(Qt::WidgetWithChildrenShortcut);
    auto *shiftF3 = new QShortcut(QKeySequence(Qt::SHIFT | Qt::Key_F3), this, [this] { findNext(true); });
    shiftF3->setContext(Qt::WidgetWithChildrenShortcut);
    // Ctrl+W closes the viewer that is a window (not the one a workbench shows in a pane).
    auto *closeKey = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_W), this, [this] {
        if (isWindow())
            close();
    });
    closeKey->setContext(Qt::WidgetWithChildrenShortcut);

    auto *pathRow = new QHBoxLayout;
    pathRow->addWidget(pathLabel);
    pathRow->addWidget(m_path, 1);
    pathRow->addWidget(m_copyPath);
    auto *column = new QVBoxLayout(this);
    column->addWidget(m_status);
    column->addWidget(m_progress);
    column->addWidget(m_splitter, 1);
    column->addWidget(m_findRow);
    column->addLayout(pathRow);
    resize(760, 520);

    connect(m_tree->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex &current) { rowSelected(current); });

    // The thread has its own copy of the string and touches no widget directly: progress and
    // result go through queued calls, which run on the GUI thread.
    m_worker = std::thread([this, xml] {
        auto outline = std::make_unique<XmlOutline>(outlineXml(xml, &m_cancel, [this](int perMille) {
            QMetaObject::invokeMethod(m_progress, [bar = m_progress, perMille] { bar->setValue(perMille); },
                                      Qt::QueuedConnection);
        }));
        // The flag is set by the destructor, so there is no one left to show the result to, and
        // the outline may be incomplete.
        if (m_cancel)
            return;
        // Worked out here because the scan goes through the whole text; setText would otherwise do
        // it on the GUI thread.
        auto lines = std::make_shared<std::vector<qsizetype>>(XmlTextView::lineStartsOf(outline->pretty));
        // Freed with the call when the viewer is gone before it runs.
        std::shared_ptr<XmlOutline> done(std::move(outline));
        QMetaObject::invokeMethod(
            this, [this, done, lines] { showOutline(std::make_unique<XmlOutline>(std::move(*done)), std::move(*lines)); },
            Qt::QueuedConnection);
    });
}

// The join belongs in this body: the thread uses members and the progress bar, and the child
// widgets are deleted only afterwards, by the base class. A thread still joinable when destroyed
// would end the program. Calls still queued for this object are dropped with it.
XmlViewer::~XmlViewer()
{
    m_cancel = true;
    if (m_worker.joinable())
        m_worker.join();
}

// Runs on the GUI thread, once the worker is done. The order matters: the outline is stored first,
// then the tree and the text are filled, then a row is selected, and loaded() comes last so that
// its receivers find everything in place.
void XmlViewer::showOutline(std::unique_ptr<XmlOutline> outline, std::vector<qsizetype> lineStarts)
{
    m_outline = std::move(outline);
    if (m_outline->error) {
        const XmlParseError &e = *m_outline->error;
        // The message is put in last: a "%1" inside it would otherwise be taken for a marker by a
        // later arg().
        m_status->setText(QStringLiteral("不是可读的XML：第 %1 行第 %2 列：%3").arg(e.line).arg(e.column).arg(e.message));
    } else {
        m_status->setText(QStringLiteral("共 %1 个元素").arg(m_outline->elements.size()));
        // The model gets a bare pointer and m_outline stays the owner, so the outline must not be
        // replaced while the model still uses it.
        m_model->setOutline(m_outline.get());
        // The document element and those of its children that have few children open.
        const QModelIndex root = m_model->indexOf(0);
        m_tree->expand(root);
        const XmlElements &elements = m_outline->elements;
        // The root opens however many children it has. Of those, one with 200 children opens and
        // one with 201 stays closed; deeper levels are not opened here.
        for (int row = 0; row < elements.childCount(0); ++row) {
            const int child = elements.child(0, row);
            if (size_t(elements.childCount(child)) <= expandLimit)
                m_tree->expand(m_model->indexOf(child));
        }
    }
    // A search made while the text was still loading ran on an empty view. Its needle may be the
    // same, so only this flag makes the next search go through the new text.
    m_searched = false;
    // Has to come before a row is selected: rowSelected asks the view for its line starts. A text
    // over the limit, or one that failed to parse, is shown without colours.
    m_text->setText(m_outline->pretty, m_outline->pretty.size() <= colourLimit && !m_outline->error,
                    std::move(lineStarts));
    m_progress->hide();
    m_loaded = true;
    if (!m_outline->elements.empty())
        m_tree->setCurrentIndex(m_model->indexOf(0));
    emit loaded();
}

// Goes through the tree, so that rowSelected updates the path and the caret. The model has an
// outline only after showOutline has run without an error. Choosing the row that is already
// current signals no change, so the caret stays where it is.
void XmlViewer::selectElement(int element)
{
    m_tree->setCurrentIndex(m_model->indexOf(element));
}

// Only asks for the thirds; the sizes are set at the next resizeEvent.
void XmlViewer::setSplitOrientation(Qt::Orientation orientation)
{
    m_splitter->setOrientation(orientation);
    m_keepThirds = true;
}

void XmlViewer::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The layout has placed the splitter by now: the tree a third, the text
    // the rest, whatever their size hints say.
    if (m_keepThirds) {
        const int length = m_splitter->orientation() == Qt::Vertical ? m_splitter->height() : m_splitter->width();
        // The second size is the remainder, so that nothing is lost in rounding: 700 gives 233 and
        // 467.
        m_splitter->setSizes({length / 3, length - length / 3});
    }
}

QString XmlViewer::selectedPath() const
{
    return m_path->text();
}

void XmlViewer::setCall(const QString &operation, const QDateTime &when)
{
    // Both values go into one arg() call, so an operation name containing "%2" is kept as it is.
    setWindowTitle(QStringLiteral("%1 的XML输出（%2）").arg(operation, when.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))));
}

void XmlViewer::showOver(QWidget *window)
{
    // Its frame's size is not known before it is shown: the client area is
    // centred, which the frame's few pixels hardly move.
    const QRect over = window->frameGeometry();
    QRect placed(QPoint(0, 0), size());
    placed.moveCenter(over.center());
    if (const QScreen *screen = window->screen()) {
        const QRect room = screen->availableGeometry();
        // Keeps the viewer on the screen of the other window: on one 1920 wide starting at 0, a
        // viewer 760 wide gets a left edge of at most 1159. The inner max serves a viewer wider
        // than the screen: the upper bound would fall below the lower one, which std::clamp does
        // not allow, so the left edge is kept in view instead.
        placed.moveLeft(std::clamp(placed.left(), room.left(), std::max(room.left(), room.right() - placed.width())));
        placed.moveTop(std::clamp(placed.top(), room.top(), std::max(room.top(), room.bottom() - placed.height())));
    }
    move(placed.topLeft());
    show();
    raise();
    activateWindow();
}

void XmlViewer::openFind()
{
    m_findRow->show();
    m_findText->setFocus(Qt::ShortcutFocusReason);
    m_findText->selectAll();
    // After show(), since the count is left empty while the row is hidden.
    updateFindCount();
}

// The text looked for is kept, so F3 still steps through its matches with the row closed.
void XmlViewer::closeFind()
{
    m_findRow->hide();
    m_findCount->clear();
    m_text->setFocus(Qt::OtherFocusReason);
}

// Selects the next or previous match and scrolls to it; with no match the selection stays as it
// is.
void XmlViewer::findNext(bool backward)
{
    const QString needle = m_findText->text();
    if (needle.isEmpty()) {
        updateFindCount();
        return;
    }
    // The text is searched once per text looked for; a step is a look-up.
    if (!m_searched || m_search.needle() != needle) {
        m_search.setNeedle(needle, Qt::CaseInsensitive, m_text->text());
        m_searched = true;
    }
    // Forward from the caret (the end of a match selected), back from the
    // selection's start, round the ends.
    const std::optional<qsizetype> found =
        m_search.step(backward ? m_text->selectionStart() : m_text->position(), backward);
    if (found) {
        const qsizetype start = m_search.matchStart(*found);
        // The caret ends up behind the match, so the next step forward starts after it.
        m_text->setSelection(start, start + m_search.matchLength());
        // The end is brought into view first and the start last, so that the start wins when a
        // match is too wide for both.
        m_text->ensureVisible(start + m_search.matchLength());
        m_text->ensureVisible(start);
    }
    updateFindCount();
}

void XmlViewer::updateFindCount()
{
    const QString needle = m_findText->text();
    if (needle.isEmpty() || m_findRow->isHidden()) {
        m_findCount->clear();
        return;
    }
    if (!m_searched || m_search.needle() != needle) {
        m_search.setNeedle(needle, Qt::CaseInsensitive, m_text->text());
        m_searched = true;
    }
    const qsizetype count = m_search.count();
    // The selection counts as the current match only if it is as long as the needle and a match
    // begins at its start. With a needle of three characters and 40 to 43 selected, an index of 2
    // is shown as the third match; any other selection gives just the total.
    const std::optional<qsizetype> current = m_text->selectionEnd() - m_text->selectionStart() == needle.size()
        ? m_search.indexAt(m_text->selectionStart())
        : std::nullopt;
    if (count == 0)
        m_findCount->setText(QStringLiteral("无匹配"));
    else if (current)
        m_findCount->setText(QStringLiteral("第%1个，共%2个").arg(*current + 1).arg(count));
    else
        m_findCount->setText(QStringLiteral("共%1个").arg(count));
}

QString XmlViewer::findCount() const
{
    // isVisible() is also false while the viewer itself is not shown, so the count is empty then
    // too.
    return m_findRow->isVisible() ? m_findCount->text() : QString();
}

bool XmlViewer::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_findText && event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            findNext(key->modifiers() & Qt::ShiftModifier);
            // Taken here, so that Enter does not travel on to the parent widgets.
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void XmlViewer::keyPressEvent(QKeyEvent *event)
{
    // Esc closes the find row first, then a viewer that is a window; in a
    // workbench's pane it goes on to the workbench.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        if (m_findRow->isVisible()) {
            closeFind();
            return;
        }
        if (isWindow()) {
            close();
            return;
        }
    }
    QWidget::keyPressEvent(event);
}

void XmlViewer::selectAttribute(int element, int attribute)
{
    m_tree->setCurrentIndex(m_model->indexOfAttribute(element, attribute));
}

// Follows the tree's current row, whether set by the user or by code. Without an outline, or for a
// row that has no element, the path is emptied and cannot be copied.
void XmlViewer::rowSelected(const QModelIndex &row)
{
    const int element = m_model->elementAt(row);
    if (!m_outline || element < 0 || size_t(element) >= m_outline->elements.size()) {
        m_path->clear();
        m_copyPath->setEnabled(false);
        return;
    }
    const QString path = m_model->readerPathAt(row);
    m_path->setText(path);
    // The path stays usable when an earlier element of the same name hides this one; the tooltip
    // then warns that it reads the first of them.
    m_path->setToolTip(m_outline->elements.pathReachesIt(element)
                           ? QString()
                           : QStringLiteral("同名元素在前：这条路径读到的是第一个同名元素，不是这个"));
    m_copyPath->setEnabled(!path.isEmpty());
    const int line = m_outline->elements.line(element);
    // lineStart does not check its index, so the line is tested here. It counts from 0 in the text
    // as shown, not in the XML that was passed in.
    if (line < m_text->lineCount()) {
        m_text->setPosition(m_text->lineStart(line));
        m_text->ensureVisible(m_text->lineStart(line), true);
    }
}

} // namespace settlement
