// The marker of a raw-data folder: read whatever editor saved it, written without following a link that
// another login of the practice could have planted in the shared folder, and the only thing that makes a
// folder a database's (besides the embedded database's own folder).
#include "db/RawFolder.h"
#include "platform/Error.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QUuid>

#include <unistd.h>

#include <gtest/gtest.h>

namespace orv::rawfoldertest {
namespace {

const QString kFirst = QStringLiteral("{0b8f5a62-1f0e-4d7c-9a51-6f2d8e3c4b10}");
const QString kSecond = QStringLiteral("{7c3e9d14-58a2-4b6f-8e01-2a9c5d7f3e66}");

QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeAll(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    ASSERT_EQ(f.write(bytes), bytes.size());
}

QByteArray utf16(const QString& text, bool littleEndian) {
    QByteArray bytes;
    for (const QChar c : text) {
        const char high = static_cast<char>(c.unicode() >> 8);
        const char low = static_cast<char>(c.unicode() & 0xFF);
        bytes.append(littleEndian ? low : high);
        bytes.append(littleEndian ? high : low);
    }
    return bytes;
}

// A marker edited by hand names its databases whatever the editor saved: a byte-order mark, UTF-16,
// Windows line ends, blanks and tabs around a line, no line end after the last one, a line cut short
// (which names nothing, while the others still count).
TEST(RawFolderMarker, IsReadWhateverItsEncoding) {
    const QString two = kFirst + QLatin1Char('\n') + kSecond + QLatin1Char('\n');
    const QString crlf =
        QStringLiteral("  ") + kFirst + QStringLiteral("\t\r\n") + kSecond + QStringLiteral("\r\n");
    const struct {
        const char* name;
        QByteArray bytes;
        QStringList named;
    } cases[] = {
        {"UTF-8", two.toUtf8(), {kFirst, kSecond}},
        {"UTF-8 with a byte-order mark", QByteArray("\xEF\xBB\xBF") + two.toUtf8(), {kFirst, kSecond}},
        {"UTF-16 LE with a byte-order mark", QByteArray("\xFF\xFE") + utf16(two, true), {kFirst, kSecond}},
        {"UTF-16 BE with a byte-order mark", QByteArray("\xFE\xFF") + utf16(two, false), {kFirst, kSecond}},
        {"UTF-16 LE without one", utf16(two, true), {kFirst, kSecond}},
        {"CRLF, blanks and tabs", crlf.toUtf8(), {kFirst, kSecond}},
        {"no line end after the last line", kFirst.toUtf8() + "\n" + kSecond.toUtf8(), {kFirst, kSecond}},
        {"UTF-8 BOM, CRLF, cut short",
         QByteArray("\xEF\xBB\xBF") + kFirst.toUtf8() + "\r\n" + kSecond.left(20).toUtf8(),
         {kFirst}},
        {"only blank lines", QByteArray("\r\n \n\t\n"), {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        writeAll(dir.filePath(rawfolder::markerName()), c.bytes);
        EXPECT_EQ(rawfolder::markedDatabases(dir.path()), c.named);
        EXPECT_EQ(rawfolder::claim(dir.path(), kFirst) == rawfolder::Check::Ours, c.named.contains(kFirst));
    }
}

// Adding a database to a marker saved by hand in another encoding keeps the databases it named.
TEST(RawFolderMarker, AddingKeepsTheDatabasesOfAMarkerSavedInAnotherEncoding) {
    QTemporaryDir dir;
    writeAll(dir.filePath(rawfolder::markerName()), QByteArray("\xFF\xFE") + utf16(kFirst + "\r\n", true));
    rawfolder::addDatabase(dir.path(), kSecond);
    EXPECT_EQ(rawfolder::markedDatabases(dir.path()), (QStringList{kFirst, kSecond}));
    EXPECT_EQ(readAll(dir.filePath(rawfolder::markerName())), (kFirst + '\n' + kSecond + '\n').toLatin1());
    // Nothing but the marker is left in the folder.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
              QStringList{rawfolder::markerName()});
}

// A marker that is a symbolic link (planted by another login in the group-writable folder) is neither
// followed when read nor written through: a link to a file (another login's settings file), a dangling
// link (whose target would be made) and a link to a folder are refused with a German sentence, and the
// link and its target stay as they were.
TEST(RawFolderMarker, MarkerBehindALinkIsRefused) {
    enum class Target { File, Dangling, Folder };
    const struct {
        const char* name;
        Target target;
    } cases[] = {
        {"link to a file", Target::File},
        {"dangling link", Target::Dangling},
        {"link to a folder", Target::Folder},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString raw = dir.filePath(QStringLiteral("RAW"));
        ASSERT_TRUE(QDir().mkpath(raw));
        const QString target = dir.filePath(QStringLiteral("ziel"));
        const QByteArray settings =
            "[SOFTWARE\\Orvelle\\ExtDB]\n\"DBFile\"=\"/srv/zelkova.cdb\"\n" + kFirst.toLatin1() + '\n';
        if (c.target == Target::File)
            writeAll(target, settings);
        else if (c.target == Target::Folder)
            ASSERT_TRUE(QDir().mkpath(target));
        const QString marker = raw + QLatin1Char('/') + rawfolder::markerName();
        ASSERT_TRUE(QFile::link(target, marker));

        EXPECT_EQ(rawfolder::markedDatabases(raw), QStringList());
        EXPECT_EQ(rawfolder::claim(raw, kFirst), rawfolder::Check::Unproven);
        try {
            rawfolder::addDatabase(raw, kSecond);
            ADD_FAILURE() << "written through the link";
        } catch (const Error& e) {
            EXPECT_TRUE(e.message().contains(QStringLiteral("ist eine Verknüpfung")) &&
                        e.message().contains(marker))
                << e.message().toStdString();
        }
        EXPECT_EQ(QFileInfo(marker).symLinkTarget(), target);
        switch (c.target) {
        case Target::File:
            EXPECT_EQ(readAll(target), settings);
            break;
        case Target::Dangling:
            EXPECT_FALSE(QFileInfo::exists(target));
            break;
        case Target::Folder:
            EXPECT_EQ(QDir(target).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                      QStringList());
            break;
        }
        EXPECT_EQ(QDir(raw).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System),
                  QStringList{rawfolder::markerName()});
    }
}

// Only a marker makes a folder a database's: a workstation never marks one from what it finds there. A
// folder that is not there, one without a marker (whatever it holds: recordings of an earlier release,
// a copy of the database beside it) and another database's are refused, and nothing is made or marked;
// a database without an identity uses none. The embedded database's own folder alone is made and marked.
TEST(RawFolderMarker, OnlyTheMarkerOrTheEmbeddedDatabasesOwnFolderMakeAFolderTheDatabases) {
    QTemporaryDir dir;
    const QString base = dir.path() + QLatin1Char('/');
    ASSERT_TRUE(QDir().mkpath(base + QStringLiteral("leer")));
    ASSERT_TRUE(QDir().mkpath(base + QStringLiteral("frueher")));
    writeAll(base + QStringLiteral("frueher/LZR20240101120000abcdef01.LZE"), "samples");
    writeAll(base + QStringLiteral("zelkova.cdb"), "a byte copy of the database");
    ASSERT_TRUE(QDir().mkpath(base + QStringLiteral("RAW")));
    ASSERT_TRUE(QDir().mkpath(base + QStringLiteral("andere")));
    rawfolder::addDatabase(base + QStringLiteral("andere"), kSecond);
    ASSERT_TRUE(QDir().mkpath(base + QStringLiteral("gekennzeichnet")));
    rawfolder::addDatabase(base + QStringLiteral("gekennzeichnet"), kFirst);
    const QString own = rawfolder::ownFolderOf(base + QStringLiteral("eigen/zelkova.cdb"));
    ASSERT_TRUE(QDir().mkpath(base + QStringLiteral("eigen")));
    EXPECT_EQ(own, base + QStringLiteral("eigen/RAW/"));
    EXPECT_EQ(rawfolder::ownFolderOf(QStringLiteral("praxis/3050:/srv/zelkova.cdb")), QString());

    const struct {
        const char* name;
        QString folder;
        QString identity;
        rawfolder::Check check;
    } cases[] = {
        {"not there", base + QStringLiteral("fehlt/RAW/"), kFirst, rawfolder::Check::Missing},
        {"empty, unmarked", base + QStringLiteral("leer/"), kFirst, rawfolder::Check::Unproven},
        {"an earlier release's recordings", base + QStringLiteral("frueher/"), kFirst,
         rawfolder::Check::Unproven},
        {"beside a byte copy of the database", base + QStringLiteral("RAW/"), kFirst,
         rawfolder::Check::Unproven},
        {"another database's", base + QStringLiteral("andere/"), kFirst, rawfolder::Check::Foreign},
        {"marked by the administrator", base + QStringLiteral("gekennzeichnet/"), kFirst,
         rawfolder::Check::Ours},
        {"marked, the database without identity", base + QStringLiteral("gekennzeichnet/"), QString(),
         rawfolder::Check::NoIdentity},
        {"the typo of the embedded database's own folder", base + QStringLiteral("eigen/raw/"), kFirst,
         rawfolder::Check::Missing},
        {"the embedded database's own folder", own, kFirst, rawfolder::Check::Ours},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const bool wasThere = QFileInfo(c.folder).isDir();
        const QByteArray markerBefore = readAll(c.folder + rawfolder::markerName());
        EXPECT_EQ(rawfolder::claim(c.folder, c.identity, own), c.check);
        if (c.folder == own) {
            EXPECT_EQ(rawfolder::markedDatabases(own), QStringList{kFirst});
            continue;
        }
        EXPECT_EQ(QFileInfo(c.folder).isDir(), wasThere);
        EXPECT_EQ(readAll(c.folder + rawfolder::markerName()), markerBefore);
    }
    EXPECT_FALSE(QFileInfo::exists(base + QStringLiteral("eigen/raw")));
}

// A database deletes a raw file only when its name carries the database's identity: a name of an earlier
// release carries none, another database's carries that one.
TEST(RawFolderMarker, ADatabaseDeletesOnlyFilesNamedWithItsIdentity) {
    EXPECT_TRUE(rawfolder::madeBy(rawfolder::withOwner(QStringLiteral("LZR1.LZE"), kFirst), kFirst));
    EXPECT_FALSE(rawfolder::madeBy(rawfolder::withOwner(QStringLiteral("LZR1.LZE"), kSecond), kFirst));
    EXPECT_FALSE(rawfolder::madeBy(QStringLiteral("LZR1.LZE"), kFirst));
    EXPECT_FALSE(rawfolder::madeBy(rawfolder::withOwner(QStringLiteral("LZR1.LZE"), kFirst), QString()));
}

} // namespace
} // namespace orv::rawfoldertest
