// A read-only window over one call's XML output: the text pretty-printed and
// coloured, its element tree beside it, and for the selected element the
// path that the console's field reads walk to it, with a button that copies
// it. An output that does not parse shows as it is, with the parser's message
// and where it stopped. The outline is made on a worker thread, so the
// window never hangs, and the text is shown from the one string it is kept
// in: the view paints the lines in view, and find searches it in place.
#pragma once

#include "logindex/logsearch.h"
#include "xmlviewer/xmloutline.h"

#include <QWidget>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

class QDateTime;
class QLabel;
class QModelIndex;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QSplitter;
class QTreeView;

namespace settlement {

class XmlOutlineModel;
class XmlTextView;

class XmlViewer : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(XmlViewer)

public:
    explicit XmlViewer(const QString &xml, QWidget *parent = nullptr);
    ~XmlViewer() override;

    // Texts longer than this are shown without colours: where comments begin
    // and end is worked out over the whole text at once.
    static constexpr qsizetype colourLimit = 2 * 1024 * 1024;

    bool isLoaded() const { return m_loaded; }
    // The reader path of the selected element.
    QString selectedPath() const;
    // Selects the element, counted in document order from 0, or one of its
    // attributes, counted in the element from 0.
    void selectElement(int element);
    void selectAttribute(int element, int attribute);
    // Names the call whose output this is: the title then says which
    // operation answered and when ("Divide 的XML输出（2010-06-15 09:07:03）").
    void setCall(const QString &operation, const QDateTime &when);
    // Shows it as a window of its own over the given window: centred on it,
    // within the screen, raised and active.
    void showOver(QWidget *window);
    // Opens the find row under the text (Ctrl+F); Enter and F3 go to the next
    // match, Shift with them to the previous one, Esc closes it. Esc again,
    // or Ctrl+W, closes a viewer that is a window of its own.
    void openFind();
    void findNext(bool backward = false);
    // "第2个，共5个", "无匹配", or empty while nothing is looked for.
    QString findCount() const;

    // The tree beside the text (the default), or above it where the viewer
    // has little width, as a pane of another window.
    void setSplitOrientation(Qt::Orientation orientation);

signals:
    void loaded();

protected:
    void resizeEvent(QResizeEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void showOutline(std::unique_ptr<XmlOutline> outline, std::vector<qsizetype> lineStarts);
    void rowSelected(const QModelIndex &row);
    void closeFind();
    void updateFindCount();

    std::unique_ptr<XmlOutline> m_outline;
    std::atomic<bool> m_cancel{false};
    std::thread m_worker;
    bool m_loaded = false;

    QLabel *m_status = nullptr;
    QProgressBar *m_progress = nullptr;
    QTreeView *m_tree = nullptr;
    XmlTextView *m_text = nullptr;
    QSplitter *m_splitter = nullptr;
    // The panes kept at a third and two thirds as the viewer is resized,
    // until the user moves the handle.
    bool m_keepThirds = false;
    QLineEdit *m_path = nullptr;
    QPushButton *m_copyPath = nullptr;
    XmlOutlineModel *m_model = nullptr;
    QWidget *m_findRow = nullptr;
    QLineEdit *m_findText = nullptr;
    QLabel *m_findCount = nullptr;
    // The matches of the text looked for, found once per text.
    LogSearch m_search;
    bool m_searched = false;
};

} // namespace settlement
