/*
 * Reads PE headers straight from the file's bytes to tell a DLL's bitness, list its imports and
 * search them for one that cannot be found. readPeImage reads a few header fields and explains a
 * refusal in words, while readPeImports loads the whole file and on bad data quietly returns what
 * it has so far. findMissingImport walks the import graph depth first, calling readPeImports on
 * the candidates it finds; the walk's state lives in one Search object per call.
 */
#include "bridge/pefile.h"

#include "base/inputfile.h"
#include "modules/pathsafety.h"

#include <QDir>
#include <QFileInfo>

#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <set>

namespace settlement {

namespace {

// Copies the bytes because a PE field may lie at any alignment. The caller must have checked that
// four bytes are there.
std::uint32_t little32(const char *at)
{
    std::uint32_t value;
    std::memcpy(&value, at, sizeof value);
    return value; // the console runs on little-endian machines only
}

std::uint16_t little16(const char *at)
{
    std::uint16_t value;
    std::memcpy(&value, at, sizeof value);
    return value;
}

// readPeImage wants machine and magic to agree; readPeImports goes by the magic alone.
constexpr std::uint16_t MachineI386 = 0x014c;
constexpr std::uint16_t MachineAmd64 = 0x8664;
constexpr std::uint16_t OptionalMagic32 = 0x10b;
constexpr std::uint16_t OptionalMagic64 = 0x20b;
constexpr std::uint16_t CharacteristicDll = 0x2000;

// The file offset of a relative virtual address, through the section that holds it.
std::optional<std::uint32_t> fileOffset(const uchar *base, qint64 size, std::uint32_t sections, std::uint16_t count,
                                        std::uint32_t rva)
{
    // Section headers are 40 bytes each. With a section at address 0x2000 whose data starts at
    // 0x600 in the file, rva 0x2010 gives 0x610. The result is not compared with the file size, so
    // callers must do that before reading.
    for (std::uint16_t i = 0; i < count; ++i) {
        const qint64 at = qint64(sections) + qint64(i) * 40;
        if (at + 40 > size)
            return std::nullopt;
        const char *section = reinterpret_cast<const char *>(base + at);
        const std::uint32_t virtualSize = little32(section + 8);
        const std::uint32_t address = little32(section + 12);
        const std::uint32_t rawSize = little32(section + 16);
        const std::uint32_t raw = little32(section + 20);
        // A section with no virtual size is measured by its raw size, or no address would fall in
        // it.
        const std::uint32_t extent = virtualSize ? virtualSize : rawSize;
        if (rva >= address && rva - address < extent)
            return raw + (rva - address);
    }
    return std::nullopt;
}

} // namespace

PeImports readPeImports(const QString &path)
{
    PeImports imports;
    QByteArray data;
    QString problem;
    // 64 bytes are the least that hold the DOS header, whose last four, at 0x3c, give the position
    // of the PE header.
    if (!readInputFile(path, ModuleFileMaxSize, data, problem) || data.size() < 64)
        return imports;
    const qint64 size = data.size();
    const uchar *base = reinterpret_cast<const uchar *>(data.constData());
    const char *bytes = reinterpret_cast<const char *>(base);
    if (std::memcmp(bytes, "MZ", 2) != 0)
        return imports;
    // Wine writes what it is at the end of the DOS header.
    imports.wineBuiltin = size >= 0x40 + 20
        && (std::memcmp(bytes + 0x40, "Wine builtin DLL", 16) == 0 || std::memcmp(bytes + 0x40, "Wine placeholder DLL", 20) == 0);
    const std::uint32_t nt = little32(bytes + 0x3c);
    // Covers the signature (4), the file header (20) and the magic (2) read below. The sum is done
    // in 64 bits so that a huge nt cannot wrap round and pass.
    if (qint64(nt) + 24 + 2 > size || std::memcmp(bytes + nt, "PE\0\0", 4) != 0)
        return imports;
    const std::uint16_t sectionCount = little16(bytes + nt + 6);
    const std::uint16_t optionalSize = little16(bytes + nt + 20);
    const std::uint32_t optional = nt + 24;
    const std::uint16_t magic = little16(bytes + optional);
    const std::uint32_t directories = optional + (magic == OptionalMagic64 ? 112 : 96);
    if (magic != OptionalMagic32 && magic != OptionalMagic64)
        return imports;
    // Set before the import table is looked at, so a PE file without imports still reports its
    // bitness and is not taken for an unreadable one.
    imports.bits = magic == OptionalMagic64 ? 64 : 32;
    // Two directory entries of 8 bytes must fit in both the file and the optional header; the
    // import table is the second, hence the + 8 below.
    if (qint64(directories) + 16 > size || directories + 16 > optional + optionalSize)
        return imports;
    const std::uint32_t importRva = little32(bytes + directories + 8);
    const std::uint32_t sections = optional + optionalSize;
    if (importRva == 0)
        return imports;
    // An address in no section leaves this empty and the loop does not run. The cap of 4096
    // entries bounds the walk over a table with no end mark.
    std::optional<std::uint32_t> at = fileOffset(base, size, sections, sectionCount, importRva);
    // Each descriptor is 20 bytes, the name's address at 12; a zero one ends them.
    for (int entry = 0; at && entry < 4096 && qint64(*at) + 20 <= size; ++entry, *at += 20) {
        const std::uint32_t nameRva = little32(bytes + *at + 12);
        if (nameRva == 0)
            break;
        const std::optional<std::uint32_t> name = fileOffset(base, size, sections, sectionCount, nameRva);
        // A name that cannot be located is skipped, and the walk goes on with the next descriptor.
        if (!name || *name >= size)
            continue;
        const char *start = bytes + *name;
        // The search for the terminator stays within the file and within 260 bytes; a name without
        // one in that range is left out.
        const void *end = std::memchr(start, 0, static_cast<std::size_t>(std::min<qint64>(size - *name, 260)));
        if (end)
            imports.names << QString::fromLatin1(start, static_cast<const char *>(end) - start);
    }
    return imports;
}

namespace {

// A folder's entries by their lower-case names, read once per search.
class FolderIndex
{
public:
    QString find(const QString &folder, const QString &name)
    {
        // try_emplace leaves a folder already listed untouched. A folder that is absent or empty
        // is remembered too, as one with no entries.
        auto [entry, added] = m_folders.try_emplace(folder);
        if (added) {
            for (const QString &file : QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System))
                entry->second.emplace(file.toLower(), file);
        }
        const auto found = entry->second.find(name.toLower());
        // Gives the path in the spelling on disk, which a case-sensitive file system needs:
        // "READER.DLL" may find "folder/Reader.dll".
        return found == entry->second.end() ? QString() : folder + QLatin1Char('/') + found->second;
    }

private:
    std::map<QString, std::map<QString, QString>> m_folders;
};

// The state of one walk. It holds the search path by reference, so that must outlive it, and
// findMissingImport fills the members by position, so their order matters.
struct Search
{
    const DllSearchPath &path;
    int bits;
    FolderIndex index;
    // Lower-case names already met anywhere in the walk, not just on the current chain.
    std::set<QString> seen;
    QStringList chain;

    // Returns the first missing import below file, or nothing when all are found. The chain grows
    // on entry and shrinks only on success; after a miss it is left as it is, since the whole walk
    // ends there.
    std::optional<MissingImport> follow(const QString &file, const PeImports &imports)
    {
        chain << file;
        for (const QString &name : imports.names) {
            const QString key = name.toLower();
            // Ends cycles as well as repeated work: if A imports B and B imports A, the second A
            // is skipped.
            if (!seen.insert(key).second)
                continue;
            // API sets are names the loader maps to Wine's own DLLs.
            if (key.startsWith(QLatin1String("api-ms-")) || key.startsWith(QLatin1String("ext-ms-")))
                continue;
            QString found;
            QString other;
            for (const QString &folder : path.folders) {
                const QString candidate = index.find(folder, name);
                if (candidate.isEmpty())
                    continue;
                // Bits of 0 mean the candidate could not be read as PE. It still counts as found,
                // and its empty import list ends the branch.
                const PeImports its = readPeImports(candidate);
                // The loader passes over a DLL of the other bitness.
                if (its.bits != 0 && its.bits != bits) {
                    // Keeps the first file of the wrong bitness for the report, while later
                    // folders may still supply a fitting one.
                    if (other.isEmpty())
                        other = candidate;
                    continue;
                }
                found = candidate;
                if (!its.wineBuiltin) {
                    if (std::optional<MissingImport> missing = follow(candidate, its))
                        return missing;
                }
                break;
            }
            if (found.isEmpty()) {
                // These files are matched by name only, also with ".so" appended, and are neither
                // read nor followed.
                for (const QString &folder : path.wineFolders) {
                    found = index.find(folder, name);
                    if (found.isEmpty())
                        found = index.find(folder, name + QStringLiteral(".so"));
                    if (!found.isEmpty())
                        break;
                }
            }
            if (found.isEmpty())
                return MissingImport{name, chain, other};
        }
        chain.removeLast();
        return std::nullopt;
    }
};

} // namespace

std::optional<MissingImport> findMissingImport(const QString &dll, const DllSearchPath &search)
{
    const PeImports imports = readPeImports(dll);
    if (imports.bits == 0)
        return std::nullopt;
    // The component's own name starts out as seen, so a DLL that imports it back is not searched
    // for it.
    Search walk{search, imports.bits, {}, {QFileInfo(dll).fileName().toLower()}, {}};
    return walk.follow(dll, imports);
}

PeImage readPeImage(const QString &path)
{
    const InputFile file = openInputFile(path, ModuleFileMaxSize);
    if (!file.isOpen())
        return {0, QStringLiteral("无法读取 %1：%2").arg(path, file.problem)};
    // Reads at a given offset of the one open file. A failed or short read yields fewer bytes, so
    // each caller checks the size before using them.
    const auto readAt = [&file](qint64 offset, qsizetype length) {
        QByteArray bytes(length, Qt::Uninitialized);
        const ssize_t got = ::pread(file.fd.get(), bytes.data(), size_t(length), off_t(offset));
        bytes.resize(got > 0 ? qsizetype(got) : 0);
        return bytes;
    };
    const QByteArray dos = readAt(0, 64);
    if (dos.size() < 64 || !dos.startsWith("MZ"))
        return {0, QStringLiteral("%1 不是 Windows DLL（没有 MZ 文件头）").arg(path)};
    const std::uint32_t ntAt = little32(dos.constData() + 0x3c);
    if (qint64(ntAt) >= qint64(file.status.st_size))
        return {0, QStringLiteral("%1 不是 Windows DLL（PE 文件头的位置 %2 超出文件）").arg(path).arg(ntAt)};
    const QByteArray nt = readAt(ntAt, 4 + 20 + 2);
    // The length is given because the signature contains NULs, at which a plain C string would
    // end.
    if (nt.size() < 26 || !nt.startsWith(QByteArray("PE\0\0", 4)))
        return {0, QStringLiteral("%1 不是 Windows DLL（没有 PE 文件头）").arg(path)};
    const std::uint16_t machine = little16(nt.constData() + 4);
    const std::uint16_t characteristics = little16(nt.constData() + 4 + 18);
    const std::uint16_t magic = little16(nt.constData() + 24);
    // Tested before the processor type, so a program is reported as such whatever it was built
    // for.
    if (!(characteristics & CharacteristicDll))
        return {0, QStringLiteral("%1 是 Windows 程序，不是 DLL").arg(path)};
    if (machine == MachineI386 && magic == OptionalMagic32)
        return {32, {}};
    if (machine == MachineAmd64 && magic == OptionalMagic64)
        return {64, {}};
    // Also reached when the machine is a supported one but the magic does not go with it.
    return {0, QStringLiteral("%1 是处理器类型 0x%2 的 DLL，只能桥接 32 位（i386）和 64 位（x86-64）的 DLL")
                   .arg(path, QString::number(machine, 16).toUpper())};
}

} // namespace settlement
