#pragma once

// The registry-export text a settings file is written in: value lines, quoting, "int:", "dword:", "hex:" and
// "hex(n):" values, line ends, and the UTF-16 form regedit writes. Used by the settings store only.

#include "platform/Registry.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace orv::settings {

struct ValueEntry {
    QString name;
    RegType type = RegType::Unknown;
    QByteArray data; // text as UTF-8, integer as 4 bytes little-endian, binary as is
};

// The registry's own limits of a key path, beyond the whole path's length.
constexpr int kMaxKeyDepth = 512;
constexpr int kMaxKeySegmentLength = 255;

inline QString fold(const QString& s) {
    return s.toCaseFolded();
}

// A settings file is read as 8-bit text, unless it starts with a UTF-16 byte-order mark: regedit writes its
// exports that way, and an administrator copies exactly such a file from another workstation.
enum class TextEncoding { Utf8, Utf16LE, Utf16BE };

QString quote(const QString& s);
// Reads a quoted text starting at pos (at the opening quote); returns false when it is malformed.
// Escapes are a registry export's (\" and \\) and the store's own (\n, \r, \t, \uXXXX). With `cause`
// (a value and its name) any other character after "\" is malformed, the cause said there in German for
// the unreadable-lines notice: a hand-written "a\qb" meant a text the file cannot tell, and reading it as
// "aqb" would give a password nobody wrote. Without it (a key's header) the character is taken as it is.
bool unquote(const QString& line, qsizetype& pos, QString* out, QString* cause = nullptr);
// A value as the line the store writes for it; `dword` keeps a registry export's "dword:" form.
QByteArray valueLine(const ValueEntry& v, bool dword);
QString normalizePath(const QString& path);

// Lines end in CR LF, LF, or a lone CR (as old Mac editors and some copy tools leave them).
inline bool isCR(char c) {
    return c == '\r';
}
inline bool isLF(char c) {
    return c == '\n';
}
template <class Text> qsizetype lineEnd(const Text& text, qsizetype from) {
    qsizetype end = from;
    while (end < text.size() && !isLF(text[end]) && !isCR(text[end]))
        ++end;
    return end;
}
// Where the next line starts after the line end at `end`.
template <class Text> qsizetype nextLineStart(const Text& text, qsizetype end) {
    if (end + 1 < text.size() && isCR(text[end]) && isLF(text[end + 1]))
        return end + 2;
    return end + 1;
}

// Why the file's (8-bit) text cannot be a settings file as a whole; empty when it can.
QString checkContent(const QByteArray& content);
// A key path beyond the registry's own limits of depth and segment length; empty when within them.
QString keyPathDamage(const QString& path);
// The name a value line means, as far as it can be told.
QString nameOfLine(const QString& line, qsizetype pos);
// Whether a line is a "hex" value continued on the next line, as registry exports wrap long ones.
bool continuesHexValue(const QString& line);
// Reads one value line (pos after leading blanks); returns why the store cannot read it, empty when read.
QString parseValue(const QString& line, qsizetype pos, ValueEntry* v, bool* nameTooLong, bool* dword);
// The hive a settings file holds, by its name: a registry export names it before each key path.
QString hiveNameOf(const QString& file);
// The first line of a registry export.
bool isExportVersionLine(const QString& line);

TextEncoding encodingOf(const QByteArray& content);
QString decodeUtf16(const QByteArray& content, TextEncoding encoding);
QByteArray encodeText(const QByteArray& text, TextEncoding encoding);
// The file's text as the reader works on it; empty damage when it can be read.
QByteArray textOf(const QByteArray& content, TextEncoding encoding, QString* damage);

} // namespace orv::settings
