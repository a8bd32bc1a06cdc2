/*
 * Reads and writes an INI file without keeping its contents in memory. Every access loads the file
 * afresh into a list of lines, each marked as a section header, a key line or plain text, and
 * walks it from top to bottom while tracking whether the wanted section has been reached. A write
 * changes or adds lines in that list and saves the whole list, so comments and blank lines are
 * carried over. The integer and boolean calls are thin layers over the text ones.
 */
#include "platform/IniFile.h"

#include "platform/Win1252.h"

#include <QFile>
#include <QSaveFile>

namespace orv {

namespace {

bool sameName(const QString& a, const QString& b) {
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// Either character would damage a line: load() splits at line feeds and strips a carriage return
// before them.
bool breaksLine(const QString& s) {
    return s.contains(QLatin1Char('\n')) || s.contains(QLatin1Char('\r'));
}

} // namespace

IniFile::IniFile(const QString& fileName) : fileName_(fileName) {}

std::vector<IniFile::Line> IniFile::load() const {
    std::vector<Line> lines;
    QFile file(fileName_);
    if (!file.open(QIODevice::ReadOnly))
        return lines;
    const QByteArray content = file.readAll();
    for (QByteArray raw : content.split('\n')) {
        // Splitting at the line feed leaves the CR of a CR LF pair; lines ending in a bare line
        // feed are read as well.
        if (raw.endsWith('\r'))
            raw.chop(1);
        Line line;
        line.text = fromWin1252(raw);
        const QString trimmed = line.text.trimmed();
        if (trimmed.startsWith(QLatin1Char('[')) && trimmed.contains(QLatin1Char(']'))) {
            // Text after the bracket is ignored and blanks inside are dropped: "[ Main ] x" gives
            // "Main".
            line.section = trimmed.mid(1, trimmed.indexOf(QLatin1Char(']')) - 1).trimmed();
            if (line.section.isEmpty())
                line.section = QStringLiteral("[]"); // keeps an odd header from matching the empty name
        } else if (const qsizetype eq = line.text.indexOf(QLatin1Char('='));
                   eq > 0 && !trimmed.startsWith(QLatin1Char(';'))) {
            // Only the first "=" separates, so "path=a=b" has the key "path" and the value "a=b".
            // Blanks around the value are kept. A line starting with "=" or ";" stays plain text.
            line.key = line.text.left(eq).trimmed();
            line.value = line.text.mid(eq + 1);
        }
        lines.push_back(std::move(line));
    }
    // A file ending with a line break leaves one empty entry after it.
    if (!lines.empty() && lines.back().text.isEmpty())
        lines.pop_back();
    return lines;
}

void IniFile::save(const std::vector<Line>& lines) const {
    QByteArray content;
    for (const Line& line : lines) {
        content += toWin1252(line.text);
        content += "\r\n";
    }
    QSaveFile file(fileName_);
    // The checks stop at the first failure. Without a successful commit() the old file stays in
    // place.
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size() || !file.commit())
        throw IniFileError(QStringLiteral("Die Datei %1 kann nicht geschrieben werden: %2")
                               .arg(fileName_, file.errorString()));
}

// The first match in the file wins. A null value pointer only asks whether the key exists; without
// a match *value is left untouched.
bool IniFile::find(const QString& section, const QString& key, QString* value) const {
    bool inSection = false;
    for (const Line& line : load()) {
        if (!line.section.isEmpty()) {
            inSection = sameName(line.section, section);
        } else if (inSection && !line.key.isEmpty() && sameName(line.key, key)) {
            if (value)
                *value = line.value;
            return true;
        }
    }
    return false;
}

bool IniFile::sectionExists(const QString& section) const {
    for (const Line& line : load())
        if (!line.section.isEmpty() && sameName(line.section, section))
            return true;
    return false;
}

bool IniFile::valueExists(const QString& section, const QString& key) const {
    return find(section, key, nullptr);
}

QStringList IniFile::readSection(const QString& section) const {
    QStringList keys;
    bool inSection = false;
    for (const Line& line : load()) {
        if (!line.section.isEmpty())
            inSection = sameName(line.section, section);
        else if (inSection && !line.key.isEmpty())
            keys << line.key;
    }
    return keys;
}

// A key with nothing after "=" returns an empty text, not the default.
QString IniFile::readString(const QString& section, const QString& key, const QString& defaultValue) const {
    QString value;
    return find(section, key, &value) ? value : defaultValue;
}

// The base is fixed at 10: " 42" gives 42 and "010" gives 10, while "0x10", "1.5" or a number
// beyond 32 bits gives the default.
qint32 IniFile::readInteger(const QString& section, const QString& key, qint32 defaultValue) const {
    QString text;
    if (!find(section, key, &text))
        return defaultValue;
    bool ok = false;
    const qint32 value = text.trimmed().toInt(&ok, 10);
    return ok ? value : defaultValue;
}

bool IniFile::readBool(const QString& section, const QString& key, bool defaultValue) const {
    return readInteger(section, key, defaultValue ? 1 : 0) != 0;
}

void IniFile::writeString(const QString& section, const QString& key, const QString& value) {
    // Checked before the file is loaded, so a refused entry changes nothing.
    if (section.trimmed().isEmpty() || section.contains(QLatin1Char(']')) || breaksLine(section) ||
        key.trimmed().isEmpty() || key.contains(QLatin1Char('=')) || breaksLine(key) || breaksLine(value))
        throw IniFileError(
            QStringLiteral("Ungültiger Eintrag für die Datei %1: [%2] %3").arg(fileName_, section, key));
    std::vector<Line> lines = load();
    const QString text = key + QLatin1Char('=') + value;
    qsizetype sectionAt = -1;
    qsizetype insertAt = -1;
    for (qsizetype i = 0; i < qsizetype(lines.size()); ++i) {
        Line& line = lines[size_t(i)];
        if (!line.section.isEmpty()) {
            // The next header ends the section, and the key was not in it.
            if (sectionAt >= 0)
                break;
            if (sameName(line.section, section)) {
                sectionAt = i;
                insertAt = i + 1;
            }
        } else if (sectionAt >= 0) {
            if (!line.key.isEmpty() && sameName(line.key, key)) {
                // Uses the spelling of the name found in the file, not the caller's.
                line.text = line.key + QLatin1Char('=') + value;
                line.value = value;
                save(lines);
                return;
            }
            if (!line.text.trimmed().isEmpty())
                insertAt = i + 1; // after the section's last line, before blank lines that follow it
        }
    }
    Line entry{text, QString(), key, value};
    if (sectionAt < 0) {
        // Sets a new section off with a blank line, unless the file is empty or already ends with
        // one.
        if (!lines.empty() && !lines.back().text.trimmed().isEmpty())
            lines.push_back(Line{});
        lines.push_back(Line{QLatin1Char('[') + section + QLatin1Char(']'), section, QString(), QString()});
        lines.push_back(std::move(entry));
    } else {
        // For the lines "[A]", "x=1", "", "[B]" a new key of A goes to index 2, directly after
        // "x=1".
        lines.insert(lines.begin() + insertAt, std::move(entry));
    }
    save(lines);
}

void IniFile::writeInteger(const QString& section, const QString& key, qint32 value) {
    writeString(section, key, QString::number(value));
}

void IniFile::writeBool(const QString& section, const QString& key, bool value) {
    writeString(section, key, value ? QStringLiteral("1") : QStringLiteral("0"));
}

} // namespace orv
