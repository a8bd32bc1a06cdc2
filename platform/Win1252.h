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

} // namespace orv
