#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>

namespace orv {

// The program's numbered text; empty for a number the table does not hold (callers rely on that).
// The table is every ":/strings/*.txt" resource file, read once on first use.
QString LoadStr(int id);

namespace strings {
// Parses one string file: "number=text" lines (the text exactly as after the "="), lines beginning
// with "#" and blank lines are skipped. Lines that are neither, and numbers given twice, are reported in
// problems.
QHash<int, QString> parseStringFile(const QByteArray& content, QStringList* problems = nullptr);
} // namespace strings

} // namespace orv
