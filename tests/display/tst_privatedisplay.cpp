// The console's private X server, started by a stand-in for the console (this
// program again, with --console) that is then ended in each way a console
// ends: the server and its authority file are gone after each, and while it
// runs only a client with its cookie gets in.
#include "display/privatedisplay.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QtTest>

#include <signal.h>

#include <cstdio>

using namespace settlement;

namespace {

bool processRuns(pid_t pid)
{
    // A zombie has no command line: it has ended.
    QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
    return cmdline.open(QIODevice::ReadOnly) && !cmdline.readAll().isEmpty();
}

// Whether an X client gets in to the display with that authority file.
bool clientGetsIn(const QString &display, const QString &authority)
{
    QProcess client;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XAUTHORITY"), authority);
    client.setProcessEnvironment(environment);
    client.start(QStringLiteral("xdpyinfo"), {QStringLiteral("-display"), display});
    return client.waitForFinished(10000) && client.exitStatus() == QProcess::NormalExit && client.exitCode() == 0;
}

} // namespace

class TestPrivateDisplay : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void serverEndsWithTheConsole_data();
    void serverEndsWithTheConsole();
    void missingServerIsSaid();
};

void TestPrivateDisplay::initTestCase()
{
    if (QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty())
        QSKIP("no Xvfb (Debian package xvfb)");
}

void TestPrivateDisplay::serverEndsWithTheConsole_data()
{
    QTest::addColumn<QString>("end");
    QTest::newRow("the console exits") << QStringLiteral("exit");
    QTest::newRow("SIGTERM") << QStringLiteral("TERM");
    QTest::newRow("SIGKILL") << QStringLiteral("KILL");
}

void TestPrivateDisplay::serverEndsWithTheConsole()
{
    QFETCH(QString, end);
    QProcess console;
    console.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--console")});
    QVERIFY(console.waitForStarted());
    QVERIFY(console.waitForReadyRead(20000));
    const QStringList told = QString::fromLocal8Bit(console.readLine()).trimmed().split(QLatin1Char(' '));
    QCOMPARE(told.size(), 3);
    const QString display = told[0];
    const QString authority = told[1];
    const pid_t server = told[2].toInt();
    QVERIFY2(display.startsWith(QLatin1Char(':')), qPrintable(told.join(QLatin1Char(' '))));
    QVERIFY(processRuns(server));
    QVERIFY(QFile::exists(authority));

    if (!QStandardPaths::findExecutable(QStringLiteral("xdpyinfo")).isEmpty()) {
        QVERIFY(clientGetsIn(display, authority));
        QVERIFY(!clientGetsIn(display, QStringLiteral("/nonexistent")));
    }

    if (end == QLatin1String("exit"))
        console.write("\n");
    else
        ::kill(console.processId(), end == QLatin1String("TERM") ? SIGTERM : SIGKILL);
    QVERIFY(console.waitForFinished(10000));
    QTRY_VERIFY_WITH_TIMEOUT(!processRuns(server), 5000);
    QTRY_VERIFY_WITH_TIMEOUT(!QFileInfo::exists(QFileInfo(authority).path()), 5000);
}

void TestPrivateDisplay::missingServerIsSaid()
{
    const PrivateDisplay display = privateDisplay(QStringLiteral("/nonexistent/Xvfb"));
    QVERIFY(display.display.isEmpty());
    QCOMPARE(display.problem, QStringLiteral("没有安装 /nonexistent/Xvfb（Debian 软件包 xvfb）"));
    QCOMPARE(privateDisplayServer(), 0);
}

int main(int argc, char **argv)
{
    // The stand-in for a console: starts the display, says where it is, and
    // waits for a line or its end.
    if (argc == 2 && qstrcmp(argv[1], "--console") == 0) {
        QCoreApplication application(argc, argv);
        const PrivateDisplay display = privateDisplay();
        std::printf("%s %s %d\n", qPrintable(display.display), qPrintable(display.authority), int(privateDisplayServer()));
        std::fflush(stdout);
        char line[8];
        return std::fgets(line, sizeof line, stdin) ? 0 : 1;
    }
    QCoreApplication application(argc, argv);
    TestPrivateDisplay test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_privatedisplay.moc"
