/*
 * Converts between Unicode text and Windows-1252 bytes, and reads text in which UTF-8 and
 * Windows-1252 are mixed. One table for the bytes 0x80 to 0x9F serves both directions; the other
 * bytes equal their code points. The mixed reader first tries the whole input as UTF-8 and, on an
 * error, starts again sequence by sequence, taking the bytes that begin no well-formed sequence
 * through the table.
 */
#include "platform/Win1252.h"

#include <QStringDecoder>

#include <array>

namespace orv {

namespace {

// 0x80..0x9F; the undefined bytes keep their own number.
constexpr std::array<char16_t, 32> kHigh = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                            0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                            0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                            0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

char16_t decode(unsigned char b) {
    return b >= 0x80 && b <= 0x9F ? kHigh[b - 0x80] : char16_t(b);
}

// -1 when the character has no byte.
int encode(char16_t c) {
    // U+0080 to U+009F must not pass here: the table holds U+0081 but not U+0080, which therefore
    // has no byte.
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF))
        return c;
    for (int i = 0; i < int(kHigh.size()); ++i)
        if (kHigh[i] == c)
            return 0x80 + i;
    return -1;
}

// Length of the well-formed UTF-8 sequence that starts at s (the Unicode Standard's table of well-formed
// byte sequences: no overlong forms, no surrogates, nothing above U+10FFFF), 0 when none starts there.
int utf8SequenceLength(const unsigned char* s, qsizetype n) {
    // The index is tested before the byte is read, so a sequence cut off at the end of the input
    // gives 0.
    const auto follows = [s, n](qsizetype i, unsigned char low = 0x80, unsigned char high = 0xBF) {
        return i < n && s[i] >= low && s[i] <= high;
    };
    const unsigned char b = s[0];
    if (b < 0x80)
        return 1;
    if (b >= 0xC2 && b <= 0xDF)
        return follows(1) ? 2 : 0;
    // A second byte below 0xA0 would encode a value under U+0800, which belongs in two bytes.
    if (b == 0xE0)
        return follows(1, 0xA0) && follows(2) ? 3 : 0;
    if ((b >= 0xE1 && b <= 0xEC) || b == 0xEE || b == 0xEF)
        return follows(1) && follows(2) ? 3 : 0;
    // A second byte above 0x9F would give a surrogate, U+D800 or higher.
    if (b == 0xED)
        return follows(1, 0x80, 0x9F) && follows(2) ? 3 : 0;
    if (b == 0xF0)
        return follows(1, 0x90) && follows(2) && follows(3) ? 4 : 0;
    if (b >= 0xF1 && b <= 0xF3)
        return follows(1) && follows(2) && follows(3) ? 4 : 0;
    if (b == 0xF4)
        return follows(1, 0x80, 0x8F) && follows(2) && follows(3) ? 4 : 0;
    return 0;
}

} // namespace

QString fromWin1252(const QByteArray& bytes) {
    QString text(bytes.size(), Qt::Uninitialized);
    QChar* out = text.data();
    for (qsizetype i = 0; i < bytes.size(); ++i)
        out[i] = QChar(decode(static_cast<unsigned char>(bytes[i])));
    return text;
}

QString fromUtf8OrWin1252(const QByteArray& bytes) {
    QStringDecoder utf8(QStringDecoder::Utf8,
                        QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    QString text = utf8.decode(bytes);
    if (!utf8.hasError())
        return text;
    text.clear();
    // No sequence yields more code units than it has bytes, so this reservation is enough.
    text.reserve(bytes.size());
    const auto* s = reinterpret_cast<const unsigned char*>(bytes.constData());
    const qsizetype n = bytes.size();
    for (qsizetype i = 0; i < n;) {
        const int length = utf8SequenceLength(s + i, n - i);
        // ASCII (1) and stray bytes (0) share this path, as decode leaves ASCII unchanged.
        if (length <= 1) {
            text += QChar(decode(s[i]));
            ++i;
            continue;
        }
        // The mask strips the length bits of the lead byte. For E2 82 AC the length is 3, the mask
        // 0x0F, and the code grows from 0x2 to 0x82 to 0x20AC.
        char32_t code = s[i] & (0xFF >> (length + 1));
        for (int k = 1; k < length; ++k)
            code = (code << 6) | (s[i + k] & 0x3F);
        if (code > 0xFFFF) {
            text += QChar(QChar::highSurrogate(code));
            text += QChar(QChar::lowSurrogate(code));
        } else {
            text += QChar(char16_t(code));
        }
        i += length;
    }
    return text;
}

QByteArray toWin1252(const QString& text, bool* ok) {
    // Each code unit gives at most one byte; a replaced surrogate pair gives one for two, hence
    // the truncation at the end.
    QByteArray bytes(text.size(), Qt::Uninitialized);
    char* out = bytes.data();
    qsizetype n = 0;
    bool all = true;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        const int b = encode(c);
        if (b < 0) {
            all = false;
            out[n++] = '?';
            // A character outside the basic plane is two code units but one character.
            if (QChar::isHighSurrogate(c) && i + 1 < text.size() && text[i + 1].isLowSurrogate())
                ++i;
            continue;
        }
        out[n++] = char(b);
    }
    bytes.truncate(n);
    if (ok)
        *ok = all;
    return bytes;
}

} // namespace orv
