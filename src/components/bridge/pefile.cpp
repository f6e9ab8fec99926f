#include "bridge/pefile.h"

#include "base/inputfile.h"
#include "modules/pathsafety.h"

#include <unistd.h>

#include <cstdint>
#include <cstring>

namespace settlement {

namespace {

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

constexpr std::uint16_t MachineI386 = 0x014c;
constexpr std::uint16_t MachineAmd64 = 0x8664;
constexpr std::uint16_t OptionalMagic32 = 0x10b;
constexpr std::uint16_t OptionalMagic64 = 0x20b;
constexpr std::uint16_t CharacteristicDll = 0x2000;

} // namespace

PeImage readPeImage(const QString &path)
{
    const InputFile file = openInputFile(path, ModuleFileMaxSize);
    if (!file.isOpen())
        return {0, QStringLiteral("无法读取 %1：%2").arg(path, file.problem)};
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
    if (nt.size() < 26 || !nt.startsWith(QByteArray("PE\0\0", 4)))
        return {0, QStringLiteral("%1 不是 Windows DLL（没有 PE 文件头）").arg(path)};
    const std::uint16_t machine = little16(nt.constData() + 4);
    const std::uint16_t characteristics = little16(nt.constData() + 4 + 18);
    const std::uint16_t magic = little16(nt.constData() + 24);
    if (!(characteristics & CharacteristicDll))
        return {0, QStringLiteral("%1 是 Windows 程序，不是 DLL").arg(path)};
    if (machine == MachineI386 && magic == OptionalMagic32)
        return {32, {}};
    if (machine == MachineAmd64 && magic == OptionalMagic64)
        return {64, {}};
    return {0, QStringLiteral("%1 是处理器类型 0x%2 的 DLL，只能桥接 32 位（i386）和 64 位（x86-64）的 DLL")
                   .arg(path, QString::number(machine, 16).toUpper())};
}

} // namespace settlement
