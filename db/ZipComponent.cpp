#include "db/ZipComponent.h"

#include "db/edcblob.h"
#include "platform/Error.h"

#include <QFile>
#include <QFileInfo>
#include <QIODevice>

#include <zip.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace orv {

namespace {

QString zipErrorText(zip_error_t* error) {
    return QString::fromLocal8Bit(zip_error_strerror(error));
}

QString archiveErrorText(zip_t* za) {
    return zipErrorText(zip_get_error(za));
}

struct ArchiveCloser {
    void operator()(zip_t* za) const { zip_discard(za); }
};
struct EntryCloser {
    void operator()(zip_file_t* zf) const { zip_fclose(zf); }
};

} // namespace

void ZipComponent::addFile(const QString& archive, const QString& file, int level) {
    const QFileInfo info(file);
    if (!info.isFile())
        throw Error(
            QStringLiteral("Die Datei %1 kann nicht gepackt werden: sie ist nicht vorhanden.").arg(file));
    if (static_cast<quint64>(info.size()) > kMaxContentSize)
        throw Error(
            QStringLiteral("Die Datei %1 ist mit %2 Bytes zu groß für ein ZIP-Archiv (höchstens 4 GiB).")
                .arg(file)
                .arg(info.size()));
    level = std::clamp(level, 0, 9);

    const QByteArray archivePath = QFile::encodeName(archive);
    const QByteArray filePath = QFile::encodeName(file);
    const QByteArray entryName = fileNamePart(file).toLatin1();

    int errorCode = 0;
    std::unique_ptr<zip_t, ArchiveCloser> za(
        zip_open(archivePath.constData(), ZIP_CREATE | ZIP_EXCL, &errorCode));
    if (!za) {
        zip_error_t error;
        zip_error_init_with_code(&error, errorCode);
        const QString text = zipErrorText(&error);
        zip_error_fini(&error);
        throw Error(QStringLiteral("Das ZIP-Archiv %1 kann nicht angelegt werden: %2").arg(archive, text));
    }
    zip_source_t* source = zip_source_file(za.get(), filePath.constData(), 0, -1);
    if (source == nullptr)
        throw Error(QStringLiteral("Die Datei %1 kann nicht gepackt werden: %2")
                        .arg(file, archiveErrorText(za.get())));
    const zip_int64_t index = zip_file_add(za.get(), entryName.constData(), source, ZIP_FL_ENC_CP437);
    if (index < 0) {
        zip_source_free(source);
        throw Error(QStringLiteral("Die Datei %1 kann nicht gepackt werden: %2")
                        .arg(file, archiveErrorText(za.get())));
    }
    const zip_int32_t method = level == 0 ? ZIP_CM_STORE : ZIP_CM_DEFLATE;
    if (zip_set_file_compression(za.get(), static_cast<zip_uint64_t>(index), method,
                                 static_cast<zip_uint32_t>(level)) != 0)
        throw Error(QStringLiteral("Die Datei %1 kann nicht gepackt werden: %2")
                        .arg(file, archiveErrorText(za.get())));
    if (zip_close(za.get()) != 0) {
        const QString text = archiveErrorText(za.get());
        QFile::remove(archive);
        throw Error(QStringLiteral("Das ZIP-Archiv %1 kann nicht geschrieben werden: %2").arg(archive, text));
    }
    za.release(); // closed

    // The readers of stored values know only the two header versions; anything else (ZIP64) would be
    // kept as plain bytes when read back.
    QFile check(archive);
    if (!check.open(QIODevice::ReadOnly) || !isZipArchiveHead(check.read(6))) {
        check.close();
        QFile::remove(archive);
        throw Error(QStringLiteral("Das ZIP-Archiv %1 hat nicht die erwartete Form.").arg(archive));
    }
}

void ZipComponent::extractFirstEntry(const QString& archive, QIODevice& target) {
    const QByteArray archivePath = QFile::encodeName(archive);
    int errorCode = 0;
    std::unique_ptr<zip_t, ArchiveCloser> za(zip_open(archivePath.constData(), ZIP_RDONLY, &errorCode));
    if (!za) {
        zip_error_t error;
        zip_error_init_with_code(&error, errorCode);
        const QString text = zipErrorText(&error);
        zip_error_fini(&error);
        throw Error(QStringLiteral("Das ZIP-Archiv kann nicht gelesen werden: %1").arg(text));
    }
    if (zip_get_num_entries(za.get(), 0) < 1)
        throw Error(QStringLiteral("Das ZIP-Archiv enthält keinen Eintrag."));
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(za.get(), 0, 0, &st) != 0)
        throw Error(
            QStringLiteral("Das ZIP-Archiv kann nicht gelesen werden: %1").arg(archiveErrorText(za.get())));
    std::unique_ptr<zip_file_t, EntryCloser> entry(zip_fopen_index(za.get(), 0, 0));
    if (!entry)
        throw Error(QStringLiteral("Der Eintrag des ZIP-Archivs kann nicht entpackt werden: %1")
                        .arg(archiveErrorText(za.get())));

    constexpr zip_uint64_t kChunk = 1 << 20;
    std::vector<char> buffer(kChunk);
    zip_uint64_t total = 0;
    for (;;) {
        const zip_int64_t n = zip_fread(entry.get(), buffer.data(), kChunk);
        if (n < 0)
            throw Error(QStringLiteral("Der Eintrag des ZIP-Archivs ist beschädigt: %1")
                            .arg(zipErrorText(zip_file_get_error(entry.get()))));
        if (n == 0)
            break;
        if (target.write(buffer.data(), n) != n)
            throw Error(QStringLiteral("Der entpackte Inhalt kann nicht geschrieben werden: %1")
                            .arg(target.errorString()));
        total += static_cast<zip_uint64_t>(n);
    }
    if ((st.valid & ZIP_STAT_SIZE) != 0 && total != st.size)
        throw Error(QStringLiteral("Der Eintrag des ZIP-Archivs ist unvollständig (%1 von %2 Bytes).")
                        .arg(total)
                        .arg(st.size));
}

} // namespace orv
