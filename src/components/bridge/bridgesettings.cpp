/*
 * Fills the bridge's settings from the process environment on top of the struct's defaults, and
 * works out which programs and which locale a run uses. fromEnvironment reads the variables anew
 * at each call, and takes both helper paths from bridgeHelperProgram. Program paths that are not
 * set explicitly depend on what is on disk at that moment, so two calls can differ after an
 * installation.
 */
#include "bridge/bridgesettings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <unistd.h>

namespace settlement {

namespace {

QString helperName(int bits)
{
    return QStringLiteral("settlement-bridge-helper%1.exe").arg(bits);
}

} // namespace

BridgeSettings BridgeSettings::fromEnvironment()
{
    BridgeSettings settings;
    // An empty WINEPREFIX counts as unset; with HOME empty too, the prefix stays empty.
    if (const QByteArray prefix = qgetenv("WINEPREFIX"); !prefix.isEmpty())
        settings.prefix = QFile::decodeName(prefix);
    else if (const QByteArray home = qgetenv("HOME"); !home.isEmpty())
        settings.prefix = QFile::decodeName(home) + QStringLiteral("/.wine");
    bool ok = false;
    // ok is true only for a whole number, so an unset or malformed variable leaves the default in
    // place.
    if (const int codePage = qEnvironmentVariableIntValue("SETTLEMENT_BRIDGE_CODEPAGE", &ok); ok)
        settings.codePage = codePage;
    // Zero is accepted, a negative number keeps the default.
    if (const int seconds = qEnvironmentVariableIntValue("SETTLEMENT_BRIDGE_SERVER_TIMEOUT", &ok); ok && seconds >= 0)
        settings.serverTimeoutSeconds = seconds;
    if (const QByteArray folder = qgetenv("SETTLEMENT_BRIDGE_CURRENT_DIR"); !folder.isEmpty())
        settings.currentFolder = QFile::decodeName(folder);
    settings.helper64 = bridgeHelperProgram(64);
    settings.helper32 = bridgeHelperProgram(32);
    return settings;
}

QString BridgeSettings::wineserverProgram() const
{
    if (!wineserver.isEmpty())
        return wineserver;
    const QString server64 = QStringLiteral("/usr/lib/wine/wineserver64");
    if (::access(QFile::encodeName(server64).constData(), X_OK) == 0)
        return server64;
    return QStringLiteral("/usr/lib/wine/wineserver32");
}

QString localeForCodePage(int codePage)
{
    switch (codePage) {
    case 936:
        return QStringLiteral("zh_CN.UTF-8");
    case 950:
        return QStringLiteral("zh_TW.UTF-8");
    case 932:
        return QStringLiteral("ja_JP.UTF-8");
    case 949:
        return QStringLiteral("ko_KR.UTF-8");
    case 1252:
        return QStringLiteral("en_US.UTF-8");
    }
    return {};
}

QString bridgeHelperProgram(int bits)
{
    const QByteArray variable = bits == 32 ? "SETTLEMENT_BRIDGE_HELPER32" : "SETTLEMENT_BRIDGE_HELPER64";
    // A path from the environment is taken as it stands, without looking whether the file exists.
    if (const QByteArray chosen = qgetenv(variable.constData()); !chosen.isEmpty())
        return QFile::decodeName(chosen);
    const QString self = QFileInfo(QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget()).absolutePath();
    for (const QString &candidate :
         {self + QLatin1Char('/') + helperName(bits), self + QStringLiteral("/../libexec/settlement-console/") + helperName(bits)}) {
        if (QFileInfo::exists(candidate))
            return QDir::cleanPath(candidate);
    }
    // Returned without a look at the disk, so a path comes back even where no helper is installed.
    return QStringLiteral(SETTLEMENT_BRIDGE_HELPER_DIR_INSTALLED "/") + helperName(bits);
}

} // namespace settlement
