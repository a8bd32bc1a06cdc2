// The digest a value file gives of its content: whatever is done to the file after it was taken (written
// over, appended, cut, closed, written while part of the content was still in the write buffer), it tells
// the bytes the file held then. The change check of a record compares a stored blob with it after the
// record wrote its file anew.
#include "db/edcblob.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QFile>
#include <QTemporaryDir>

#include <functional>
#include <memory>

namespace orv::blobcontentdigesttest {
namespace {

QByteArray sha256(const QByteArray& bytes) {
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256);
}

TEST(BlobContentDigest, TellsTheBytesHeldWhenTakenWhateverTheFileDoesAfter) {
    const QByteArray before = QByteArray("Holter-Analyse, erste Fassung\n").repeated(50000);
    struct Case {
        const char* what;
        // Writes `before` into the file its own way (nullptr: it is there from the start).
        std::function<void(BlobFile&)> fill;
        std::function<void(BlobFile&)> change;
    } cases[] = {
        {"left as it is", nullptr, [](BlobFile&) {}},
        {"written over from the start", nullptr,
         [](BlobFile& f) {
             f.seek(0);
             f.write("zweite Fassung");
         }},
        {"appended to", nullptr,
         [](BlobFile& f) {
             f.seek(f.size());
             f.write("Nachtrag");
         }},
        {"cut short", nullptr, [](BlobFile& f) { f.resize(10); }},
        {"closed", nullptr, [](BlobFile& f) { f.close(); }},
        {"filled here, part of it still in the write buffer when taken",
         [&](BlobFile& f) {
             f.write(before.left(before.size() - 7));
             f.write(before.right(7));
         },
         [](BlobFile& f) { f.write("Nachtrag"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        const QString path = dir.filePath(QStringLiteral("wert.dat"));
        {
            QFile plain(path);
            ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
            if (!c.fill)
                plain.write(before);
        }
        BlobFile file(path, BlobFileAccess::ReadWriteExclusive);
        if (c.fill)
            c.fill(file);
        const quint64 stamp = file.contentStamp();
        const std::shared_ptr<const BlobContentDigest> digest = file.contentDigest();
        c.change(file);
        EXPECT_EQ(digest->sha256().toHex(), sha256(before).toHex());
        // A digest asked for now is that of what the file holds now.
        if (file.isOpen()) {
            const QByteArray now = file.contentDigest()->sha256();
            file.seek(0);
            EXPECT_EQ(now.toHex(), sha256(file.readAll()).toHex());
            EXPECT_EQ(file.contentStamp() == stamp, now == digest->sha256());
        }
    }
}

} // namespace
} // namespace orv::blobcontentdigesttest
