/*
 * Decodes a path with a UTF-8 checker of its own, sequenceAt, and encodes it back with appendUtf8.
 * Bytes that the checker rejects travel through the QString as lone low surrogates, which
 * pathBytes turns into the same bytes again and shownPath prints as hex. absolutePath uses the
 * same decoding for the folder that getcwd gives.
 */
#include "base/pathbytes.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace settlement {

namespace {

constexpr char16_t EscapeBase = 0xDC00;

// The length of the well-formed UTF-8 sequence at p (at most end - p bytes
// long), and its code point; 0 when the bytes there are none.
int sequenceAt(const unsigned char *p, const unsigned char *end, char32_t &codePoint)
{
    const unsigned char lead = p[0];
    if (lead < 0x80) {
        codePoint = lead;
        return 1;
    }
    int length = 0;
    // The range of the second byte is narrowed for four lead bytes: E0 and F0 would otherwise
    // admit overlong forms, ED surrogates, and F4 code points beyond U+10FFFF.
    unsigned char low = 0x80, high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        codePoint = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        codePoint = lead & 0x0F;
        if (lead == 0xE0)
            low = 0xA0;
        else if (lead == 0xED)
            high = 0x9F; // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        codePoint = lead & 0x07;
        if (lead == 0xF0)
            low = 0x90;
        else if (lead == 0xF4)
            high = 0x8F;
    } else {
        return 0;
    }
    if (end - p < length)
        return 0;
    for (int i = 1; i < length; ++i) {
        const unsigned char next = p[i];
        if (next < (i == 1 ? low : 0x80) || next > (i == 1 ? high : 0xBF))
            return 0;
        // For C3 A9 the lead leaves 3, and (3 << 6) | 0x29 gives U+00E9.
        codePoint = (codePoint << 6) | (next & 0x3F);
    }
    return length;
}

void appendUtf8(QByteArray &out, char32_t c)
{
    if (c < 0x80) {
        out.append(char(c));
    } else if (c < 0x800) {
        out.append(char(0xC0 | (c >> 6)));
        out.append(char(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.append(char(0xE0 | (c >> 12)));
        out.append(char(0x80 | ((c >> 6) & 0x3F)));
        out.append(char(0x80 | (c & 0x3F)));
    } else {
        out.append(char(0xF0 | (c >> 18)));
        out.append(char(0x80 | ((c >> 12) & 0x3F)));
        out.append(char(0x80 | ((c >> 6) & 0x3F)));
        out.append(char(0x80 | (c & 0x3F)));
    }
}

bool isEscapedByte(char16_t unit)
{
    return unit >= EscapeBase + 0x80 && unit <= EscapeBase + 0xFF;
}

} // namespace

QString pathFromBytes(const QByteArray &bytes)
{
    QString out;
    out.reserve(bytes.size());
    const auto *p = reinterpret_cast<const unsigned char *>(bytes.constData());
    const auto *end = p + bytes.size();
    while (p < end) {
        char32_t codePoint = 0;
        if (const int length = sequenceAt(p, end, codePoint)) {
            if (codePoint >= 0x10000) {
                out.append(QChar(QChar::highSurrogate(codePoint)));
                out.append(QChar(QChar::lowSurrogate(codePoint)));
            } else {
                out.append(QChar(char16_t(codePoint)));
            }
            p += length;
        } else {
            // Only one byte is escaped at a time, so the next one gets its own chance to start a
            // valid sequence: the bytes FF 41 give U+DCFF and then "A".
            out.append(QChar(char16_t(EscapeBase + *p)));
            ++p;
        }
    }
    return out;
}

QString pathFromBytes(const char *bytes)
{
    return pathFromBytes(QByteArray(bytes ? bytes : ""));
}

QByteArray pathBytes(const QString &path)
{
    QByteArray out;
    out.reserve(path.size());
    const qsizetype size = path.size();
    for (qsizetype i = 0; i < size; ++i) {
        const char16_t unit = path.at(i).unicode();
        // Pairs have to be tried first, because their low half can lie in the escape range:
        // U+1F480 is D83D DC80, and its DC80 must not become the byte 80.
        if (QChar::isHighSurrogate(unit) && i + 1 < size && QChar::isLowSurrogate(path.at(i + 1).unicode())) {
            appendUtf8(out, QChar::surrogateToUcs4(unit, path.at(i + 1).unicode()));
            ++i;
        } else if (isEscapedByte(unit)) {
            out.append(char(unit - EscapeBase));
        } else if (QChar::isSurrogate(unit)) {
            // A surrogate that is neither part of a pair nor an escape has no byte to go back to,
            // and becomes U+FFFD.
            appendUtf8(out, QChar::ReplacementCharacter);
        } else {
            appendUtf8(out, unit);
        }
    }
    return out;
}

QString shownPath(const QString &path)
{
    QString out;
    out.reserve(path.size());
    for (const QChar c : path) {
        if (isEscapedByte(c.unicode()))
            out += QStringLiteral("\\x%1").arg(int(c.unicode() - EscapeBase), 2, 16, QLatin1Char('0'));
        else
            out += c;
    }
    return out;
}

QString absolutePath(const QString &path)
{
    if (path.startsWith(u'/'))
        return path;
    std::vector<char> buffer(4096);
    while (!::getcwd(buffer.data(), buffer.size())) {
        // ERANGE means that the buffer was too small, and it is doubled; after another error the
        // path comes back unchanged, still relative.
        if (errno != ERANGE)
            return path;
        buffer.resize(buffer.size() * 2);
    }
    QString folder = pathFromBytes(buffer.data());
    if (!folder.endsWith(u'/'))
        folder += u'/';
    // An empty path gives the folder itself without its closing slash, except that the root stays
    // "/".
    return path.isEmpty() ? folder.chopped(folder.size() > 1 ? 1 : 0) : folder + path;
}

} // namespace settlement
