// The prefix as read without Wine: registrations in the registry files (both
// views, both hives, escapes and variables as Wine writes them) and the
// mapping of drive letters, in a small prefix made by the test.
#include "bridge/wineprefix.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

using namespace settlement;

namespace {

// The same identifier is spelled out in the registry texts below, once in lower case; all of them
// must change together.
const QUuid Class{"{6ED3D8A4-FD47-4ED8-A93F-96EB87B5D830}"};

// Makes the missing parent folders first. An existing file is emptied and rewritten where it is,
// not replaced, and the written-in-place case of aChangedRegistryIsReadAgain depends on that.
void write(const QString &path, const QByteArray &data)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(data);
}

} // namespace

// Each test writes only the hives it needs into the prefix that init() lays out, then asks the
// bridge's functions about it. A hive that a test doesn't write is simply absent, which the lookup
// has to accept.
class TestWinePrefix : public QObject
{
    Q_OBJECT

private slots:
    void init();

    void registryStringsAreUnescaped_data();
    void registryStringsAreUnescaped();
    void registrationsComeInTheOrderAClientSeesThem();
    void keysMatchInAnyCase();
    void aHiveThatIsNoFileIsNeverRead();
    void aChangedRegistryIsReadAgain_data();
    void aChangedRegistryIsReadAgain();
    void windowsPathsMapThroughTheDrives_data();
    void windowsPathsMapThroughTheDrives();
    void unixPathsMapToTheLongestDrive();
    void anUpgradedWineUpdatesThePrefixFirst_data();
    void anUpgradedWineUpdatesThePrefixFirst();

private:
    QString m_prefix;
    // Owns the folder that holds the prefix. The prefix lies one level below it, so that a drive
    // can point at the folder around the prefix.
    std::unique_ptr<QTemporaryDir> m_dir;
};

// Qt Test runs this before every test function and every data row, so no registry file or stamp
// written by one reaches the next.
void TestWinePrefix::init()
{
    // The assignment destroys the previous QTemporaryDir, and its folder with it.
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_prefix = m_dir->filePath(QStringLiteral("prefix"));
    QVERIFY(QDir().mkpath(m_prefix + QStringLiteral("/drive_c/windows/system32")));
    QVERIFY(QDir().mkpath(m_prefix + QStringLiteral("/drive_c/windows/syswow64")));
    QVERIFY(QDir().mkpath(m_prefix + QStringLiteral("/drive_c/Program Files (x86)/Vendor")));
    QVERIFY(QDir().mkpath(m_prefix + QStringLiteral("/dosdevices")));
    // The link is relative to dosdevices, so it leads to drive_c beside it. Together the three
    // drives overlap on purpose: z: is the root, d: a folder below it, and c: a folder further
    // down still.
    QVERIFY(QFile::link(QStringLiteral("../drive_c"), m_prefix + QStringLiteral("/dosdevices/c:")));
    QVERIFY(QFile::link(QStringLiteral("/"), m_prefix + QStringLiteral("/dosdevices/z:")));
    QVERIFY(QFile::link(m_dir->path(), m_prefix + QStringLiteral("/dosdevices/d:")));
    // Only the file's existence and the case of its name matter here. It is placed in syswow64 and
    // not in system32.
    write(m_prefix + QStringLiteral("/drive_c/windows/syswow64/Vendor32.dll"), "MZ");
    write(m_prefix + QStringLiteral("/drive_c/Program Files (x86)/Vendor/\u7ed3\u7b97.dll"), "MZ");
}

void TestWinePrefix::registryStringsAreUnescaped_data()
{
    // The input begins just after the opening quote and still holds the closing one, which is
    // where the reader has to stop.
    QTest::addColumn<QByteArray>("quoted");
    QTest::addColumn<QString>("text");
    QTest::newRow("backslashes") << QByteArray("C:\\\\windows\\\\a.dll\"") << QStringLiteral("C:\\windows\\a.dll");
    // A quote after a backslash belongs to the text; the bare one ends it, and what follows is
    // dropped.
    QTest::newRow("quote inside") << QByteArray("a\\\"b\" trailing") << QStringLiteral("a\"b");
    // In the file this is three backslashes before x7ed3: the first two make one backslash, and
    // the third begins the escape for the character.
    QTest::newRow("Chinese as \\x") << QByteArray("D:\\\\\\x7ed3\\x7b97.dll\"") << QStringLiteral("D:\\\u7ed3\u7b97.dll");
    // The escape takes four hexadecimal digits at most: 7ed3 is the character, and the a after it
    // stays a letter although it is a hexadecimal digit too.
    QTest::newRow("\\x before a hex letter") << QByteArray("\\x7ed3a\"") << QStringLiteral("\u7ed3a");
    QTest::newRow("UTF-8 as it stands") << QByteArray("\xe7\xbb\x93\"") << QStringLiteral("\u7ed3");
}

void TestWinePrefix::registryStringsAreUnescaped()
{
    QFETCH(QByteArray, quoted);
    QFETCH(QString, text);
    QCOMPARE(unescapeRegistryString(quoted), text);
}

// The expected order is the user's hive before the machine's and, within each, the plain key
// before the Wow6432Node one. Three of the four keys exist, so found[0] is the user's 32-bit
// entry, and found[1] and found[2] are the machine's.
void TestWinePrefix::registrationsComeInTheOrderAClientSeesThem()
{
    // The Wow6432Node section stands first in the file although its entry must come last, so the
    // order can't come from the file. The section with the further subkey Other must not be taken
    // for the class's own.
    write(m_prefix + QStringLiteral("/system.reg"),
          "WINE REGISTRY Version 2\n;; All keys relative to \\\\Machine\n\n#arch=win64\n\n"
          "[Software\\\\Classes\\\\Wow6432Node\\\\CLSID\\\\{6ED3D8A4-FD47-4ED8-A93F-96EB87B5D830}\\\\InprocServer32] 1797922650\n"
          "#time=1dd91e1b688b68a\n@=\"C:\\\\windows\\\\system32\\\\Vendor32.dll\"\n\"ThreadingModel\"=\"Apartment\"\n\n"
          "[Software\\\\Classes\\\\CLSID\\\\{6ED3D8A4-FD47-4ED8-A93F-96EB87B5D830}\\\\InprocServer32] 1797922650\n"
          "#time=1dd91e1b67294a4\n@=str(2):\"%ProgramFiles%\\\\Vendor\\\\x.dll\"\n\n"
          "[Software\\\\Classes\\\\CLSID\\\\{6ED3D8A4-FD47-4ED8-A93F-96EB87B5D830}\\\\InprocServer32\\\\Other] 1797922650\n"
          "@=\"not this one\"\n");
    write(m_prefix + QStringLiteral("/user.reg"),
          "WINE REGISTRY Version 2\n\n"
          "[Software\\\\Classes\\\\Wow6432Node\\\\CLSID\\\\{6ED3D8A4-FD47-4ED8-A93F-96EB87B5D830}\\\\InprocServer32] 1797922650\n"
          "@=str(2):\"%ProgramFiles%\\\\Vendor\\\\\\x7ed3\\x7b97.dll\"\n");
    QStringList lookedAt;
    const std::vector<ClassRegistration> found = classRegistrations(m_prefix, Class, &lookedAt);
    // The list names every key tried, found or not: two hives times two views.
    QCOMPARE(lookedAt.size(), 4);
    QVERIFY(lookedAt[0].startsWith(QStringLiteral("HKCU\\Software\\Classes\\CLSID\\")));
    QVERIFY(lookedAt[3].startsWith(QStringLiteral("HKLM\\Software\\Classes\\Wow6432Node\\CLSID\\")));
    QCOMPARE(found.size(), std::size_t{3});

    QCOMPARE(found[0].key, QStringLiteral("HKCU\\Software\\Classes\\Wow6432Node\\CLSID\\{6ED3D8A4-FD47-4ED8-A93F-96EB87B5D830}\\InprocServer32"));
    QVERIFY(found[0].wow64View);
    // The variable depends on the view: %ProgramFiles% is C:\Program Files (x86) for this 32-bit
    // entry, but C:\Program Files for the 64-bit one in found[1].
    QCOMPARE(found[0].windowsPath, QStringLiteral("C:\\Program Files (x86)\\Vendor\\\u7ed3\u7b97.dll"));
    QCOMPARE(unixPathOf(m_prefix, found[0].windowsPath, true),
             m_prefix + QStringLiteral("/drive_c/Program Files (x86)/Vendor/\u7ed3\u7b97.dll"));

    QVERIFY(!found[1].wow64View);
    QCOMPARE(found[1].file, m_prefix + QStringLiteral("/system.reg"));
    QCOMPARE(found[1].windowsPath, QStringLiteral("C:\\Program Files\\Vendor\\x.dll"));

    QVERIFY(found[2].wow64View);
    QCOMPARE(found[2].windowsPath, QStringLiteral("C:\\windows\\system32\\Vendor32.dll"));
    // The 32-bit view's system32 is syswow64.
    QVERIFY(unixPathOf(m_prefix, found[2].windowsPath, true).endsWith(QStringLiteral("/windows/syswow64/Vendor32.dll")));
    // The last argument picks the view: the same Windows path stays in system32 when it is false.
    QVERIFY(unixPathOf(m_prefix, found[2].windowsPath, false).endsWith(QStringLiteral("/windows/system32/Vendor32.dll")));
}

void TestWinePrefix::keysMatchInAnyCase()
{
    // The key is in lower case and the path in upper case, while the folder and file on disk are
    // syswow64 and Vendor32.dll; both differences have to be bridged.
    write(m_prefix + QStringLiteral("/system.reg"),
          "WINE REGISTRY Version 2\n\n"
          "[Software\\\\Classes\\\\clsid\\\\{6ed3d8a4-fd47-4ed8-a93f-96eb87b5d830}\\\\inprocserver32] 1797922650\n"
          "@=\"C:\\\\windows\\\\SYSWOW64\\\\VENDOR32.DLL\"\n");
    const std::vector<ClassRegistration> found = classRegistrations(m_prefix, Class);
    QCOMPARE(found.size(), std::size_t{1});
    // The file is found whatever the case the registration gives.
    QVERIFY(QFileInfo::exists(unixPathOf(m_prefix, found[0].windowsPath, false)));
}

// Read as a file, a FIFO with no writer blocks for ever.
void TestWinePrefix::aHiveThatIsNoFileIsNeverRead()
{
    // mkfifo returns 0 on success; a failure here would leave no hive at all, and the test would
    // pass without testing anything.
    QCOMPARE(::mkfifo(QFile::encodeName(m_prefix + QStringLiteral("/system.reg")).constData(), 0600), 0);
    write(m_prefix + QStringLiteral("/user.reg"),
          "WINE REGISTRY Version 2\n\n"
          "[Software\\\\Classes\\\\CLSID\\\\{6ED3D8A4-FD47-4ED8-A93F-96EB87B5D830}\\\\InprocServer32] 1797922650\n"
          "@=\"C:\\\\windows\\\\syswow64\\\\Vendor32.dll\"\n");
    const std::vector<ClassRegistration> found = classRegistrations(m_prefix, Class);
    // The other hive still counts: passing over the FIFO must not end the lookup.
    QCOMPARE(found.size(), std::size_t{1});
    QCOMPARE(found[0].windowsPath, QStringLiteral("C:\\windows\\syswow64\\Vendor32.dll"));
}

void TestWinePrefix::aChangedRegistryIsReadAgain_data()
{
    // Wine saves a registry file by putting a new one in its place; a person
    // may write it where it is. Each is seen at the next lookup.
    QTest::addColumn<bool>("replaced");
    QTest::newRow("replaced by a new file") << true;
    QTest::newRow("written in place") << false;
}

void TestWinePrefix::aChangedRegistryIsReadAgain()
{
    QFETCH(bool, replaced);
    auto registration = [](const char *dll) {
        return QByteArray("WINE REGISTRY Version 2\n\n"
                          "[Software\\\\Classes\\\\CLSID\\\\{6ED3D8A4-FD47-4ED8-A93F-96EB87B5D830}\\\\InprocServer32] 1\n"
                          "@=\"C:\\\\")
               + dll + "\"\n";
    };
    const QString system = m_prefix + QStringLiteral("/system.reg");
    write(system, registration("first.dll"));
    QCOMPARE(classRegistrations(m_prefix, Class).at(0).windowsPath, QStringLiteral("C:\\first.dll"));
    // A second lookup with nothing changed has to give the same answer, whether or not the file is
    // read again.
    QCOMPARE(classRegistrations(m_prefix, Class).at(0).windowsPath, QStringLiteral("C:\\first.dll"));
    if (replaced) {
        // As long as the old one, so that only the file itself differs.
        write(system + QStringLiteral(".new"), registration("other.dll"));
        // QFile::rename does not overwrite an existing file, so the old one has to go first.
        QVERIFY(QFile::remove(system));
        QVERIFY(QFile::rename(system + QStringLiteral(".new"), system));
    } else {
        // The longer name changes the file's size, so the change shows even if both writes fall
        // within one tick of the file time.
        write(system, registration("second-one.dll"));
    }
    QCOMPARE(classRegistrations(m_prefix, Class).at(0).windowsPath,
             replaced ? QStringLiteral("C:\\other.dll") : QStringLiteral("C:\\second-one.dll"));
    // Once the file is gone, the registrations read from it earlier must not be returned any more.
    QVERIFY(QFile::remove(system));
    QVERIFY(classRegistrations(m_prefix, Class).empty());
}

void TestWinePrefix::windowsPathsMapThroughTheDrives_data()
{
    QTest::addColumn<QString>("windowsPath");
    QTest::addColumn<QString>("unixPath");
    QTest::newRow("drive Z is the root") << QStringLiteral("Z:\\opt\\vendor\\a.dll") << QStringLiteral("/opt/vendor/a.dll");
    QTest::newRow("lower-case drive letter") << QStringLiteral("z:\\tmp") << QStringLiteral("/tmp");
    // There is no link q: in dosdevices. This row and the two below, which have no drive letter,
    // map to an empty string.
    QTest::newRow("unknown drive") << QStringLiteral("Q:\\a.dll") << QString();
    QTest::newRow("relative path") << QStringLiteral("a.dll") << QString();
    QTest::newRow("network path") << QStringLiteral("\\\\server\\share\\a.dll") << QString();
}

void TestWinePrefix::windowsPathsMapThroughTheDrives()
{
    QFETCH(QString, windowsPath);
    QFETCH(QString, unixPath);
    const QString mapped = unixPathOf(m_prefix, windowsPath, false);
    QCOMPARE(mapped, unixPath);
}

// Where several drives contain a path, the one whose target is longest wins. The prefix's
// drive_c/windows lies below all three: Z: would leave the whole path and D:
// prefix\drive_c\windows, but C: leaves just windows.
void TestWinePrefix::unixPathsMapToTheLongestDrive()
{
    // D: is the temporary folder, inside the root that Z: is.
    QCOMPARE(windowsPathOf(m_prefix, m_dir->filePath(QStringLiteral("prefix/user.reg"))), QStringLiteral("D:\\prefix\\user.reg"));
    QCOMPARE(windowsPathOf(m_prefix, QStringLiteral("/usr/lib/x.dll")), QStringLiteral("Z:\\usr\\lib\\x.dll"));
    QCOMPARE(windowsPathOf(m_prefix, m_prefix + QStringLiteral("/drive_c/windows")), QStringLiteral("C:\\windows"));
}

void TestWinePrefix::anUpgradedWineUpdatesThePrefixFirst_data()
{
    QTest::addColumn<QByteArray>("stamp");
    QTest::addColumn<bool>("pending");
    // The number must equal the modification time that the test gives wine.inf, 1676758571.
    QTest::newRow("the stamp of this Wine") << QByteArray("1676758571") << false;
    QTest::newRow("the stamp of another") << QByteArray("1600000000") << true;
    // An empty value means that no stamp file is written, not that an empty one is.
    QTest::newRow("no stamp") << QByteArray() << true;
    // The word is written with a line end, which must not keep it from being recognised.
    QTest::newRow("updates switched off") << QByteArray("disable\n") << false;
}

// Wine updates a prefix whose stamp is not its wine.inf's time.
void TestWinePrefix::anUpgradedWineUpdatesThePrefixFirst()
{
    QFETCH(QByteArray, stamp);
    QFETCH(bool, pending);
    // The place matters as well as the name: wineInfPath() below must arrive at this very file
    // from usr/lib/wine/wine64 in the same tree.
    const QString inf = m_dir->filePath(QStringLiteral("usr/share/wine/wine.inf"));
    write(inf, "[Version]\n");
    QFile file(inf);
    QVERIFY(file.open(QIODevice::ReadWrite));
    // write() leaves the current time on the file, so the fixed one is set afterwards, through a
    // handle of its own, because setFileTime needs an open file.
    QVERIFY(file.setFileTime(QDateTime::fromSecsSinceEpoch(1676758571), QFileDevice::FileModificationTime));
    file.close();
    if (!stamp.isEmpty())
        write(m_prefix + QStringLiteral("/.update-timestamp"), stamp);
    QCOMPARE(prefixUpdatePending(m_prefix, inf), pending);
    // The loader's own wine.inf is found beside it.
    QCOMPARE(wineInfPath(m_dir->filePath(QStringLiteral("usr/lib/wine/wine64"))), inf);
    // Without a wine.inf nothing is known to be pending.
    QVERIFY(!prefixUpdatePending(m_prefix, QString()));
}

QTEST_GUILESS_MAIN(TestWinePrefix)
#include "tst_wineprefix.moc"
