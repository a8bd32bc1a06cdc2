#pragma once

#include <QByteArray>
#include <QString>

namespace orv {

// Windows-1252, the code page of texts in the database and in binary formats. Every byte value
// round-trips: the five bytes the code page leaves undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D) map to the
// control characters of the same number, as Windows maps them.
QString fromWin1252(const QByteArray& bytes);
// Characters the code page cannot hold become "?" and set *ok to false.
QByteArray toWin1252(const QString& text, bool* ok = nullptr);

// Text that may mix UTF-8 with single Windows-1252 bytes (a file edited by editors of either kind): each
// well-formed UTF-8 sequence is read as UTF-8, every other byte as Windows-1252, as fromWin1252 reads it.
// It never fails on a byte: a byte the code page leaves undefined is its control character, which
// toWin1252 turns back into the same byte. A byte-order mark is read as the character it is.
QString fromUtf8OrWin1252(const QByteArray& bytes);

} // namespace orv
