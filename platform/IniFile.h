#pragma once

#include "platform/Error.h"

#include <QString>
#include <QStringList>

#include <vector>

namespace orv {

// A write the INI file could not store.
class IniFileError : public Error {
public:
    using Error::Error;
};

// A Windows-style INI file, as the profile functions of Windows read and write it:
// - section and key names are compared without regard to letter case; the file keeps the spelling of
//   the first write;
// - a new section goes to the end of the file, a new key to the end of its section; a changed value
//   stays where it was, so keys keep their first-written order;
// - values are stored as given (no quoting, no escaping), WIN1252 text, CR LF lines;
// - an integer that is no decimal number reads as the default; booleans are written "1" and "0" and read
//   as an integer (non-zero is true);
// - every write re-reads the file and replaces it atomically (temporary file, renamed over it), so a
//   crash leaves the old or the new file, never half of one.
// A missing file reads as empty; it is created by the first write.
class IniFile {
public:
    explicit IniFile(const QString& fileName);

    const QString& fileName() const { return fileName_; }

    bool sectionExists(const QString& section) const;
    bool valueExists(const QString& section, const QString& key) const;
    // Key names of a section in file order.
    QStringList readSection(const QString& section) const;

    QString readString(const QString& section, const QString& key, const QString& defaultValue) const;
    qint32 readInteger(const QString& section, const QString& key, qint32 defaultValue) const;
    bool readBool(const QString& section, const QString& key, bool defaultValue) const;

    // Throw IniFileError when the file cannot be written, or for a name or value that would break a
    // line (line breaks, a key with "=", a section with "]").
    void writeString(const QString& section, const QString& key, const QString& value);
    void writeInteger(const QString& section, const QString& key, qint32 value);
    void writeBool(const QString& section, const QString& key, bool value);

private:
    struct Line {
        QString text;    // as read (without line end)
        QString section; // for a section header: its name; otherwise empty
        QString key;     // for a key line: its name (trimmed); otherwise empty
        QString value;   // for a key line: the text after "="
    };
    std::vector<Line> load() const;
    void save(const std::vector<Line>& lines) const;
    bool find(const QString& section, const QString& key, QString* value) const;

    QString fileName_;
};

} // namespace orv
