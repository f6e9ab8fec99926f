/*
 * Tests how paths keep their bytes and which files the input functions agree to open. Most tests
 * take rows from a table, build the file or folder tree in a fresh temporary directory, and
 * compare the result, and often the exact message, with the row. make() builds the kinds of file
 * that two of the tables name, so a kind used in those rows has to be known there.
 */
#include "base/inputfile.h"
#include "base/pathbytes.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

using namespace settlement;

namespace {

// A failed QVERIFY here returns from this helper only; the calling test goes on, though it is
// already marked as failed. An existing file is emptied first.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

// Makes what the name stands for at path; the test's folder is dir.
void make(const QString &what, const QString &path, const QString &dir)
{
    // The system calls below need the path as bytes in the file system's encoding.
    const QByteArray name = QFile::encodeName(path);
    if (what == u"regular") {
        writeFile(path, "text");
    } else if (what == u"empty") {
        writeFile(path, {});
    } else if (what == u"big") {
        writeFile(path, QByteArray(2000, 'b'));
    } else if (what == u"fifo") {
        QCOMPARE(::mkfifo(name.constData(), 0600), 0);
    } else if (what == u"zero link") {
        QVERIFY(QFile::link(QStringLiteral("/dev/zero"), path));
    } else if (what == u"folder") {
        QVERIFY(QDir().mkdir(path));
    } else if (what == u"socket") {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // The strict comparison leaves at least one byte of the zeroed array after the name as its
        // terminator. A longer temporary path fails here instead of overrunning sun_path.
        QVERIFY(size_t(name.size()) < sizeof address.sun_path);
        std::memcpy(address.sun_path, name.constData(), size_t(name.size()));
        // bind() creates the socket's name in the file system, and the name stays after the
        // descriptor is closed, which is all the tests need.
        QCOMPARE(::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
        ::close(fd);
    } else if (what == u"link") {
        // The target lies beside the link in the test's folder, so it disappears with the
        // temporary directory.
        writeFile(dir + QStringLiteral("/target"), "text");
        QVERIFY(QFile::link(dir + QStringLiteral("/target"), path));
    } else if (what != u"missing") {
        // Reached by a misspelt kind, while "missing" passes through and deliberately makes
        // nothing.
        QFAIL("unknown kind");
    }
}

} // namespace

// Qt Test runs a slot once for each row of the slot with the same name and _data at the end.
class TestInputFile : public QObject
{
    Q_OBJECT

private slots:
    void pathsKeepTheirBytes_data();
    void pathsKeepTheirBytes();
    void opensOnlyRegularFilesOfASaneSize_data();
    void opensOnlyRegularFilesOfASaneSize();
    void readsWhatWasCheckedWhateverIsRenamedMeanwhile();
    void beneathAFolderRefusesLinksAndEscapes_data();
    void beneathAFolderRefusesLinksAndEscapes();
    void aHardLinkToAnotherUsersFileIsRefused();
    void aLibraryOpenRefusesSpecialFiles_data();
    void aLibraryOpenRefusesSpecialFiles();
};

// Valid UTF-8 is shown as it is; each byte that does not decode is expected as its own \x escape.
void TestInputFile::pathsKeepTheirBytes_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("shown");
    QTest::newRow("ASCII") << QByteArray("run.log") << "run.log";
    QTest::newRow("Chinese") << QByteArray("日志.log") << "日志.log";
    QTest::newRow("four-byte character") << QByteArray("\xf0\x9f\x98\x80.so") << "\U0001F600.so";
    QTest::newRow("a byte that is no UTF-8") << QByteArray("x\xff.log") << "x\\xff.log";
    QTest::newRow("a lone continuation byte") << QByteArray("a\x80z") << "a\\x80z";
    // UTF-8 forbids the longer encoding of a character that fits a shorter one, so these bytes
    // must not turn into a path separator.
    QTest::newRow("overlong slash") << QByteArray("\xc0\xaf") << "\\xc0\\xaf";
    QTest::newRow("an encoded surrogate") << QByteArray("\xed\xb3\xbf") << "\\xed\\xb3\\xbf";
    // The first two bytes of a three-byte character; without the third, both are shown as escapes.
    QTest::newRow("cut short at the end") << QByteArray("ab\xe4\xb8") << "ab\\xe4\\xb8";
    QTest::newRow("Latin-1") << QByteArray("caf\xe9") << "caf\\xe9";
}

// Checks the way from bytes to a path and back, the text shown to the user, and that a file with
// such a name can be opened.
void TestInputFile::pathsKeepTheirBytes()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, shown);
    const QString path = pathFromBytes(bytes);
    QCOMPARE(pathBytes(path), bytes);
    QCOMPARE(shownPath(path), shown);
    // The condition holds only for valid UTF-8, as decoding replaces bad bytes. For such names the
    // path must equal the ordinary string, so it compares equal to paths made elsewhere.
    if (QString::fromUtf8(bytes).toUtf8() == bytes)
        QCOMPARE(path, QString::fromUtf8(bytes));

    // And the system gets them so: a file made under the name is found under it.
    QTemporaryDir dir;
    // Joined as bytes, because a QString in between could change the very bytes under test.
    const QByteArray full = QFile::encodeName(dir.path()) + '/' + bytes;
    const int fd = ::open(full.constData(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    QVERIFY(fd >= 0);
    ::close(fd);
    // The file is empty, so it fits the limit of 0 bytes. The result is kept and checked only
    // after the unlink, so a failure does not leave the name behind.
    const bool opened = openInputFile(pathFromBytes(full), 0).isOpen();
    // QTemporaryDir cannot remove a name that is no UTF-8.
    ::unlink(full.constData());
    QVERIFY(opened);
}

void TestInputFile::opensOnlyRegularFilesOfASaneSize_data()
{
    QTest::addColumn<QString>("what");
    // Empty: opened, and this much is read.
    QTest::addColumn<QString>("problem");
    QTest::addColumn<QByteArray>("content");
    QTest::newRow("a regular file") << "regular" << QString() << QByteArray("text");
    QTest::newRow("an empty file") << "empty" << QString() << QByteArray();
    QTest::newRow("a link to a file") << "link" << QString() << QByteArray("text");
    // make() writes 2000 bytes and the test reads with a limit of 1000.
    QTest::newRow("beyond the bound") << "big" << "有 2000 字节，超过上限 1000 字节" << QByteArray();
    // Opened for reading, a FIFO without a writer blocks for ever.
    QTest::newRow("a FIFO") << "fifo" << "不是普通文件（是命名管道）" << QByteArray();
    // Read, /dev/zero never ends.
    QTest::newRow("a link to /dev/zero") << "zero link" << "不是普通文件（是字符设备）" << QByteArray();
    QTest::newRow("a folder") << "folder" << "不是普通文件（是文件夹）" << QByteArray();
    QTest::newRow("a socket") << "socket" << "不是普通文件（是套接字）" << QByteArray();
    // The text comes from strerror(), so the row holds in whatever language the system reports
    // errors.
    QTest::newRow("missing") << "missing" << QString::fromLocal8Bit(std::strerror(ENOENT)) << QByteArray();
}

// The message and the return value must agree: reading succeeds exactly when there is no problem
// text, and after a refusal the bytes are still empty.
void TestInputFile::opensOnlyRegularFilesOfASaneSize()
{
    QFETCH(QString, what);
    QFETCH(QString, problem);
    QFETCH(QByteArray, content);
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/input");
    make(what, path, dir.path());

    QByteArray bytes;
    QString found;
    const bool read = readInputFile(path, 1000, bytes, found);
    QCOMPARE(found, problem);
    QCOMPARE(read, problem.isEmpty());
    QCOMPARE(bytes, content);
    // Refusal::Missing has to be reported for a file that is not there and for none of the other
    // kinds, so callers can tell absence from a refused file.
    QCOMPARE(openInputFile(path, 1000).refusal == InputFile::Refusal::Missing, what == u"missing");
}

// An open descriptor stays with its file when the name is given to another one. The read must
// therefore return the content that was opened, not what the path leads to now.
void TestInputFile::readsWhatWasCheckedWhateverIsRenamedMeanwhile()
{
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/input");
    writeFile(path, "checked");
    InputFile file = openInputFile(path, 100);
    QVERIFY(file.isOpen());
    writeFile(dir.path() + QStringLiteral("/other"), "swapped in");
    // rename() replaces the existing target in one step, so the path now names the second file.
    QCOMPARE(::rename(QFile::encodeName(dir.path() + QStringLiteral("/other")).constData(),
                      QFile::encodeName(path).constData()),
             0);
    QByteArray bytes;
    QString problem;
    QVERIFY(readWhole(file, 100, bytes, problem));
    QCOMPARE(bytes, QByteArray("checked"));
}

void TestInputFile::beneathAFolderRefusesLinksAndEscapes_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("problem");
    QTest::newRow("a file in the folder") << "a.xml" << QString();
    QTest::newRow("a file in a folder below") << "sub/b.xml" << QString();
    QTest::newRow("with a dot and doubled slashes") << "./sub//b.xml" << QString();
    QTest::newRow("the file a link") << "link.xml" << "link.xml 是符号链接";
    QTest::newRow("a folder on the way a link") << "linked/b.xml" << "linked 是符号链接";
    QTest::newRow("up and out") << "../outside.xml" << "路径里有“..”";
    // This would end up inside the folder, and is refused all the same: the rule is about the name
    // containing "..", not about where it leads.
    QTest::newRow("up and back in") << "sub/../a.xml" << "路径里有“..”";
    QTest::newRow("absolute") << "/etc/passwd" << "是绝对路径";
    QTest::newRow("a FIFO") << "fifo" << "不是普通文件（是命名管道）";
    // The part before the slash is a regular file, and the message names that part rather than the
    // whole path.
    QTest::newRow("a file on the way") << "a.xml/b.xml" << "a.xml 不是文件夹";
    QTest::newRow("missing") << "sub/none.xml" << QStringLiteral("sub/none.xml：%1").arg(QString::fromLocal8Bit(std::strerror(ENOENT)));
}

// Builds a folder with files, links and a FIFO, and one file outside it, then opens the row's name
// relative to the folder's descriptor.
void TestInputFile::beneathAFolderRefusesLinksAndEscapes()
{
    QFETCH(QString, name);
    QFETCH(QString, problem);
    QTemporaryDir dir;
    const QString base = dir.path() + QStringLiteral("/base");
    QVERIFY(QDir().mkpath(base + QStringLiteral("/sub")));
    writeFile(base + QStringLiteral("/a.xml"), "a");
    writeFile(base + QStringLiteral("/sub/b.xml"), "b");
    // The outside file really exists, so the row that climbs out cannot pass merely because
    // nothing is there.
    writeFile(dir.path() + QStringLiteral("/outside.xml"), "secret");
    // The links point at files the name could reach anyway: a link is
    // refused for what it is, wherever it points.
    QVERIFY(QFile::link(base + QStringLiteral("/a.xml"), base + QStringLiteral("/link.xml")));
    QVERIFY(QFile::link(base + QStringLiteral("/sub"), base + QStringLiteral("/linked")));
    QCOMPARE(::mkfifo(QFile::encodeName(base + QStringLiteral("/fifo")).constData(), 0600), 0);

    // O_PATH gives a descriptor that serves as the starting point for lookups without opening the
    // folder for reading.
    const FileDescriptor folder(::open(QFile::encodeName(base).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    QVERIFY(folder.isOpen());
    InputFile file = openInputFileBeneath(folder.get(), name, 100);
    QCOMPARE(file.problem, problem);
    QCOMPARE(file.isOpen(), problem.isEmpty());
    if (file.isOpen()) {
        QByteArray bytes;
        QString unused;
        QVERIFY(readWhole(file, 100, bytes, unused));
        // The two files hold different letters, so opening the wrong one would show.
        QCOMPARE(bytes, name.endsWith(QStringLiteral("a.xml")) ? QByteArray("a") : QByteArray("b"));
    }
}

// A hard link is an ordinary name of the same file and cannot be told by its type; owner and link
// count belong to the file and show through either name. Here the file belongs to uid 4242 and the
// folder to root.
void TestInputFile::aHardLinkToAnotherUsersFileIsRefused()
{
    if (::geteuid() != 0)
        QSKIP("needs root to give a file to another user");
    QTemporaryDir dir;
    const QString secret = dir.path() + QStringLiteral("/secret");
    writeFile(secret, "another user's");
    // The same number appears in the expected message below.
    QCOMPARE(::chown(QFile::encodeName(secret).constData(), 4242, 4242), 0);
    const QString base = dir.path() + QStringLiteral("/base");
    QVERIFY(QDir().mkdir(base));
    // Both names are in the same temporary directory, since a hard link cannot cross file systems.
    QCOMPARE(::link(QFile::encodeName(secret).constData(), QFile::encodeName(base + QStringLiteral("/in.xml")).constData()), 0);
    const FileDescriptor folder(::open(QFile::encodeName(base).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    const InputFile file = openInputFileBeneath(folder.get(), QStringLiteral("in.xml"), 100);
    QVERIFY(!file.isOpen());
    QCOMPARE(file.problem, QStringLiteral("in.xml 另有硬链接，又属于文件夹属主以外的用户（uid 4242）"));
}

// The flags are part of each row because creating, writing and plain reading must all refuse a
// FIFO, a device or a socket.
void TestInputFile::aLibraryOpenRefusesSpecialFiles_data()
{
    QTest::addColumn<QString>("what");
    QTest::addColumn<int>("flags");
    QTest::addColumn<bool>("opens");
    QTest::newRow("a file, read and write") << "regular" << O_RDWR << true;
    QTest::newRow("made, as a new database is") << "missing" << (O_RDWR | O_CREAT) << true;
    QTest::newRow("not there, not made") << "missing" << O_RDWR << false;
    QTest::newRow("a folder, for its sync") << "folder" << O_RDONLY << true;
    QTest::newRow("a FIFO, read only") << "fifo" << O_RDONLY << false;
    QTest::newRow("a FIFO, made if missing") << "fifo" << (O_RDWR | O_CREAT) << false;
    QTest::newRow("a link to /dev/zero") << "zero link" << O_RDWR << false;
    QTest::newRow("a socket") << "socket" << (O_RDWR | O_CREAT) << false;
}

// Opens the path as a library would, with open()'s own flags and mode, and looks at the descriptor
// that comes back.
void TestInputFile::aLibraryOpenRefusesSpecialFiles()
{
    QFETCH(QString, what);
    QFETCH(int, flags);
    QFETCH(bool, opens);
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/db");
    make(what, path, dir.path());
    const int fd = openRegularFileOrFolder(QFile::encodeName(path).constData(), flags | O_CLOEXEC, 0600);
    QCOMPARE(fd >= 0, opens);
    // The rows that expect a refusal end here, as there is no descriptor to examine.
    if (fd < 0)
        return;
    struct stat st{};
    QCOMPARE(::fstat(fd, &st), 0);
    QVERIFY(S_ISREG(st.st_mode) || S_ISDIR(st.st_mode));
    // O_ACCMODE masks out the access mode, which must be the one asked for.
    QCOMPARE(::fcntl(fd, F_GETFL) & O_ACCMODE, flags & O_ACCMODE);
    // The caller did not ask for O_NONBLOCK, so it must not be left set on the descriptor.
    QVERIFY(!(::fcntl(fd, F_GETFL) & O_NONBLOCK));
    ::close(fd);
}

QTEST_GUILESS_MAIN(TestInputFile)
#include "tst_inputfile.moc"
