// settings-values: the text values of a settings file, read by the program's own settings reader, so a
// script sees every form the program reads (registry exports, lines ended by CR alone, byte-order marks,
// keys given twice, the value that counts of a name given twice).
//
//   settings-values FILE
//
// Prints one record for every text value: the key path as the program reads it (no leading backslash),
// the value name and the value, each ended by a NUL byte, so no character of a path can break a record.
// The file is only read, never changed; a damaged file is not set aside. Exit code 0 with the values
// printed (none for a file that is not there), and for --help (-h) with the usage on standard output; 1 when
// the file cannot be read as settings (the cause on standard error); 2 for a bad command line and for
// results (the usage too) that could not be written to standard output.
#include "platform/Registry.h"
#include "tools/common/ResultOutput.h"

#include <QStringList>

#include <cstdio>
#include <cstring>

namespace {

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
    const QList<orv::Registry::StoredValue> values = orv::Registry::readFileValues(files.first(), &damage);
    if (!damage.isEmpty()) {
        std::fprintf(stderr, "settings-values: %s: %s\n", qPrintable(files.first()), qPrintable(damage));
        return 1;
    }
    for (const orv::Registry::StoredValue& v : values) {
        if (v.value.typeId() != QMetaType::QString)
            continue;
        for (const QString& field : {v.key, v.name, v.value.toString()}) {
            const QByteArray bytes = field.toUtf8();
            std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
            std::fputc('\0', stdout);
        }
    }
    return orv::tools::resultsWritten("settings-values") ? 0 : 2;
}
