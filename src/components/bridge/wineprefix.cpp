/*
 * Answers questions about a Wine prefix by searching its registry files as text and by following
 * its dosdevices links. Both registry lookups find a key's header in a lower-cased copy of the
 * file, then walk its lines up to the end of the section, taking values from the untouched bytes.
 * Class lookups expand variables and go through a one-entry cache that is shared by all threads
 * and checked against the files' stamps. dllSearchPath ties the halves together: it reads PATH
 * with registryValue, expands it, and maps each folder with unixPathOf.
 */
#include "bridge/wineprefix.h"

#include "base/inputfile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <array>
#include <cctype>
#include <mutex>
#include <optional>

#include <sys/stat.h>

namespace settlement {

namespace {

// A registry file larger than this is no Wine prefix's.
constexpr qint64 RegistryFileMaxSize = qint64(1) << 30;


struct Hive
{
    const char *file;
    const char *root;
};

// The order is part of the result: readClassRegistrations walks this array from the front, so the
// user's registrations come before the machine's.
const Hive Hives[] = {{"user.reg", "HKCU"}, {"system.reg", "HKLM"}};

// Replaces a fixed set of variables, in any case, with fixed folders; any other %name% stays in
// the text. For the 32-bit view, %ProgramFiles%\A\a.dll becomes C:\Program Files (x86)\A\a.dll.
QString expandVariables(QString path, bool wow64View)
{
    const std::pair<const char *, QString> variables[] = {
        {"%SystemRoot%", QStringLiteral("C:\\windows")},
        {"%windir%", QStringLiteral("C:\\windows")},
        {"%ProgramFiles%", wow64View ? QStringLiteral("C:\\Program Files (x86)") : QStringLiteral("C:\\Program Files")},
        {"%CommonProgramFiles%", wow64View ? QStringLiteral("C:\\Program Files (x86)\\Common Files")
                                           : QStringLiteral("C:\\Program Files\\Common Files")},
    };
    for (const auto &[name, value] : variables)
        path.replace(QLatin1String(name), value, Qt::CaseInsensitive);
    return path;
}

// The entry of folder whose name matches name in any case.
QString findEntry(const QString &folder, const QString &name)
{
    // The exact spelling is tried first, which saves listing the folder and decides between names
    // that differ only in case. exists() follows links, so isSymLink() is needed to accept a link
    // whose target is missing.
    const QString exact = folder + QLatin1Char('/') + name;
    if (QFileInfo::exists(exact) || QFileInfo(exact).isSymLink())
        return exact;
    // An empty folder stands for the root, so that joining with "/" gives "/name" and not
    // "//name".
    const QStringList entries = QDir(folder.isEmpty() ? QStringLiteral("/") : folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QString &entry : entries) {
        if (entry.compare(name, Qt::CaseInsensitive) == 0)
            return folder + QLatin1Char('/') + entry;
    }
    // With no match the name is kept as asked for, so a missing file still gets a path that can be
    // shown or tested.
    return exact;
}

} // namespace

// Expects the text after the opening quote and stops at the first unescaped quote, or at the end
// if there is none. Plain bytes gather in utf8 and are decoded a run at a time, because a
// character may span several bytes while a \x escape is already a UTF-16 unit.
QString unescapeRegistryString(QByteArrayView quoted)
{
    QByteArray utf8;
    QString text;
    auto flush = [&] {
        text += QString::fromUtf8(utf8);
        utf8.clear();
    };
    for (qsizetype i = 0; i < quoted.size(); ++i) {
        const char c = quoted[i];
        if (c == '"')
            break;
        // A backslash that is the very last byte has nothing to escape and is kept as it is.
        if (c != '\\' || i + 1 >= quoted.size()) {
            utf8 += c;
            continue;
        }
        const char next = quoted[++i];
        if (next == 'x') {
            qsizetype end = i + 1;
            // Takes at most four digits: i is at the x, so they lie at i + 1 to i + 4. In \x4e2d5
            // the escape is 4e2d and the 5 is ordinary text.
            while (end < quoted.size() && end < i + 5 && std::isxdigit(static_cast<unsigned char>(quoted[end])))
                ++end;
            // The bytes before the escape must be decoded first, or they would end up behind its
            // character.
            flush();
            text += QChar(static_cast<char16_t>(QByteArray(quoted.data() + i + 1, end - i - 1).toUInt(nullptr, 16)));
            // The loop's own ++i then moves on to the first byte after the digits.
            i = end - 1;
            continue;
        }
        // An escaped quote or backslash falls through to the last case and stands for itself.
        utf8 += next == 'n' ? '\n' : next == 'r' ? '\r' : next == 't' ? '\t' : next == '0' ? '\0' : next;
    }
    flush();
    return text;
}

namespace {

// Which version of a registry file was read: Wine saves one by writing a new
// file in its place, a person edits it in place; either changes these.
struct FileStamp
{
    // False for a file that could not be examined. Two such stamps are equal, so a prefix that
    // lacks a hive can be cached too.
    bool exists = false;
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    // The change time also moves when someone edits the file and sets its modification time back.
    qint64 modifiedNs = 0, changedNs = 0;

    friend bool operator==(const FileStamp &, const FileStamp &) = default;
};

FileStamp stampOf(const QString &path)
{
    struct stat info;
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return {};
    return {true,
            info.st_dev,
            info.st_ino,
            info.st_size,
            qint64(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec,
            qint64(info.st_ctim.tv_sec) * 1000000000 + info.st_ctim.tv_nsec};
}

using HiveStamps = std::array<FileStamp, std::size(Hives)>;

HiveStamps stampsOf(const QString &prefix)
{
    HiveStamps stamps;
    for (size_t i = 0; i < std::size(Hives); ++i)
        stamps[i] = stampOf(prefix + QLatin1Char('/') + QLatin1String(Hives[i].file));
    return stamps;
}

// Looks in each hive for the plain key and then the Wow6432Node one, which gives the result its
// order. lookedAt gets a key before the search for it, so it also names those not found.
std::vector<ClassRegistration> readClassRegistrations(const QString &prefix, const QUuid &classId, QStringList *lookedAt)
{
    const QString id = classId.toString(QUuid::WithBraces).toUpper();
    std::vector<ClassRegistration> found;
    for (const Hive &hive : Hives) {
        const QString path = prefix + QLatin1Char('/') + QLatin1String(hive.file);
        // Read as any file from outside is: a FIFO or a device under the
        // hive's name is never opened, and it is read from what was checked.
        QByteArray data;
        QString unread;
        readInputFile(path, RegistryFileMaxSize, data, unread);
        // Lower-casing keeps every byte at its place, so an offset found in lower is valid in
        // data, where the values keep their case.
        const QByteArray lower = data.toLower();
        for (const bool wow64 : {false, true}) {
            const QString key = QStringLiteral("Software\\Classes\\%1CLSID\\%2\\InprocServer32")
                                    .arg(wow64 ? QStringLiteral("Wow6432Node\\") : QString(), id);
            ClassRegistration registration{QLatin1String(hive.root) + QLatin1Char('\\') + key, path, wow64, {}};
            if (lookedAt)
                lookedAt->append(QStringLiteral("%1（%2）").arg(registration.key, path));
            // In the file, a key is "[Software\\Classes\\...]" with its backslashes doubled.
            QByteArray header = "\n[" + key.toUtf8().toLower().replace("\\", "\\\\") + "]";
            // The leading newline ties the match to the start of a line, and the closing bracket
            // keeps out longer keys that begin the same way.
            const qsizetype at = lower.indexOf(header);
            if (at < 0)
                continue;
            // The values run to the next empty line.
            qsizetype line = lower.indexOf('\n', at + 1);
            // line is the newline before the value being looked at. Besides an empty line, the
            // next key's bracket or the end of the data ends the section; a last line without a
            // newline is still read.
            while (line >= 0 && line + 1 < data.size() && data[line + 1] != '\n' && data[line + 1] != '[') {
                const qsizetype next = data.indexOf('\n', line + 1);
                const QByteArrayView value(data.constData() + line + 1, (next < 0 ? data.size() : next) - line - 1);
                // "@" is the key's default value. The slices skip the prefix with its opening
                // quote: 3 bytes for a plain string, 10 for the str(2) form.
                if (value.startsWith("@=\"")) {
                    registration.windowsPath = expandVariables(unescapeRegistryString(value.sliced(3)), wow64);
                } else if (value.startsWith("@=str(2):\"")) {
                    registration.windowsPath = expandVariables(unescapeRegistryString(value.sliced(10)), wow64);
                }
                line = next;
            }
            // A key without a default value is still reported, with an empty windowsPath.
            found.push_back(std::move(registration));
        }
    }
    return found;
}

} // namespace

// A caller that passes lookedAt goes round the cache, which does not hold the list of keys looked
// for.
std::vector<ClassRegistration> classRegistrations(const QString &prefix, const QUuid &classId, QStringList *lookedAt)
{
    if (lookedAt)
        return readClassRegistrations(prefix, classId, lookedAt);
    // Every run looks its class up, and a prefix's registry is megabytes: what
    // was found is kept while the files stay as they were.
    struct Found
    {
        QString prefix;
        QUuid classId;
        HiveStamps stamps;
        std::vector<ClassRegistration> registrations;
    };
    // Guards last alone. Files are examined and read outside it, so a slow read blocks no other
    // thread; two threads may both read, and the later one's result stays.
    static std::mutex lock;
    static std::optional<Found> last;
    // Must be taken before the read: comparing with it afterwards is what shows a change during
    // the read.
    const HiveStamps stamps = stampsOf(prefix);
    {
        const std::lock_guard guard(lock);
        if (last && last->prefix == prefix && last->classId == classId && last->stamps == stamps)
            return last->registrations;
    }
    std::vector<ClassRegistration> found = readClassRegistrations(prefix, classId, nullptr);
    // Kept only when no file changed while it was read.
    if (stampsOf(prefix) == stamps) {
        const std::lock_guard guard(lock);
        last = Found{prefix, classId, stamps, found};
    }
    return found;
}

// Resolves the drive's link, then matches one part at a time against the real entries. With
// wow64View, C:\Windows\System32\a.dll is looked up as Windows, syswow64, a.dll.
QString unixPathOf(const QString &prefix, const QString &windowsPath, bool wow64View)
{
    if (windowsPath.size() < 3 || windowsPath.at(1) != QLatin1Char(':') || !windowsPath.at(0).isLetter())
        return {};
    QStringList parts = windowsPath.mid(3).split(QLatin1Char('\\'), Qt::SkipEmptyParts);
    // The 32-bit programs of a 64-bit prefix see syswow64 as system32.
    if (wow64View && parts.size() >= 2 && parts[0].compare(QLatin1String("windows"), Qt::CaseInsensitive) == 0
        && parts[1].compare(QLatin1String("system32"), Qt::CaseInsensitive) == 0)
        parts[1] = QStringLiteral("syswow64");
    // The drive's own target, so that the path is the one the file has on Linux.
    QString path = QFileInfo(prefix + QStringLiteral("/dosdevices/") + windowsPath.at(0).toLower() + QLatin1Char(':'))
                       .canonicalFilePath();
    // The canonical path is empty when the drive's link or its target does not exist.
    if (path.isEmpty())
        return {};
    for (const QString &part : parts)
        path = findEntry(path == QLatin1String("/") ? QString() : path, part);
    return QDir::cleanPath(path.isEmpty() ? QStringLiteral("/") : path);
}

// Goes two folders up from the loader's own: /opt/w/lib/wine/wine64 gives
// /opt/w/share/wine/wine.inf. The ".." parts are folded as text, and the loader's candidate comes
// before the usual places.
QString wineInfPath(const QString &loader)
{
    QStringList candidates;
    if (!loader.isEmpty())
        candidates << QDir::cleanPath(QFileInfo(loader).absolutePath() + QStringLiteral("/../../share/wine/wine.inf"));
    candidates << QStringLiteral("/usr/share/wine/wine.inf") << QStringLiteral("/usr/local/share/wine/wine.inf");
    for (const QString &candidate : candidates) {
        if (QFileInfo(candidate).isFile())
            return QDir::cleanPath(candidate);
    }
    return {};
}

// Without a wine.inf there is nothing to compare, so no update is reported; a prefix without a
// readable time stamp counts as pending.
bool prefixUpdatePending(const QString &prefix, const QString &wineInf)
{
    struct stat inf;
    if (wineInf.isEmpty() || ::stat(QFile::encodeName(wineInf).constData(), &inf) != 0)
        return false;
    QFile stamp(prefix + QStringLiteral("/.update-timestamp"));
    if (!stamp.open(QIODevice::ReadOnly))
        return true;
    const QByteArray text = stamp.read(64).trimmed();
    if (text == "disable")
        return false;
    bool number = false;
    // Compares whole seconds. Text that is no number converts to 0, so number is checked as well,
    // in case the file's time is 0 too.
    return text.toLongLong(&number) != qint64(inf.st_mtime) || !number;
}

// Scans as readClassRegistrations does. key is given with single backslashes, and key and name
// match in any case.
QString registryValue(const QString &prefix, const QString &file, const QString &key, const QString &name)
{
    QFile hive(prefix + QLatin1Char('/') + file);
    if (!hive.open(QIODevice::ReadOnly))
        return {};
    const QByteArray data = hive.readAll();
    const QByteArray lower = data.toLower();
    const QByteArray header = "\n[" + key.toUtf8().toLower().replace("\\", "\\\\") + "]";
    const qsizetype at = lower.indexOf(header);
    if (at < 0)
        return {};
    const QByteArray quoted = '"' + name.toUtf8().toLower() + "\"=";
    qsizetype line = lower.indexOf('\n', at + 1);
    while (line >= 0 && line + 1 < data.size() && data[line + 1] != '\n' && data[line + 1] != '[') {
        const qsizetype next = data.indexOf('\n', line + 1);
        const QByteArrayView value(data.constData() + line + 1, (next < 0 ? data.size() : next) - line - 1);
        // The name is compared in lower at the same offset, while the value is cut from data with
        // its case kept.
        if (QByteArrayView(lower.constData() + line + 1, value.size()).startsWith(quoted)) {
            const QByteArrayView rest = value.sliced(quoted.size());
            if (rest.startsWith("\""))
                return unescapeRegistryString(rest.sliced(1));
            if (rest.startsWith("str(2):\""))
                return unescapeRegistryString(rest.sliced(8));
            // The name was found but holds another type, such as a dword, so the search ends with
            // an empty result.
            return {};
        }
        line = next;
    }
    return {};
}

// Order matters here: add keeps a folder's first place, and drops repeats and paths that
// unixPathOf could not map. A PATH of %SystemRoot%\system32;C:\Tools therefore adds only the Tools
// folder, since system32 is already listed.
DllSearchPath dllSearchPath(const QString &prefix, const QString &componentFolder, const QString &currentFolder, int bits)
{
    // A 32-bit process of a 64-bit prefix sees syswow64 as its system32.
    const bool wow64 = bits == 32 && QFileInfo(prefix + QStringLiteral("/drive_c/windows/syswow64")).isDir();
    const auto unix = [&](const QString &windows) { return unixPathOf(prefix, expandVariables(windows, wow64), wow64); };
    DllSearchPath search;
    const auto add = [&](const QString &folder) {
        if (!folder.isEmpty() && !search.folders.contains(folder))
            search.folders << folder;
    };
    add(componentFolder);
    add(unix(QStringLiteral("C:\\windows\\system32")));
    add(unix(QStringLiteral("C:\\windows\\system")));
    add(unix(QStringLiteral("C:\\windows")));
    add(currentFolder);
    const QString systemPath = registryValue(prefix, QStringLiteral("system.reg"),
                                             QStringLiteral("System\\CurrentControlSet\\Control\\Session Manager\\Environment"),
                                             QStringLiteral("PATH"));
    const QString userPath = registryValue(prefix, QStringLiteral("user.reg"), QStringLiteral("Environment"), QStringLiteral("PATH"));
    // The machine's PATH comes before the user's. The empty parts left when either is missing are
    // skipped.
    for (const QString &entry : (systemPath + QLatin1Char(';') + userPath).split(QLatin1Char(';'), Qt::SkipEmptyParts))
        add(unix(entry.trimmed()));
    const QString arch = bits == 32 ? QStringLiteral("i386") : QStringLiteral("x86_64");
    for (const QString &folder : {QStringLiteral("/usr/lib/%1-linux-gnu/wine/%1-windows").arg(arch),
                                  QStringLiteral("/usr/lib/wine/%1-windows").arg(arch),
                                  QStringLiteral("/usr/lib64/wine/%1-windows").arg(arch)}) {
        if (QFileInfo(folder).isDir())
            search.wineFolders << folder;
    }
    return search;
}

// Picks the drive with the longest matching root. With C: on /p/drive_c and Z: on /,
// /p/drive_c/a/b.dll matches both and becomes C:\a\b.dll.
QString windowsPathOf(const QString &prefix, const QString &unixPath)
{
    const QString target = QFileInfo(unixPath).absoluteFilePath();
    QString best;
    QString bestRoot;
    const QDir devices(prefix + QStringLiteral("/dosdevices"));
    for (const QFileInfo &drive : devices.entryInfoList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
        const QString name = drive.fileName();
        if (name.size() != 2 || name.at(1) != QLatin1Char(':') || !drive.exists())
            continue;
        QString root = drive.canonicalFilePath();
        if (root.isEmpty())
            continue;
        // The closing slash keeps /p/drive_c from matching a file in /p/drive_c2.
        if (!root.endsWith(QLatin1Char('/')))
            root += QLatin1Char('/');
        // A file that does not exist has no canonical path; its absolute path is compared instead.
        const QString canonical = QFileInfo(target).canonicalFilePath();
        const QString path = canonical.isEmpty() ? target : canonical;
        // Of two drives with the same root, the one listed first stays, as only a longer root
        // replaces it.
        if (path.startsWith(root) && root.size() > bestRoot.size()) {
            bestRoot = root;
            best = name.toUpper() + QLatin1Char('\\') + path.mid(root.size()).replace(QLatin1Char('/'), QLatin1Char('\\'));
        }
    }
    return best;
}

} // namespace settlement
