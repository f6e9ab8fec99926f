#include "window/displayneeded.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <cstdio>
#include <cstdlib>

namespace settlement {

namespace {

QtMessageHandler g_previous = nullptr;

// What Qt said while the application object was made, held back: when no
// display can be had, the console's one line says it all.
struct HeldMessage
{
    QtMsgType type;
    QByteArray category;
    QString text;
};
QList<HeldMessage> g_held;

// Where Qt looked, for the message: the display it could not reach.
QString displayNamed()
{
    const QByteArray x11 = qgetenv("DISPLAY");
    const QByteArray wayland = qgetenv("WAYLAND_DISPLAY");
    if (x11.isEmpty() && wayland.isEmpty())
        return QStringLiteral("没有设置 DISPLAY 和 WAYLAND_DISPLAY");
    QStringList named;
    if (!x11.isEmpty())
        named << QStringLiteral("DISPLAY=%1").arg(QString::fromLocal8Bit(x11));
    if (!wayland.isEmpty())
        named << QStringLiteral("WAYLAND_DISPLAY=%1").arg(QString::fromLocal8Bit(wayland));
    return QStringLiteral("连接不上 %1").arg(named.join(QStringLiteral("、")));
}

void handler(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    // The platform's own fatal message: no platform plugin could be made.
    if (type == QtFatalMsg && message.contains(QLatin1String("Qt platform plugin"))) {
        const QByteArray line =
            QStringLiteral("settlement-console：窗口需要图形显示（X11 或 Wayland），这里没有可用的显示（%1）。"
                           "不用显示也能运行场景：settlement-console run 场景…（settlement-console --help 列出全部）\n")
                .arg(displayNamed())
                .toUtf8();
        std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
        std::fflush(stderr);
        std::_Exit(2);
    }
    g_held.append({type, QByteArray(context.category ? context.category : ""), message});
}

} // namespace

DisplayNeeded::DisplayNeeded()
{
    g_previous = qInstallMessageHandler(&handler);
}

DisplayNeeded::~DisplayNeeded()
{
    qInstallMessageHandler(g_previous);
    for (const HeldMessage &held : std::as_const(g_held)) {
        const QMessageLogContext context(nullptr, 0, nullptr, held.category.isEmpty() ? nullptr : held.category.constData());
        if (g_previous)
            g_previous(held.type, context, held.text);
        else
            std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(held.type, context, held.text)));
    }
    g_held.clear();
    g_previous = nullptr;
}

} // namespace settlement
