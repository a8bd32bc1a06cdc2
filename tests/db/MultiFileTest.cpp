#include "db/dbmdmMulti.h"
#include "db/DBMultifile.h"
#include "db/edcSysPar.h"
#include "db/eddmPatient.h"
#include "fb/Statement.h"
#include "platform/MessageService.h"
#include "platform/Registry.h"
#include "tests/db/DataModuleTestSupport.h"
#include "tests/support/ScopedConfigFolder.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <functional>
#include <thread>

using namespace orv;
using namespace orv::test;

namespace multifiletest {
namespace {

constexpr qint64 kPagesPerContainer = 509288; // page size 4096: 2 GiB of pages less 15000

struct FileRow {
    QString name;
    qint64 start = 0;
    bool operator==(const FileRow&) const = default;
};

void PrintTo(const FileRow& r, std::ostream* os) {
    *os << r.name.toStdString() << " @" << r.start;
}

// A scratch database of page size 4096 and one file, in a folder of its own (the folder name may hold
// characters a statement must quote).
class ScratchDatabase {
public:
    explicit ScratchDatabase(const QString& subFolder = QStringLiteral("db"), int pageSize = 4096) {
        fb::ensurePrivateLockFolder();
        QDir(dir_.path()).mkpath(subFolder);
        path_ = dir_.path() + QLatin1Char('/') + subFolder + QStringLiteral("/zelkova.fdb");
        fb::Attachment db;
        db.setDatabaseName(path_);
        db.setParams(embeddedLogin());
        db.createDatabase(pageSize);
        // Container files are added by the maintenance login through its role, as the schema grants it.
        {
            fb::Transaction tr(&db);
            fb::Statement st(tr, QStringLiteral("grant RDB$ADMIN to MASTERQUILL"));
            st.execute();
            tr.commit();
        }
        db.disconnect();
    }
    const QString& path() const { return path_; }
    QString folder() const { return dir_.path(); }
    QString container(int n) const {
        return path_.left(path_.size() - 4) + QLatin1Char('_') + QString::number(n) + QStringLiteral(".fdb");
    }

    std::vector<FileRow> files() const {
        fb::Attachment db;
        db.setDatabaseName(path_);
        db.setParams(embeddedLogin());
        db.connect();
        fb::Transaction tr(&db);
        fb::Statement st(tr,
                         QStringLiteral("select trim(rdb$file_name), rdb$file_start from rdb$files "
                                        "where coalesce(rdb$shadow_number, 0) = 0 order by rdb$file_start"));
        st.execute();
        std::vector<FileRow> rows;
        // The engine keeps file names as UTF-8 bytes, whatever the login's character set.
        while (st.next())
            rows.push_back({QString::fromUtf8(st.field(0).asByteArray()), st.field(1).asInt64()});
        return rows;
    }
    void addFile(int n, qint64 start) const {
        fb::Attachment db;
        db.setDatabaseName(path_);
        db.setParams(embeddedLogin());
        db.connect();
        fb::Transaction tr(&db);
        fb::Statement st(tr, addFileStatement(container(n), start));
        st.execute();
        tr.commit();
    }

private:
    QTemporaryDir dir_;
    QString path_;
};

// Runs a test body on a thread of its own. The leak check of the sanitizer build crashes while it scans
// the main thread's dynamic TLS once the embedded engine has run there (a fault of the sanitizer, seen
// only with some layouts of this program); a thread that has ended leaves nothing to scan.
void offMainThread(const std::function<void()>& body) {
    std::thread(body).join();
}

class MultiFileTest : public ::testing::Test {
protected:
    ScopedConfigFolder config;
    RecordingMessageService boxes;
    fb::Attachment connection; // the data module's main connection, as the component finds it

    void bind(TDBMultiFile& mf, const ScratchDatabase& db, int mode) {
        connection.setDatabaseName(db.path());
        connection.setParams({QStringLiteral("user_name=EKG"), QStringLiteral("password=ekg"),
                              QStringLiteral("lc_ctype=WIN1252")});
        mf.nDBContainer = mode;
        mf.asUser = QStringLiteral("SYSDBA");
        mf.asPassword = QStringLiteral("masterkey");
        mf.asDBFile = db.path();
        mf.asUNCFileName = db.path();
        mf.SetibdbMulti(&connection);
    }
};

TEST_F(MultiFileTest, OneFileInModeOneReceivesFilesTwoAndThreeAtTheirStartPages) {
    offMainThread([&] {
        ScratchDatabase db;
        TDBMultiFile mf;
        bind(mf, db, 1);

        EXPECT_TRUE(mf.Execute());

        EXPECT_EQ(db.files(), (std::vector<FileRow>{{db.container(2), kPagesPerContainer},
                                                    {db.container(3), 2 * kPagesPerContainer}}));
        // The figures describe the database after the change.
        EXPECT_EQ(mf.nFileCount, 3);
        EXPECT_EQ(mf.nPageSize, 4096);
        EXPECT_EQ(mf.nPagesPerGB, 262144);
        EXPECT_EQ(mf.nNextStartPage, 3 * kPagesPerContainer);
        EXPECT_FALSE(mf.bFileNeeded);
        EXPECT_EQ(boxes.count(), 0);
        // The connection is as it was found: closed, with the user's login.
        EXPECT_FALSE(connection.connected());
        EXPECT_EQ(connection.paramValue(QStringLiteral("user_name")), QStringLiteral("EKG"));
        EXPECT_EQ(connection.paramValue(QStringLiteral("password")), QStringLiteral("ekg"));

        TdmPat dm;
        dm.ibdbZelkova.setParams(embeddedLogin());
        EXPECT_EQ(GetDBFileCount(dm, db.path()), 3);
    });
}

// An empty container is its header page and one page more; at every page size it counts as empty, so
// the starts after the first one add nothing until data reaches it.
TEST_F(MultiFileTest, TenChecksAfterTheFirstAddNoFileAtAnyPageSize) {
    for (const int pageSize : {4096, 8192, 16384}) {
        SCOPED_TRACE(pageSize);
        offMainThread([&] {
            ScratchDatabase db(QStringLiteral("db"), pageSize);
            TDBMultiFile mf;
            bind(mf, db, 1);
            EXPECT_TRUE(mf.Execute());
            ASSERT_EQ(db.files().size(), 2u);
            EXPECT_EQ(QFileInfo(db.container(2)).size(), 2 * pageSize) << "an empty container, as measured";
            for (int start = 0; start < 10; ++start) {
                mf.Execute();
                EXPECT_FALSE(mf.bFileNeeded);
            }
            EXPECT_EQ(db.files().size(), 2u);
            EXPECT_EQ(mf.nLastContainerSize, 2 * pageSize);
            EXPECT_EQ(boxes.count(), 0);
        });
    }
}

TEST_F(MultiFileTest, TwoFilesAreNotMeasuredSoOnlyForcedAddsOne) {
    offMainThread([&] {
        ScratchDatabase db;
        db.addFile(2, kPagesPerContainer);
        TDBMultiFile mf;
        bind(mf, db, 1);

        EXPECT_TRUE(mf.Execute());
        EXPECT_EQ(mf.nLastContainerSize, -1);
        EXPECT_EQ(db.files().size(), 1u);

        mf.bForced = true;
        EXPECT_TRUE(mf.Execute());
        ASSERT_EQ(db.files().size(), 2u);
        EXPECT_EQ(db.files().back(), (FileRow{db.container(3), 2 * kPagesPerContainer}));
    });
}

TEST_F(MultiFileTest, DataInTheLastButOneFileAddsTheNextOne) {
    offMainThread([&] {
        for (int mode : {1, 2}) {
            SCOPED_TRACE(mode);
            ScratchDatabase db;
            db.addFile(2, kPagesPerContainer);
            db.addFile(3, 2 * kPagesPerContainer);
            // The files as this workstation sees them: number 2 holds data.
            QTemporaryDir seen;
            QFile second(seen.path() + QStringLiteral("/zelkova_2.fdb"));
            ASSERT_TRUE(second.open(QIODevice::WriteOnly));
            second.write(QByteArray(8193, '\0'));
            second.close();
            TDBMultiFile mf;
            bind(mf, db, mode);
            mf.asUNCFileName = seen.path() + QStringLiteral("/zelkova.fdb");

            EXPECT_TRUE(mf.Execute());
            ASSERT_EQ(db.files().size(), 3u);
            // The name comes from the server's own path, not from the workstation's view.
            EXPECT_EQ(db.files().back(), (FileRow{db.container(4), 3 * kPagesPerContainer}));
            EXPECT_EQ(mf.nLastContainerSize, 0); // number 3 of the new figures is not there
        }
    });
}

TEST_F(MultiFileTest, ModeSingleFileAndForcedDecideWhetherAFileIsNeeded) {
    offMainThread([&] {
        struct Case {
            int mode;
            bool singleFile;
            bool forced;
            size_t filesAdded;
        };
        const Case cases[] = {
            {0, false, false, 0}, {7, false, false, 0}, {2, false, false, 0},
            {1, true, false, 0},  {1, true, true, 2},   {0, false, true, 2},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message()
                         << "mode " << c.mode << " single " << c.singleFile << " forced " << c.forced);
            ScratchDatabase db;
            TDBMultiFile mf;
            bind(mf, db, c.mode);
            mf.bSingleFile = c.singleFile;
            mf.bForced = c.forced;
            EXPECT_TRUE(mf.Execute());
            EXPECT_EQ(db.files().size(), c.filesAdded);
        }
    });
}

TEST_F(MultiFileTest, AnotherAttachedUserStopsTheAddWithTheNotice) {
    offMainThread([&] {
        ScratchDatabase db;
        fb::Attachment other;
        other.setDatabaseName(db.path());
        other.setParams(embeddedLogin());
        other.connect();
        TDBMultiFile mf;
        bind(mf, db, 1);

        EXPECT_FALSE(mf.Execute());

        EXPECT_EQ(mf.nUsers, 2);
        EXPECT_TRUE(db.files().empty());
        ASSERT_GE(boxes.count(), 1);
        const auto box = boxes.boxes().front();
        EXPECT_EQ(box.caption, QStringLiteral("Hinweis"));
        EXPECT_EQ(box.flags, MB_ICONERROR | MB_TASKMODAL);
        EXPECT_EQ(box.text,
                  QStringLiteral(
                      "Die Kapazität des Datenbankfiles ist fast erreicht. Es muß ein weiteres Datenbankfile "
                      "angelegt werden.\nFür diese Funktion wird exklusiver Zugriff auf die Datenbank "
                      "benötigt.\nStellen Sie sicher, dass keine anderen Benutzer auf die Datenbank "
                      "zugreifen.\nStarten Sie dann Ihre Anwendung neu, damit ein weitere Datenbankfile "
                      "erzeugt werden kann."));
    });
}

TEST_F(MultiFileTest, QuoteInTheDatabasePathEndsUpInTheFileNameAndNowhereElse) {
    offMainThread([&] {
        ScratchDatabase db(QStringLiteral("o'neil' starting at 1 --"));
        TDBMultiFile mf;
        bind(mf, db, 1);
        EXPECT_TRUE(mf.Execute());
        EXPECT_EQ(db.files(), (std::vector<FileRow>{{db.container(2), kPagesPerContainer},
                                                    {db.container(3), 2 * kPagesPerContainer}}));
    });
}

// A database in a folder whose name holds umlauts, under the C locale of the tests: the container files
// land beside it under the folder's own name, and the database opens with them, twice.
TEST_F(MultiFileTest, UmlautsInTheDatabaseFolderGiveContainersBesideItAndTheDatabaseOpensTwice) {
    offMainThread([&] {
        ScratchDatabase db(QStringLiteral("srv-M\u00fcller \u00c4rzte"));
        TDBMultiFile mf;
        bind(mf, db, 1);
        EXPECT_TRUE(mf.Execute());
        EXPECT_EQ(boxes.count(), 0) << boxes.last().text.toStdString();
        EXPECT_EQ(db.files(), (std::vector<FileRow>{{db.container(2), kPagesPerContainer},
                                                    {db.container(3), 2 * kPagesPerContainer}}));
        EXPECT_TRUE(QFileInfo::exists(db.container(2)));
        EXPECT_TRUE(QFileInfo::exists(db.container(3)));
        EXPECT_EQ(
            QDir(db.folder() + QStringLiteral("/srv-M\u00fcller \u00c4rzte")).entryList(QDir::Files).size(),
            3);
        for (int start = 0; start < 2; ++start) {
            SCOPED_TRACE(start);
            fb::Attachment again;
            again.setDatabaseName(db.path());
            again.setParams(embeddedLogin());
            ASSERT_NO_THROW(again.connect());
            fb::Transaction tr(&again);
            fb::Statement st(tr, QStringLiteral("select count(*) from rdb$files"));
            st.execute();
            ASSERT_TRUE(st.next());
            EXPECT_EQ(st.field(0).asInteger(), 2);
            tr.commit();
            again.disconnect();
            EXPECT_TRUE(mf.Execute());
            EXPECT_EQ(db.files().size(), 2u);
        }
    });
}

TEST_F(MultiFileTest, AddFileStatementQuotesTheNameAndRefusesControlCharacters) {
    EXPECT_EQ(addFileStatement(QStringLiteral("/db/o'neil_2.fdb"), 509288),
              QStringLiteral("alter database add file '/db/o''neil_2.fdb' starting at 509288"));
    EXPECT_THROW(addFileStatement(QStringLiteral("/db/a\nb_2.fdb"), 1), Error);
    EXPECT_THROW(addFileStatement(QString(), 1), Error);
}

TEST_F(MultiFileTest, ContainerFileNames) {
    TdmMulti dm;
    EXPECT_EQ(dm.ContainerFileName(QStringLiteral("D:\\DB\\zelkova.cdb"), 3),
              QStringLiteral("D:\\DB\\zelkova_3.cdb"));
    EXPECT_EQ(dm.ContainerFileName(QStringLiteral("/srv/db/zelkova.fdb"), 12),
              QStringLiteral("/srv/db/zelkova_12.fdb"));
    // Always the last four characters, whatever the extension looks like.
    EXPECT_EQ(dm.ContainerFileName(QStringLiteral("/srv/db.x/zelkova"), 2),
              QStringLiteral("/srv/db.x/zel_2"));
}

TEST_F(MultiFileTest, LoadedTakesTheModeFromTheRegistryWhenTheKeyExists) {
    TDBMultiFile mf;
    mf.nDBContainer = 2;
    mf.Loaded();
    EXPECT_EQ(mf.nDBContainer, 2); // no key: the stored property stays

    Registry reg;
    ASSERT_TRUE(reg.openKey(QStringLiteral("\\Software\\Orvelle\\ExtDB"), true));
    mf.Loaded();
    EXPECT_EQ(mf.nDBContainer, 1); // key without value
    reg.writeInteger(QStringLiteral("nDBContainer"), 0);
    mf.Loaded();
    EXPECT_EQ(mf.nDBContainer, 0);
    EXPECT_EQ(reg.valueNames(), QStringList{QStringLiteral("nDBContainer")});
}

TEST_F(MultiFileTest, VersionBlockAndWithoutConnectionNothingHappens) {
    TDBMultiFile mf;
    EXPECT_EQ(mf.asVersion(), QStringLiteral("1.04.000"));
    EXPECT_EQ(mf.asVersionDate(), QStringLiteral("2019-03-07"));
    EXPECT_EQ(mf.asVersionName(), QStringLiteral("DBMultiFile"));
    mf.SetasVersion(QStringLiteral("9.99.999"));
    EXPECT_EQ(mf.asVersion(), QStringLiteral("1.04.000"));
    EXPECT_FALSE(mf.Execute());
    EXPECT_FALSE(mf.GetDatabaseInfo());
    EXPECT_FALSE(mf.AddFile());
}

} // namespace

} // namespace multifiletest
