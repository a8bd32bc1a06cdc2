// settings-values: the text values of a settings file, read by the program's own settings reader, so a
// script sees every form the program reads (registry exports, lines ended by CR alone, byte-order marks,
// keys given twice, the value that counts of a name given twice).
//
//   settings-values FILE
//
// Prints one record for every text value: the key path as the program reads it (no leading backslash),
// the value name and the value, each ended by a NUL byte, so no character of a path can break a record.
// The values of the database key ("SOFTWARE\Orvelle\ExtDB") are left out where the program leaves its
// database unknown for what the file holds: a line of that key or of its "AltDB" the program cannot read
// (such as "DBFile"=- of a registry export), a database value under another key of the program (an
// export's [-HKEY_LOCAL_MACHINE\SOFTWARE\Orvelle\ExtDB] followed by values), or the key without a
// database file: none at all (a copy broken off after the key's line, the passwords alone), one that is
// empty or no text, or other values of a database ("ServerName", "Protocol", ...) without it; standard
// error then says so.
// The file is only read, never changed; a damaged file is not set aside. Exit code 0 with the values
// printed (none for a file that is not there), and for --help (-h) with the usage on standard output; 1 when
// the file cannot be read as settings (the cause on standard error); 2 for a bad command line and for
// results (the usage too) that could not be written to standard output.
#include "platform/Registry.h"
#include "tools/common/ResultOutput.h"

#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

#include <cstdio>
#include <cstring>

namespace {

const QString kDatabaseKey = QStringLiteral("software\\orvelle\\extdb");

// As the program takes them: values before the first key, and keys that name its own.
bool isProgramKey(const QString& key) {
    return key.isEmpty() || key.contains(QLatin1String("orvelle"), Qt::CaseInsensitive) ||
           key.contains(QLatin1String("extdb"), Qt::CaseInsensitive);
}

// Why the program leaves the database unknown for what the file holds; empty when it reads the key.
QString databaseUnknownBecause(const QList<orv::Registry::StoredValue>& values,
                               const QList<orv::Registry::NamedValue>& unreadable) {
    for (const orv::Registry::NamedValue& line : unreadable) {
        const QString key = line.key.toCaseFolded();
        if (key == kDatabaseKey || key == kDatabaseKey + QStringLiteral("\\altdb"))
            return QStringLiteral("a line of [%1] cannot be read").arg(line.key);
        if (!line.name.isEmpty() && isProgramKey(line.key) &&
            QStringList({"dbfile", "servername", "protocol", "uncdbfile"}).contains(line.name.toCaseFolded()))
            return QStringLiteral("\"%1\" stands in [%2]").arg(line.name, line.key);
    }
    for (const orv::Registry::StoredValue& v : values) {
        if (v.key.toCaseFolded() == kDatabaseKey || !isProgramKey(v.key))
            continue;
        if (QStringList({"dbfile", "servername", "protocol", "uncdbfile"}).contains(v.name.toCaseFolded()))
            return QStringLiteral("\"%1\" stands in [%2]").arg(v.name, v.key);
    }
    return {};
}

// Whether the file holds the database key, with or without values, as the program's store reads it: from a
// private copy, so that the file given is only read whatever the store does with what it opens.
bool holdsDatabaseKey(const QString& file) {
    QTemporaryDir folder;
    if (!folder.isValid())
        return false;
    if (!QFile::copy(file, folder.filePath(orv::Registry::rootFileName(orv::RegRoot::LocalMachine))))
        return false;
    const QString before = orv::Registry::setConfigFolder(folder.path());
    bool found = false;
    try {
        found =
            orv::Registry(orv::RegRoot::LocalMachine).keyExists(QStringLiteral("\\SOFTWARE\\Orvelle\\ExtDB"));
    } catch (const std::exception&) {
        found = false;
    }
    orv::Registry::setConfigFolder(before);
    return found;
}

// The program's rule for its database key read from a file that holds it: a database is known only by a
// database file given as a text that is not empty (TExtDB::databaseUnknownBecause). Empty when it is.
QString keyNamesNoDatabaseFile(const QList<orv::Registry::StoredValue>& values) {
    const orv::Registry::StoredValue* dbFile = nullptr;
    QStringList others;
    for (const orv::Registry::StoredValue& v : values) {
        const QString key = v.key.toCaseFolded();
        const QString name = v.name.toCaseFolded();
        if (key == kDatabaseKey && name == QLatin1String("dbfile"))
            dbFile = &v; // the later one counts, as in the program
        else if (key == kDatabaseKey &&
                 QStringList({"servername", "protocol", "uncdbfile", "destservername", "destprotocol",
                              "destdbfile", "uncdestdbfile"})
                     .contains(name) &&
                 !others.contains(v.name))
            others << v.name;
        else if (key == kDatabaseKey + QStringLiteral("\\altdb") &&
                 name == QLatin1String("asaltdbdefaultname") && !v.value.toString().isEmpty())
            others << QStringLiteral("AltDB\\") + v.name;
    }
    if (dbFile == nullptr)
        return others.isEmpty()
                   ? QStringLiteral("[SOFTWARE\\Orvelle\\ExtDB] names no database (no ServerName, DBFile or "
                                    "Protocol)")
                   : QStringLiteral("[SOFTWARE\\Orvelle\\ExtDB] names %1 but no database file (DBFile)")
                         .arg(others.join(QStringLiteral(", ")));
    if (dbFile->value.typeId() != QMetaType::QString)
        return QStringLiteral("[SOFTWARE\\Orvelle\\ExtDB] gives the database file (DBFile) not as text");
    if (dbFile->value.toString().trimmed().isEmpty())
        return QStringLiteral("[SOFTWARE\\Orvelle\\ExtDB] names an empty database file (DBFile)");
    return {};
}

void usage(std::FILE* to) {
    std::fprintf(to, "usage: settings-values FILE\n"
                     "  prints key, name and value of every text value of the settings file, each ended "
                     "by NUL\n");
}

} // namespace

int main(int argc, char** argv) {
    orv::tools::takeClosedPipeAsWriteFailure();
    QStringList files;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "-h") == 0 || std::strcmp(argv[i], "--help") == 0) {
            usage(stdout);
            return orv::tools::resultsWritten("settings-values") ? 0 : 2;
        }
        if (argv[i][0] == '-' && argv[i][1] != '\0') {
            std::fprintf(stderr, "settings-values: unknown option %s\n", argv[i]);
            usage(stderr);
            return 2;
        }
        files << QString::fromLocal8Bit(argv[i]);
    }
    if (files.size() != 1 || files.first().isEmpty()) {
        std::fprintf(stderr, "settings-values: one settings file is needed\n");
        usage(stderr);
        return 2;
    }
    QString damage;
    QList<orv::Registry::NamedValue> unreadable;
    const QList<orv::Registry::StoredValue> values =
        orv::Registry::readFileValues(files.first(), &damage, &unreadable);
    if (!damage.isEmpty()) {
        std::fprintf(stderr, "settings-values: %s: %s\n", qPrintable(files.first()), qPrintable(damage));
        return 1;
    }
    QString unknown = databaseUnknownBecause(values, unreadable);
    if (unknown.isEmpty() && holdsDatabaseKey(files.first()))
        unknown = keyNamesNoDatabaseFile(values);
    if (!unknown.isEmpty())
        std::fprintf(stderr, "settings-values: %s: the program leaves its database unknown: %s\n",
                     qPrintable(files.first()), qPrintable(unknown));
    for (const orv::Registry::StoredValue& v : values) {
        if (v.value.typeId() != QMetaType::QString)
            continue;
        if (!unknown.isEmpty() && v.key.toCaseFolded() == kDatabaseKey)
            continue;
        for (const QString& field : {v.key, v.name, v.value.toString()}) {
            const QByteArray bytes = field.toUtf8();
            std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
            std::fputc('\0', stdout);
        }
    }
    return orv::tools::resultsWritten("settings-values") ? 0 : 2;
}
