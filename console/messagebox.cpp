#include "console/messagebox.h"

#include <QIcon>
#include <QMessageBox>
#include <QPushButton>

void showMessageBox(QWidget *parent, const QString &title, const QString &text)
{
    QMessageBox box(QMessageBox::NoIcon, title, text, QMessageBox::Ok, parent);
    box.setObjectName(QStringLiteral("messageBox"));
    box.setTextFormat(Qt::PlainText);
    box.setWindowModality(Qt::ApplicationModal);
    // Some styles put a check mark on OK; the box is to show its text alone.
    box.button(QMessageBox::Ok)->setIcon(QIcon());
    box.exec();
}
