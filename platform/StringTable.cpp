/*
 * Merges the program's numbered text files into one table and looks texts up in it. The first
 * LoadStr call makes loadTable read the files in name order and parse each with parseStringFile;
 * later calls only search the finished table. Faulty lines go to the debug output and are skipped.
 */
#include "platform/StringTable.h"

#include "platform/DebugOutput.h"

#include <QDir>
#include <QFile>

namespace orv {

namespace strings {

QHash<int, QString> parseStringFile(const QByteArray& content, QStringList* problems) {
    QHash<int, QString> table;
    const QList<QByteArray> lines = content.split('\n');
    for (int i = 0; i < lines.size(); ++i) {
        QByteArray line = lines[i];
        // With CRLF line ends the carriage return would otherwise become part of the text.
        if (line.endsWith('\r'))
            line.chop(1);
        if (line.trimmed().isEmpty() || line.startsWith('#'))
            continue;
        const qsizetype eq = line.indexOf('=');
        bool ok = false;
        // Without "=", or with nothing before it, ok stays false. "12 = Ja" gives 12 and " Ja":
        // only the number is trimmed.
        const int id = eq > 0 ? line.left(eq).trimmed().toInt(&ok) : 0;
        if (!ok) {
            if (problems)
                problems->append(QStringLiteral("line %1: not number=text").arg(i + 1));
            continue;
        }
        if (table.contains(id)) {
            if (problems)
                problems->append(QStringLiteral("line %1: number %2 given twice").arg(i + 1).arg(id));
            continue;
        }
        table.insert(id, QString::fromUtf8(line.mid(eq + 1)));
    }
    return table;
}

} // namespace strings

namespace {

QHash<int, QString> loadTable() {
    QHash<int, QString> table;
    const QDir dir(QStringLiteral(":/strings"));
    const QStringList files = dir.entryList({QStringLiteral("*.txt")}, QDir::Files, QDir::Name);
    for (const QString& name : files) {
        QFile file(dir.filePath(name));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        QStringList problems;
        const QHash<int, QString> part = strings::parseStringFile(file.readAll(), &problems);
        for (auto it = part.cbegin(); it != part.cend(); ++it) {
            // The file first by name wins, so a clash resolves the same way each run.
            if (table.contains(it.key()))
                problems.append(QStringLiteral("number %1 also in another file").arg(it.key()));
            else
                table.insert(it.key(), it.value());
        }
        for (const QString& p : problems)
            debugOutput(QStringLiteral("String table %1: %2").arg(name, p));
    }
    return table;
}

} // namespace

QString LoadStr(int id) {
    // Initialised once even under concurrent first calls, then never changed, so lookups need no
    // lock.
    static const QHash<int, QString> table = loadTable();
    return table.value(id);
}

} // namespace orv
