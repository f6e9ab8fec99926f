// Where the bridge finds Wine, its helpers and the user's prefix, and how it
// runs them. The defaults come from the environment, read when asked:
//   WINEPREFIX                       the prefix; unset: ~/.wine
//   SETTLEMENT_BRIDGE_CODEPAGE       the helper's ANSI code page; unset: 936
//   SETTLEMENT_BRIDGE_SERVER_TIMEOUT seconds the prefix's wineserver stays up
//                                    after the last run; unset: 600
//   SETTLEMENT_BRIDGE_HELPER32, SETTLEMENT_BRIDGE_HELPER64
//                                    the helper programs; unset: beside the
//                                    console, or where it was installed
//   SETTLEMENT_BRIDGE_LOG            a file that gets the standard error of
//                                    the helpers and of Wine; unset: none
//   SETTLEMENT_BRIDGE_CURRENT_DIR    the component's current folder; unset:
//                                    the folder its DLL is in
#pragma once

#include <QString>
#include <QStringList>

namespace settlement {

struct BridgeSettings
{
    QString prefix;
    QString loader64 = QStringLiteral("/usr/lib/wine/wine64");
    QString loader32 = QStringLiteral("/usr/lib/wine/wine");
    // Empty: wineserver64, or wineserver32 where only that one is installed.
    QString wineserver;
    QString helper64;
    QString helper32;
    // Wine takes its ANSI code page from the locale: 936 runs the helper under
    // zh_CN.UTF-8, so that a component converting its texts to GBK keeps them.
    int codePage = 936;
    int serverTimeoutSeconds = 600;
    // Where the class is registered in both views, which one to use.
    int preferredBits = 64;
    // More NAME=VALUE pairs for the helper's environment.
    QStringList environment;
    // The headless X server started for the helpers when the console has no
    // display; empty: none.
    QString xServer = QStringLiteral("Xvfb");
    // The component's current folder; empty: its DLL's folder, where vendors
    // keep the settings they open by a relative name.
    QString currentFolder;

    static BridgeSettings fromEnvironment();

    QString loader(int bits) const { return bits == 32 ? loader32 : loader64; }
    QString helper(int bits) const { return bits == 32 ? helper32 : helper64; }
    QString wineserverProgram() const;
};

// The Unix locale under which Wine's ANSI code page is the given one; empty
// for a code page the bridge does not know.
QString localeForCodePage(int codePage);

// SETTLEMENT_BRIDGE_HELPERnn when set, else settlement-bridge-helperNN.exe
// beside the running program or in ../libexec/settlement-console from it,
// else at the installed path.
QString bridgeHelperProgram(int bits);

} // namespace settlement
