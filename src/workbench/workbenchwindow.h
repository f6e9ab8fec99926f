// The call workbench: the user's own calls on one instance of the settlement
// component. It shows which component answers, the instance ("创建实例",
// "释放实例", its state and how many calls it took), the operations of the
// interface with their parameters (the two the console never calls listed,
// not sendable), an editor for each text parameter, the answer in the XML
// viewer with its call state, messages and time, and the journal's calls,
// newest first, to put back into the editors. What was called on the
// instance can be saved as a scenario file that `settlement-console run`
// replays.
#pragma once

#include "workbench/parametereditor.h"
#include "workbench/workbenchsession.h"

#include <QWidget>

#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QListWidget;
class QPushButton;
class QTreeWidget;
class QVBoxLayout;

namespace settlement {

class ComponentRegistry;
class MainWindow;
class XmlViewer;

struct WorkbenchSetup
{
    // One line for the user on what answers ("内置模拟组件", a module's path,
    // a Windows DLL with its bitness and Wine prefix).
    QString component;
    // The journal the history is read from; none when empty.
    QString journalPath;
    // Asked for a file; empty for none. The default asks with a dialog.
    ParameterEditor::FileChooser chooseFile;
};

class WorkbenchWindow : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(WorkbenchWindow)

public:
    // The window stands over the console's window, whose log it writes to.
    WorkbenchWindow(const ComponentRegistry &registry, MainWindow &window, WorkbenchSetup setup);
    ~WorkbenchWindow() override;

    WorkbenchSession &session() { return *m_session; }

    // The operation whose parameters the editors show.
    int operation() const { return m_operation; }
    void selectOperation(int operation);
    const std::vector<ParameterEditor *> &editors() const { return m_editors; }

    // Sends the selected operation with the editors' texts (Ctrl+Enter).
    bool send();

    // The calls made on the instance (the last one created), in order, that
    // the component answered.
    const std::vector<WorkbenchAnswer> &calls() const { return m_calls; }
    // The calls as a scenario file; with checkStates each step checks that
    // its answer reads the call state it read here.
    QByteArray scenarioFileText(bool checkStates) const;
    // Writes it; the reason when it could not.
    QString saveScenarioFile(const QString &path, bool checkStates) const;

    // Reads the journal's calls again, of the operation chosen in the filter.
    void refreshHistory();
    // Puts the history's entry back into the editors.
    void putBack(int row);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void updateState();
    void showAnswer(const WorkbenchAnswer &answer);
    void choose(int operation);

    MainWindow &m_window;
    WorkbenchSetup m_setup;
    WorkbenchSession *m_session = nullptr;
    int m_operation = 0;
    std::vector<ParameterEditor *> m_editors;
    std::vector<WorkbenchAnswer> m_calls;
    // What the user typed for each operation, kept when another is chosen.
    std::map<int, QStringList> m_typed;

    QLabel *m_state = nullptr;
    QLabel *m_count = nullptr;
    QPushButton *m_create = nullptr;
    QPushButton *m_release = nullptr;
    QListWidget *m_operations = nullptr;
    QLabel *m_operationTitle = nullptr;
    QVBoxLayout *m_editorColumn = nullptr;
    QPushButton *m_send = nullptr;
    QPushButton *m_reset = nullptr;
    QLabel *m_answerState = nullptr;
    QLabel *m_answerMessages = nullptr;
    QLabel *m_answerTime = nullptr;
    QVBoxLayout *m_answerColumn = nullptr;
    XmlViewer *m_viewer = nullptr;
    QComboBox *m_historyFilter = nullptr;
    QTreeWidget *m_history = nullptr;
    QPushButton *m_saveScenario = nullptr;
    QCheckBox *m_checkStates = nullptr;
    struct HistoryEntry
    {
        int operation;
        QStringList arguments;
    };
    std::vector<HistoryEntry> m_historyEntries;
};

// Adds "调用工作台…" to the console window's log menu; the returned function
// opens the workbench (or raises the one already open).
std::function<WorkbenchWindow *()> installWorkbench(MainWindow &window, const ComponentRegistry &registry,
                                                    WorkbenchSetup setup);

} // namespace settlement
