#include <gtest/gtest.h>

#include <QBuffer>
#include <QDateTime>

#include "db/edcBlobDaten.h"
#include "db/edcDBObject.h"
#include "fb/Statement.h"
#include "fb/StoredProcedure.h"
#include "fb/Transaction.h"
#include "platform/DataSet.h"
#include "platform/DateTime.h"
#include "platform/DebugOutput.h"
#include "platform/EditControls.h"
#include "platform/LinePrinter.h"
#include "platform/MessageService.h"
#include "tests/db/RecordTestSupport.h"
#include "tests/support/ConnectionNumber.h"
#include "tests/support/FbTestDatabase.h"
#include "tests/support/RestoreOverPath.h"
#include "tests/support/ScopedConfigFolder.h"
#include "tests/support/ScopedTimeZone.h"

#include <functional>
#include <thread>

using namespace orv;

namespace dbobjecttest {
namespace {

std::unique_ptr<TEigenschaft> prop(const QString& name, const QString& column, bool mandatory = false,
                                   bool blob = false, QObject* control = nullptr) {
    return std::make_unique<TEigenschaft>(name, column, column, mandatory, blob, -1, 0, control, nullptr,
                                          false);
}

// The record of the worked example: one foreign key and two plain properties.
class TMuster : public TDBObject {
public:
    explicit TMuster(DBKeySource* dm = nullptr) : TDBObject(dm) {
        asTabellenname = QStringLiteral("tbMuster_");
        AddForeignKey(prop(QStringLiteral("PatSur"), QStringLiteral("vcPatSur_")));
        AddEigenschaft(prop(QStringLiteral("A"), QStringLiteral("nA_")));
        AddEigenschaft(prop(QStringLiteral("B"), QStringLiteral("nB_")));
        BuildQuerySQL();
    }
    QString ClassName() const override { return QStringLiteral("TMuster"); }
};

// A record over every kind of column the system stores.
class TVoll : public TDBObject {
public:
    explicit TVoll(DBKeySource* dm = nullptr) : TDBObject(dm) {
        asTabellenname = QStringLiteral("tbVoll_");
        AddForeignKey(prop(QStringLiteral("PatSur"), QStringLiteral("vcPatSur_")));
        A = AddEigenschaft(prop(QStringLiteral("A"), QStringLiteral("nA_")));
        F = AddEigenschaft(prop(QStringLiteral("F"), QStringLiteral("fF_")));
        Text = AddEigenschaft(prop(QStringLiteral("Text"), QStringLiteral("vcText_"), true));
        Wann = AddEigenschaft(prop(QStringLiteral("Wann"), QStringLiteral("dtWann_")));
        Inhalt = AddEigenschaft(prop(QStringLiteral("Inhalt"), QStringLiteral("blInhalt_"), false, true));
        A->vWert = 0;
        F->vWert = 0.0;
        Text->vWert = QString();
        Wann->vWert = wallClock(QDate(2020, 1, 1), QTime(0, 0));
        BuildQuerySQL();
    }
    QString ClassName() const override { return QStringLiteral("TVoll"); }
    TEigenschaft* A;
    TEigenschaft* F;
    TEigenschaft* Text;
    TEigenschaft* Wann;
    TEigenschaft* Inhalt;
};

const QStringList kVollSchema = {
    QStringLiteral("create generator genVoll_"),
    QStringLiteral(
        "create table tbVoll_ (vcSurrogat_ varchar(30) not null primary key, vcPatSur_ varchar(30), "
        "nA_ integer, fF_ double precision, vcText_ varchar(100), dtWann_ timestamp, "
        "blInhalt_ blob sub_type 0, vcStatus_ varchar(10), vcArchiv_ varchar(10), "
        "vcCreateUser_ varchar(31), vcUpdateUser_ varchar(31), dtCreateDatum_ timestamp, "
        "dtUpdateDatum_ timestamp)"),
    QStringLiteral("create trigger tbVoll_bi for tbVoll_ before insert as begin "
                   "if (new.vcSurrogat_ is null or new.vcSurrogat_ = 'NEWSUR') then "
                   "new.vcSurrogat_ = 'S' || gen_id(genVoll_, 1); new.vcCreateUser_ = current_user; "
                   "new.dtCreateDatum_ = current_timestamp; end"),
    QStringLiteral(
        "create procedure SPGETSURMUL_ (NANZAHL_ integer) returns (VCNEWSUR0_ varchar(30), "
        "VCNEWSUR1_ varchar(30), VCNEWSUR2_ varchar(30), VCNEWSUR3_ varchar(30), VCNEWSUR4_ varchar(30), "
        "VCNEWSUR5_ varchar(30), VCNEWSUR6_ varchar(30), VCNEWSUR7_ varchar(30), VCNEWSUR8_ varchar(30), "
        "VCNEWSUR9_ varchar(30)) as begin VCNEWSUR0_ = 'K' || gen_id(genVoll_, 1); end"),
};

// The data module's key procedure on the test database.
class TestKeys : public DBKeySource {
public:
    explicit TestKeys(fb::Attachment* db) : proc(db, nullptr, QStringLiteral("SPGETSURMUL_")) {}
    fb::StoredProcedure& ibspGetSurMul() override { return proc; }
    fb::StoredProcedure proc;
};

class DBObjectDb : public test::FbEmbeddedTest {
protected:
    void SetUp() override {
        FbEmbeddedTest::SetUp();
        testDb().execute(kVollSchema);
        db = testDb().attach();
    }
    // tbVoll_ made anew as its schema has it, with nothing of this connection standing on the one before.
    void freshVollTable() {
        db->disconnect();
        testDb().execute({QStringLiteral("drop table tbVoll_"), kVollSchema[1], kVollSchema[2]});
        db->connect();
        boxes.clear();
    }
    int rowCount() {
        fb::Transaction tr(db.get());
        fb::Statement st(db.get(), &tr);
        st.setSql(QStringLiteral("select count(*) from tbVoll_"));
        st.execute();
        st.next();
        return st.field(0).asInteger();
    }

    // The record inserted with `value` at `first`, then updated to `second`: its statements kept prepared.
    void insertAndUpdateKept(TVoll& r, TEigenschaft* value, const QVariant& first, const QVariant& second,
                             QString& key) {
        value->vWert = first;
        key = r.InsertIntoDBSur(db.get(), TDataSetList{}, nullptr);
        ASSERT_FALSE(key.isEmpty());
        value->vWert = second;
        ASSERT_TRUE(r.UpdateInDB(db.get(), TDataSetList{}, nullptr)) << boxes.last().text.toStdString();
    }

    test::ScopedConfigFolder config;
    RecordingMessageService boxes;
    std::unique_ptr<fb::Attachment> db;
};

} // namespace

TEST(DBObjectSql, WorkedExampleLinesByteForByte) {
    test::ScopedConfigFolder config;
    TMuster r;
    EXPECT_EQ(r.slSelectPK,
              QStringList({"select vcSurrogat_ from tbMuster_", "where vcSurrogat_ = :vcSurrogat_", ";"}));
    EXPECT_EQ(r.slSelect, QStringList({"select * from tbMuster_", "where vcSurrogat_ = :vcSurrogat_", ";"}));
    EXPECT_EQ(r.slDelete, QStringList({"delete from tbMuster_", "where vcSurrogat_ = :vcSurrogat_", ";"}));
    EXPECT_EQ(r.slUpdate, QStringList({"update tbMuster_", "set", "nA_ = :nA_,", "nB_ = :nB_",
                                       "where vcSurrogat_ = :vcSurrogat_", ";"}));
    EXPECT_EQ(r.slInsert,
              QStringList({"insert into tbMuster_", "(", "vcSurrogat_, ", "vcPatSur_, ", "nA_, ", "nB_)",
                           "values (", ":vcSurrogat_, ", ":vcPatSur_, ", ":nA_, ", ":nB_ )", ";"}));
    EXPECT_EQ(r.slUpdateVF,
              QStringList({"update tbMuster_", "set", "vcCreateUser_ = :vcCreateUser_,",
                           "dtCreateDatum_ = :dtCreateDatum_", "where vcSurrogat_ = :vcSurrogat_"}));
    EXPECT_EQ(r.esPK->vWert.toString(), QStringLiteral("NEWSUR"));
    EXPECT_TRUE(r.bNeu);
    EXPECT_EQ(r.nEditLeft, -999999);
}

TEST(DBObjectSql, EdgeCasesOfTheLists) {
    test::ScopedConfigFolder config;
    {
        TDBObject r; // no foreign keys
        r.asTabellenname = QStringLiteral("tbX_");
        r.AddEigenschaft(prop(QStringLiteral("A"), QStringLiteral("nA_")));
        r.BuildQuerySQL();
        EXPECT_EQ(r.slInsert, QStringList({"insert into tbX_", "(", "vcSurrogat_, ", "nA_)", "values (",
                                           ":vcSurrogat_, ", ":nA_ )", ";"}));
    }
    {
        TDBObject r; // foreign keys only
        r.asTabellenname = QStringLiteral("tbX_");
        r.AddForeignKey(prop(QStringLiteral("P"), QStringLiteral("vcP_")));
        r.AddForeignKey(prop(QStringLiteral("Q"), QStringLiteral("vcQ_")));
        r.BuildQuerySQL();
        EXPECT_EQ(r.slInsert, QStringList({"insert into tbX_", "(", "vcSurrogat_, ", "vcP_, ", "vcQ_)",
                                           "values (", ":vcSurrogat_, ", ":vcP_, ", ":vcQ_ )", ";"}));
    }
    {
        TDBObject r; // a no-update property at the end
        r.asTabellenname = QStringLiteral("tbX_");
        r.AddEigenschaft(prop(QStringLiteral("A"), QStringLiteral("nA_")));
        r.AddEigenschaft(prop(QStringLiteral("B"), QStringLiteral("nB_")))->bNoUpdate = true;
        for (int i = 0; i < r.elVerwaltungsFelder->Count(); ++i)
            r.elVerwaltungsFelder->Objects(i)->bMussFeld = false;
        r.BuildQuerySQL();
        EXPECT_EQ(r.slUpdate,
                  QStringList({"update tbX_", "set", "nA_ = :nA_", "where vcSurrogat_ = :vcSurrogat_", ";"}));
        EXPECT_TRUE(r.slInsert.contains(QStringLiteral(":nB_ )")));
        EXPECT_EQ(r.slUpdateVF, QStringList({"update tbX_", "set", "where vcSurrogat_ = :vcSurrogat_"}));
    }
    {
        TMuster r; // the three lists are searched apart
        EXPECT_THROW(r.EsName(QStringLiteral("PatSur")), EEigenschaftNichtGefunden);
        EXPECT_EQ(r.FKName(QStringLiteral("patsur"))->asFeldName, QStringLiteral("vcPatSur_"));
    }
}

TEST(DBObjectSql, RetrySettingsAreWrittenOnceAndReadByEveryRecord) {
    test::ScopedConfigFolder config;
    TMuster first;
    TMuster second;
    EXPECT_EQ(first.nLockConflictRetries, 15);
    EXPECT_EQ(first.nLockConflictRetrySleep, 10);
    EXPECT_EQ(second.nLockConflictRetries, 15);
    EXPECT_EQ(second.nLockConflictRetrySleep, 10);
}

TEST(DBObjectSql, NullDatabaseFailsWithoutABox) {
    test::ScopedConfigFolder config;
    RecordingMessageService boxes;
    TMuster r;
    EXPECT_FALSE(r.ReadFromDB(nullptr, nullptr));
    EXPECT_FALSE(r.SaveToDB(nullptr, TDataSetList{}, nullptr));
    EXPECT_TRUE(r.InsertIntoDBSur(nullptr, TDataSetList{}, nullptr).isEmpty());
    EXPECT_FALSE(r.DeleteFromDB(nullptr, TDataSetList{}, nullptr));
    EXPECT_FALSE(r.PKEinzig(nullptr, QStringLiteral("X"), nullptr));
    EXPECT_FALSE(r.ChangeCreateUserDate(nullptr, nullptr));
    EXPECT_EQ(boxes.count(), 0);
}

TEST(DBObjectSql, KeyCandidatesHavePrefixTimeAndTenDigits) {
    const QDateTime t = wallClock(QDate(2024, 3, 7), QTime(9, 41, 5));
    const QString a = TDBObject::pkCandidate(QStringLiteral("U#"), t, 1, 0);
    const QString b = TDBObject::pkCandidate(QStringLiteral("U#"), t, 1, 1);
    EXPECT_EQ(a.size(), 26);
    EXPECT_TRUE(a.startsWith(QStringLiteral("U#20240307094105")));
    EXPECT_NE(a, b); // tries within one second differ
    for (QChar c : a.mid(16))
        EXPECT_TRUE(c.isDigit());
}

TEST_F(DBObjectDb, InsertReadUpdateDeleteRoundTripWithEveryValueKind) {
    TestKeys keys(db.get());
    TVoll r(&keys);
    r.FKName(QStringLiteral("PatSur"))->vWert = QStringLiteral("P1");
    r.A->vWert = 42;
    r.F->vWert = 72.3;
    r.Text->vWert = QStringLiteral("Müller € Öl");
    r.Wann->vWert = wallClock(QDate(2024, 2, 29), QTime(23, 59, 58));
    const QByteArray blob = QByteArray("\x00\x01\xFF", 3).repeated(1000);
    r.Inhalt->stAkt->write(blob);

    const QString key = r.InsertIntoDBSur(db.get(), TDataSetList{}, nullptr);
    ASSERT_FALSE(key.isEmpty()) << boxes.last().text.toStdString();
    EXPECT_TRUE(key.startsWith(QLatin1Char('K')));
    EXPECT_FALSE(r.bNeu);

    TVoll back;
    back.esPK->vWert = key;
    ASSERT_TRUE(back.ReadFromDB(db.get(), nullptr));
    EXPECT_FALSE(back.bNeu);
    EXPECT_EQ(back.FKName(QStringLiteral("PatSur"))->vWert.toString(), QStringLiteral("P1"));
    EXPECT_EQ(back.A->vWert.toInt(), 42);
    EXPECT_DOUBLE_EQ(back.F->vWert.toDouble(), 72.3);
    EXPECT_EQ(back.Text->vWert.toString(), QStringLiteral("Müller € Öl"));
    EXPECT_EQ(back.Wann->vWert.toDateTime(), wallClock(QDate(2024, 2, 29), QTime(23, 59, 58)));
    back.Inhalt->stAkt->seek(0);
    EXPECT_EQ(back.Inhalt->stAkt->readAll(), blob);
    EXPECT_EQ(back.VFName(QStringLiteral("CreateUser"))->vWert.toString(), QStringLiteral("SYSDBA"));
    EXPECT_EQ(back.VFName(QStringLiteral("Status"))->vWert.toString(), QString()); // null column gives ""

    back.A->vWert = 43;
    back.F->vWert = QVariant::fromValue(nullptr); // null column
    ASSERT_TRUE(back.UpdateInDB(db.get(), TDataSetList{}, nullptr));
    TVoll again;
    again.esPK->vWert = key;
    ASSERT_TRUE(again.ReadFromDB(db.get(), nullptr));
    EXPECT_EQ(again.A->vWert.toInt(), 43);
    EXPECT_EQ(varType(again.F->vWert), varNull);

    ASSERT_TRUE(again.DeleteFromDB(db.get(), TDataSetList{}, nullptr));
    EXPECT_EQ(rowCount(), 0);
    EXPECT_EQ(boxes.count(), 0);
}

TEST_F(DBObjectDb, InsertWithoutDataModuleHoldsTheKeyTheDatabaseStored) {
    TVoll r; // no data module: the trigger assigns the key
    r.Text->vWert = QStringLiteral("x");
    const QString key = r.InsertIntoDBSur(db.get(), TDataSetList{}, nullptr);
    ASSERT_FALSE(key.isEmpty());
    EXPECT_NE(key, QStringLiteral("NEWSUR"));
    EXPECT_EQ(r.esPK->vWert.toString(), key);
    TVoll back;
    back.esPK->vWert = key;
    ASSERT_TRUE(back.ReadFromDB(db.get(), nullptr));
    EXPECT_FALSE(back.bNeu);
}

TEST_F(DBObjectDb, ReadOfAMissingKeyChangesNothing) {
    TVoll r;
    r.esPK->vWert = QStringLiteral("GIBTESNICHT");
    r.A->vWert = 7;
    EXPECT_TRUE(r.ReadFromDB(db.get(), nullptr));
    EXPECT_TRUE(r.bNeu);
    EXPECT_EQ(r.A->vWert.toInt(), 7);
}

TEST_F(DBObjectDb, CallerTransactionIsNeitherCommittedNorRolledBack) {
    TestKeys keys(db.get());
    fb::Transaction tr(db.get());
    tr.start();
    TVoll r(&keys);
    r.Text->vWert = QStringLiteral("x");
    ASSERT_TRUE(r.InsertIntoDB(db.get(), TDataSetList{}, &tr));
    EXPECT_TRUE(tr.active());
    // An update that fails (no such row after a key change) leaves the caller's transaction active too.
    r.esPK->vWert = QStringLiteral("GIBTESNICHT");
    EXPECT_FALSE(r.UpdateInDB(db.get(), TDataSetList{}, &tr));
    EXPECT_TRUE(tr.active());
    EXPECT_EQ(boxes.last().caption, QStringLiteral("Fehler"));
    tr.rollback();
    EXPECT_EQ(rowCount(), 0);
}

TEST_F(DBObjectDb, UpdateOfAMissingRowIsAFailure) {
    TVoll r;
    r.esPK->vWert = QStringLiteral("GIBTESNICHT");
    r.bNeu = false;
    EXPECT_FALSE(r.SaveToDB(db.get(), static_cast<DataSet*>(nullptr), nullptr));
    EXPECT_EQ(boxes.count(), 1);
}

// Another workstation deleted the record (or what it belongs to) between reading and saving: staff are told
// so in German and that nothing was saved; the key and the table, which mean nothing to them, go to the
// debug output.
TEST_F(DBObjectDb, UpdateOfARecordDeletedAtAnotherWorkstationSaysSoAndNothingIsSaved) {
    testDb().execute(
        {QString(kVollSchema[1]).replace(QStringLiteral("tbVoll_"), QStringLiteral("tbPatVoll_")),
         QString(kVollSchema[1]).replace(QStringLiteral("tbVoll_"), QStringLiteral("tbPatEreignis_"))});
    const struct {
        const char* table;
        const char* sentence;
    } cases[] = {
        {"tbVoll_",
         "Die Untersuchung (oder ihr Patient) wurde inzwischen gelöscht; es wurde nichts gespeichert."},
        {"tbPatVoll_", "Der Patient wurde inzwischen gelöscht; es wurde nichts gespeichert."},
        // An examination deleted on its own is not its patient deleted.
        {"tbPatEreignis_", "Die Untersuchung wurde inzwischen gelöscht; es "
                           "wurde nichts gespeichert."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.table);
        const QString table = QString::fromLatin1(c.table);
        TVoll r;
        r.asTabellenname = table;
        r.BuildQuerySQL();
        r.esPK->vWert = QStringLiteral("S$4711");
        r.bNeu = false;
        testDb().execute(
            {QStringLiteral("insert into %1 (vcSurrogat_, nA_) values ('S$4711', 1)").arg(table)});
        ASSERT_TRUE(r.ReadFromDB(db.get(), nullptr));

        // The other workstation: a connection and transaction of its own.
        auto other = testDb().attach();
        fb::Transaction otherTr(other.get());
        fb::Statement del(other.get(), &otherTr);
        del.setSql(QStringLiteral("delete from %1").arg(table));
        del.execute();
        otherTr.commit();

        DebugOutputCapture debug;
        const int before = boxes.count();
        r.A->vWert = 2;
        EXPECT_FALSE(r.UpdateInDB(db.get(), TDataSetList{}, nullptr));
        ASSERT_EQ(boxes.count(), before + 1);
        EXPECT_EQ(boxes.last().text.toStdString(), std::string(c.sentence));
        EXPECT_TRUE(debug.texts().join(QLatin1Char('\n')).contains(QStringLiteral("S$4711")));
        EXPECT_TRUE(debug.texts().join(QLatin1Char('\n')).contains(table));
        fb::Transaction tr(db.get());
        fb::Statement count(db.get(), &tr);
        count.setSql(QStringLiteral("select count(*) from %1").arg(table));
        count.execute();
        ASSERT_TRUE(count.next());
        EXPECT_EQ(count.field(0).asInteger(), 0);
    }
}

TEST_F(DBObjectDb, LockConflictIsRetriedUntilTheOtherTransactionCommits) {
    TVoll r;
    r.Text->vWert = QStringLiteral("x");
    const QString key = r.InsertIntoDBSur(db.get(), TDataSetList{}, nullptr);
    ASSERT_FALSE(key.isEmpty());

    auto other = testDb().attach();
    fb::Transaction otherTr(other.get());
    fb::Statement lock(other.get(), &otherTr);
    // The other workstation changes another value than this one: both changes are kept.
    lock.setSql(QStringLiteral("update tbVoll_ set vcText_ = 'y' where vcSurrogat_ = :k"));
    lock.param(QStringLiteral("k")).setString(key);
    lock.execute();

    r.nLockConflictRetrySleep = 20;
    r.nLockConflictRetries = 100;
    r.A->vWert = 2;
    std::thread committer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(120));
        otherTr.commit();
    });
    const bool ok = r.UpdateInDB(db.get(), TDataSetList{}, nullptr);
    committer.join();
    EXPECT_TRUE(ok) << boxes.last().text.toStdString();
    EXPECT_EQ(boxes.count(), 0);
    TVoll back;
    back.esPK->vWert = key;
    ASSERT_TRUE(back.ReadFromDB(db.get(), nullptr));
    EXPECT_EQ(back.A->vWert.toInt(), 2);
    EXPECT_EQ(back.Text->vWert.toString(), QStringLiteral("y"));
}

TEST_F(DBObjectDb, LockConflictPastTheRetriesFailsWithTheErrorBox) {
    TVoll r;
    r.Text->vWert = QStringLiteral("x");
    const QString key = r.InsertIntoDBSur(db.get(), TDataSetList{}, nullptr);
    auto other = testDb().attach();
    fb::Transaction otherTr(other.get());
    fb::Statement lock(other.get(), &otherTr);
    lock.setSql(QStringLiteral("update tbVoll_ set nA_ = 1 where vcSurrogat_ = :k"));
    lock.param(QStringLiteral("k")).setString(key);
    lock.execute();

    r.nLockConflictRetrySleep = 1;
    r.nLockConflictRetries = 2;
    EXPECT_FALSE(r.UpdateInDB(db.get(), TDataSetList{}, nullptr));
    ASSERT_EQ(boxes.count(), 1);
    EXPECT_EQ(boxes.last().caption, QStringLiteral("Fehler"));
    otherTr.rollback();
}

// A row another transaction holds: the box names the place only as far as the engine tells it. Held by
// another transaction of this program's own connection (another of its windows), it says so; held by a
// connection the server sees coming from this computer as well, it names no place, and never another
// workstation. Nothing is stored either way.
TEST_F(DBObjectDb, AHeldRowsBoxNamesThisProgramsOtherWindowAndGuessesNoOtherPlace) {
    TVoll r;
    r.Text->vWert = QStringLiteral("x");
    const QString key = r.InsertIntoDBSur(db.get(), TDataSetList{}, nullptr);
    ASSERT_FALSE(key.isEmpty());
    r.nLockConflictRetrySleep = 1;
    r.nLockConflictRetries = 0;
    const struct {
        const char* what;
        bool ownConnection;
        const char* place; // the words that name the place, or none
        const char* again; // what staff are asked to do
    } cases[] = {
        {"another window of this program", true, "in einem anderen Fenster dieses Programms",
         "Bitte speichern Sie erneut, sobald die Bearbeitung dort abgeschlossen ist."},
        {"another connection from this computer", false, nullptr, "Bitte speichern Sie in einem Moment erneut."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::unique_ptr<fb::Attachment> other = c.ownConnection ? nullptr : testDb().attach();
        fb::Attachment& holder = c.ownConnection ? *db : *other;
        fb::Transaction holderTr(&holder);
        fb::Statement lock(&holder, &holderTr);
        lock.setSql(QStringLiteral("update tbVoll_ set nA_ = 7 where vcSurrogat_ = :k"));
        lock.param(QStringLiteral("k")).setString(key);
        lock.execute();

        const QString text = test::refusedSaveOfHier(r, *r.Text, db.get(), boxes,
                                                     QStringLiteral("es wurde nichts gespeichert"));
        ASSERT_FALSE(text.isEmpty());
        EXPECT_FALSE(text.contains(QStringLiteral("Arbeitsplatz"))) << text.toStdString();
        if (c.place != nullptr)
            EXPECT_TRUE(text.contains(QString::fromUtf8(c.place))) << text.toStdString();
        else
            EXPECT_TRUE(text.contains(QStringLiteral("an anderer Stelle bearbeitet"))) << text.toStdString();
        EXPECT_TRUE(text.endsWith(QString::fromUtf8(c.again))) << text.toStdString();
        lock.close();
        holderTr.rollback();
    }
}

// An update of the columns changed here keeps its statement prepared on the attachment for the next
// update of the same columns; one of other columns has a statement of its own. A change of the tables at
// this attachment lets go of every kept one, so that no statement prepared on the old table writes into
// the new one (here a text the old width could not hold).
TEST_F(DBObjectDb, UpdatesOfTheSameColumnsKeepOneStatementAndATableChangeLetsGoOfIt) {
    TVoll r;
    r.Text->vWert = QStringLiteral("vorher");
    const QString key = r.InsertIntoDBSur(db.get(), TDataSetList{}, nullptr);
    ASSERT_FALSE(key.isEmpty());
    const qint64 attachmentId = orv::test::connectionNumber(*db);
    ASSERT_GT(attachmentId, 0);
    auto monitor = testDb().attach();
    // The update statements this workstation's attachment has prepared, as the engine lists them.
    auto keptUpdates = [&] {
        fb::Transaction tr(monitor.get());
        fb::Statement st(monitor.get(), &tr);
        st.setSql(QStringLiteral("select count(*) from MON$STATEMENTS where MON$ATTACHMENT_ID = :A and "
                                 "MON$SQL_TEXT like 'update tbVoll_%'"));
        st.param(QStringLiteral("A")).setInt64(attachmentId);
        st.execute();
        st.next();
        const int n = st.field(0).asInteger();
        st.close();
        tr.commit();
        return n;
    };
    const struct {
        const char* what;
        const char* ddl; // run at this workstation's attachment before the update
        bool text;       // the text changes, else the number
        QString value;
        int kept;
    } steps[] = {
        {"the first update of the number", nullptr, false, QStringLiteral("1"), 1},
        {"the same column again", nullptr, false, QStringLiteral("2"), 1},
        {"another column", nullptr, true, QStringLiteral("zwei"), 2},
        {"the number after the text column was widened",
         "alter table tbVoll_ alter column vcText_ type "
         "varchar(200)",
         false, QStringLiteral("3"), 1},
        {"a text the old width could not hold", nullptr, true, QString(150, QLatin1Char('y')), 2},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.what);
        if (s.ddl) {
            fb::Transaction tr(db.get());
            fb::Statement(tr, QString::fromUtf8(s.ddl)).execute();
            tr.commit();
        }
        if (s.text)
            r.Text->vWert = s.value;
        else
            r.A->vWert = s.value.toInt();
        ASSERT_TRUE(r.UpdateInDB(db.get(), TDataSetList{}, nullptr)) << boxes.last().text.toStdString();
        TVoll back;
        back.esPK->vWert = key;
        ASSERT_TRUE(back.ReadFromDB(db.get(), nullptr));
        EXPECT_EQ(s.text ? back.Text->vWert.toString() : back.A->vWert.toString(), s.value);
        EXPECT_EQ(keptUpdates(), s.kept);
    }
    EXPECT_EQ(boxes.count(), 0);
}

// Another workstation widens the text column (a structure update does so) while this one keeps its
// insert and update prepared from before. A text the column takes now is stored; one it does not take is
// refused in staff's words with the width the column has now, and nothing is stored.
TEST_F(DBObjectDb, ATextColumnWidenedAtAnotherWorkstationTakesTheLongerText) {
    const struct {
        const char* what;
        bool update; // else a new record
        int length;
        const char* said; // nullptr: stored
    } cases[] = {
        {"update", true, 150, nullptr},
        {"insert", false, 150, nullptr},
        {"update beyond the new width", true, 201,
         "\u201EText\u201C ist 201 Zeichen lang; gespeichert werden können höchstens 200 Zeichen."},
        {"insert beyond the new width", false, 201,
         "\u201EText\u201C ist 201 Zeichen lang; gespeichert werden können höchstens 200 Zeichen."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        freshVollTable();
        // This workstation's insert and update of the text, kept prepared.
        TVoll r;
        QString key;
        ASSERT_NO_FATAL_FAILURE(
            insertAndUpdateKept(r, r.Text, QStringLiteral("eins"), QStringLiteral("zwei"), key));
        testDb().execute({QStringLiteral("alter table tbVoll_ alter column vcText_ type varchar(200)")});

        const QString text(c.length, QChar(0xE4));
        QString stored;
        if (c.update) {
            r.Text->vWert = text;
            EXPECT_EQ(r.UpdateInDB(db.get(), TDataSetList{}, nullptr), c.said == nullptr);
        } else {
            TVoll neu;
            neu.Text->vWert = text;
            stored = neu.InsertIntoDBSur(db.get(), TDataSetList{}, nullptr);
            EXPECT_EQ(stored.isEmpty(), c.said != nullptr);
        }
        fb::Transaction tr(db.get());
        fb::Statement st(tr, QStringLiteral("select vcSurrogat_, vcText_ from tbVoll_ order by vcSurrogat_"));
        st.execute();
        QStringList rows;
        while (st.next())
            rows << st.field(0).asString() + QLatin1Char('=') + st.field(1).asString();
        st.close();
        tr.commit();
        QStringList expected{key + QLatin1Char('=') + (c.update && !c.said ? text : QStringLiteral("zwei"))};
        if (!stored.isEmpty())
            expected << stored + QLatin1Char('=') + text;
        expected.sort();
        EXPECT_EQ(rows, expected);
        if (c.said == nullptr) {
            EXPECT_EQ(boxes.count(), 0) << boxes.last().text.toStdString();
            continue;
        }
        ASSERT_EQ(boxes.count(), 1);
        const QString box = boxes.last().text;
        EXPECT_TRUE(box.contains(QString::fromUtf8(c.said))) << box.toStdString();
        for (const char* never : {"vcText_", "truncation", "string", "Dynamic SQL", "tbVoll_", "33554"})
            EXPECT_FALSE(box.contains(QLatin1String(never))) << box.toStdString();
    }
}

// Another workstation drops the number's column and adds it again (in two commits or in one statement)
// while this one keeps its insert and update prepared from before. The value saved here must be in the
// column the table has now: a statement compiled before the change would write into the dropped one and
// report success.
TEST_F(DBObjectDb, AColumnDroppedAndAddedAgainAtAnotherWorkstationGetsTheValueSavedHere) {
    const struct {
        const char* what;
        bool update; // else a new record
        QStringList ddl;
    } cases[] = {
        {"update, two commits",
         true,
         {QStringLiteral("alter table tbVoll_ drop nA_"),
          QStringLiteral("alter table tbVoll_ add nA_ integer")}},
        {"insert, two commits",
         false,
         {QStringLiteral("alter table tbVoll_ drop nA_"),
          QStringLiteral("alter table tbVoll_ add nA_ integer")}},
        {"update, one statement", true, {QStringLiteral("alter table tbVoll_ drop nA_, add nA_ integer")}},
        {"insert, one statement", false, {QStringLiteral("alter table tbVoll_ drop nA_, add nA_ integer")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        freshVollTable();
        // This workstation's insert and update of the number, kept prepared.
        TVoll r;
        QString key;
        ASSERT_NO_FATAL_FAILURE(insertAndUpdateKept(r, r.A, 1, 2, key));
        testDb().execute(c.ddl);

        QString stored;
        if (c.update) {
            r.A->vWert = 3;
            EXPECT_TRUE(r.UpdateInDB(db.get(), TDataSetList{}, nullptr)) << boxes.last().text.toStdString();
        } else {
            TVoll neu;
            neu.A->vWert = 4;
            stored = neu.InsertIntoDBSur(db.get(), TDataSetList{}, nullptr);
            EXPECT_FALSE(stored.isEmpty()) << boxes.last().text.toStdString();
        }
        auto other = testDb().attach();
        fb::Transaction tr(other.get());
        fb::Statement st(tr, QStringLiteral("select vcSurrogat_, nA_ from tbVoll_ order by vcSurrogat_"));
        st.execute();
        QStringList rows;
        while (st.next())
            rows << st.field(0).asString() + QLatin1Char('=') +
                        (st.field(1).isNull() ? QStringLiteral("leer") : st.field(1).asString());
        st.close();
        tr.commit();
        QStringList expected{key + (c.update ? QStringLiteral("=3") : QStringLiteral("=leer"))};
        if (!stored.isEmpty())
            expected << stored + QStringLiteral("=4");
        expected.sort();
        EXPECT_EQ(rows.join(QStringLiteral(", ")).toStdString(),
                  expected.join(QStringLiteral(", ")).toStdString());
        EXPECT_EQ(boxes.count(), 0);
    }
}

// This workstation keeps its locking read of a column prepared from an earlier save while another one
// drops the column and adds it again, or widens it, and then stores a value there. A locking read compiled
// before the change reads the dropped column (for a row read here afterwards: as empty as the added one
// was then, so "unchanged") or fails on the longer text; the save must see the value stored there, refuse
// in staff's words and show it.
TEST_F(DBObjectDb, ASaveAfterAnotherWorkstationChangedTheColumnAndThenItsValueIsRefused) {
    const struct {
        const char* what;
        bool text; // the text column, else the number
        QStringList ddl;
        bool readAgain; // the row read here after the change (a dropped column's value went with it)
    } cases[] = {
        {"number dropped and added in two commits",
         false,
         {QStringLiteral("alter table tbVoll_ drop nA_"),
          QStringLiteral("alter table tbVoll_ add nA_ integer")},
         true},
        {"number dropped and added in one statement",
         false,
         {QStringLiteral("alter table tbVoll_ drop nA_, add nA_ integer")},
         true},
        {"text widened",
         true,
         {QStringLiteral("alter table tbVoll_ alter column vcText_ type varchar(300)")},
         false},
    };
    const QString longer(250, QChar(0xE4));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        freshVollTable();
        TVoll r;
        TEigenschaft* e = c.text ? r.Text : r.A;
        const QString column = e->asFeldName;
        e->vWert = c.text ? QVariant(QStringLiteral("eins")) : QVariant(1);
        const QString key = r.InsertIntoDBSur(db.get(), TDataSetList{}, nullptr);
        ASSERT_FALSE(key.isEmpty());
        // Kept from here on: the locking read of the column.
        e->vWert = c.text ? QVariant(QStringLiteral("zwei")) : QVariant(2);
        ASSERT_TRUE(r.UpdateInDB(db.get(), TDataSetList{}, nullptr)) << boxes.last().text.toStdString();
        testDb().execute(c.ddl);
        if (c.readAgain)
            ASSERT_TRUE(r.ReadFromDB(db.get(), nullptr));
        const QVariant there = c.text ? QVariant(longer) : QVariant(7);
        {
            auto other = testDb().attach();
            fb::Transaction tr(other.get());
            fb::Statement st(tr,
                             QStringLiteral("update tbVoll_ set %1 = :V where vcSurrogat_ = :K").arg(column));
            st.param(QStringLiteral("V")).setValue(there);
            st.param(QStringLiteral("K")).setString(key);
            st.execute();
            tr.commit();
        }

        e->vWert = c.text ? QVariant(QStringLiteral("drei")) : QVariant(3);
        EXPECT_FALSE(r.UpdateInDB(db.get(), TDataSetList{}, nullptr));
        ASSERT_EQ(boxes.count(), 1);
        const QString box = boxes.last().text;
        EXPECT_TRUE(box.contains(QStringLiteral("an anderer Stelle geändert"))) << box.toStdString();
        for (const char* never : {"truncation", "string", "Dynamic SQL", "tbVoll_", "33554"})
            EXPECT_FALSE(box.contains(QLatin1String(never))) << box.toStdString();
        // The record shows what is stored there, and that is what the database holds.
        EXPECT_EQ(e->vWert.toString(), there.toString());
        TVoll stored;
        stored.esPK->vWert = key;
        ASSERT_TRUE(stored.ReadFromDB(db.get(), nullptr));
        EXPECT_EQ((c.text ? stored.Text : stored.A)->vWert.toString(), there.toString());
    }
}

// The connection ends while this workstation keeps its update prepared (the administrator cut it, the
// server went away): the next update stores nothing and says so, and once connected anew an update of the
// same column stores its value through a statement of the new connection.
TEST_F(DBObjectDb, AnUpdateOnACutConnectionStoresNothingAndTheNextConnectionUpdatesAnew) {
    TVoll r;
    r.Text->vWert = QStringLiteral("vorher");
    const QString key = r.InsertIntoDBSur(db.get(), TDataSetList{}, nullptr);
    ASSERT_FALSE(key.isEmpty());
    r.A->vWert = 1;
    ASSERT_TRUE(r.UpdateInDB(db.get(), TDataSetList{}, nullptr)) << boxes.last().text.toStdString();
    auto other = testDb().attach();
    auto storedA = [&] {
        fb::Transaction tr(other.get());
        fb::Statement st(other.get(), &tr);
        st.setSql(QStringLiteral("select nA_ from tbVoll_ where vcSurrogat_ = :K"));
        st.param(QStringLiteral("K")).setString(key);
        st.execute();
        st.next();
        const int a = st.field(0).asInteger();
        st.close();
        tr.commit();
        return a;
    };
    {
        const qint64 id = orv::test::connectionNumber(*db);
        ASSERT_GT(id, 0);
        fb::Transaction cutTr(other.get());
        fb::Statement cut(cutTr, QStringLiteral("delete from mon$attachments where mon$attachment_id = :ID"));
        cut.param(QStringLiteral("ID")).setValue(id);
        cut.execute();
        cutTr.commit();
    }
    r.A->vWert = 2;
    boxes.clear();
    EXPECT_FALSE(r.UpdateInDB(db.get(), TDataSetList{}, nullptr));
    EXPECT_EQ(boxes.count(), 1);
    EXPECT_EQ(storedA(), 1);

    try {
        db->disconnect();
    } catch (const std::exception&) {
        // Detaching a connection the server ended fails; it is closed on this side either way.
    }
    db->connect();
    boxes.clear();
    EXPECT_TRUE(r.UpdateInDB(db.get(), TDataSetList{}, nullptr)) << boxes.last().text.toStdString();
    EXPECT_EQ(storedA(), 2);
    EXPECT_EQ(boxes.count(), 0);
}

TEST_F(DBObjectDb, ValuesOfAnUpdateItsCallerRolledBackAreWrittenByTheNextSave) {
    TestKeys keys(db.get());
    TVoll r(&keys);
    r.Text->vWert = QStringLiteral("alt");
    r.Inhalt->stAkt->write("ALT");
    const QString key = r.InsertIntoDBSur(db.get(), TDataSetList{}, nullptr);
    ASSERT_FALSE(key.isEmpty());
    r.Text->vWert = QStringLiteral("neu");
    r.Inhalt->Clear();
    r.Inhalt->stAkt->write("NEU");
    {
        fb::Transaction tr(db.get());
        tr.start();
        ASSERT_TRUE(r.UpdateInDB(db.get(), TDataSetList{}, &tr));
        tr.rollback();
    }
    ASSERT_TRUE(r.UpdateInDB(db.get(), TDataSetList{}, nullptr)) << boxes.last().text.toStdString();
    TVoll back;
    back.esPK->vWert = key;
    ASSERT_TRUE(back.ReadFromDB(db.get(), nullptr));
    EXPECT_EQ(back.Text->vWert.toString(), QStringLiteral("neu"));
    back.Inhalt->stAkt->seek(0);
    EXPECT_EQ(back.Inhalt->stAkt->readAll(), QByteArray("NEU"));
    EXPECT_EQ(boxes.count(), 0);
}

// A delete meets another workstation's work on the same row. A row read here goes only while it holds
// what was read (a value stored there since would go unseen); the refusal names the value, the record
// shows it, and a second delete goes through. A row gone already is no failure. A record known here only
// by its key (a list's row) has nothing to compare and is deleted. The other writes that name a row by
// its key say so when it is gone.
TEST_F(DBObjectDb, ADeleteRemovesOnlyWhatThisWorkstationSawAndEveryWriteByKeyChecksItsRow) {
    const struct {
        const char* name;
        bool readHere;
        const char* otherDesk; // %1: the key
        bool refused;
    } cases[] = {
        {"unchanged", true, nullptr, false},
        {"value changed there", true, "update tbVoll_ set nA_ = 7 where vcSurrogat_ = '%1'", true},
        {"blob changed there", true, "update tbVoll_ set blInhalt_ = 'DORT' where vcSurrogat_ = '%1'", true},
        {"administration only changed there", true,
         "update tbVoll_ set vcStatus_ = 'T', vcUpdateUser_ = 'X' where vcSurrogat_ = '%1'", false},
        {"deleted there", true, "delete from tbVoll_ where vcSurrogat_ = '%1'", false},
        {"known by key only, changed there", false, "update tbVoll_ set nA_ = 7 where vcSurrogat_ = '%1'",
         false},
        {"known by key only, deleted there", false, "delete from tbVoll_ where vcSurrogat_ = '%1'", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        boxes.clear();
        testDb().execute({QStringLiteral("delete from tbVoll_")});
        TVoll r;
        const QString key = r.InsertIntoDBSur(db.get(), TDataSetList{}, nullptr);
        ASSERT_FALSE(key.isEmpty());
        TVoll here;
        here.esPK->vWert = key;
        if (c.readHere) {
            ASSERT_TRUE(here.ReadFromDB(db.get(), nullptr));
        }
        if (c.otherDesk)
            testDb().execute({QString::fromLatin1(c.otherDesk).arg(key)});

        if (!c.refused) {
            EXPECT_TRUE(here.DeleteFromDB(db.get(), TDataSetList{}, nullptr))
                << boxes.last().text.toStdString();
            EXPECT_EQ(boxes.count(), 0);
            EXPECT_EQ(rowCount(), 0);
            continue;
        }
        EXPECT_FALSE(here.DeleteFromDB(db.get(), TDataSetList{}, nullptr));
        ASSERT_EQ(boxes.count(), 1);
        const QString box = boxes.last().text;
        EXPECT_TRUE(box.contains(QStringLiteral("an anderer Stelle geändert"))) << box.toStdString();
        EXPECT_TRUE(box.contains(QStringLiteral("Es wurde nichts gelöscht"))) << box.toStdString();
        EXPECT_FALSE(box.contains(key)) << box.toStdString();
        EXPECT_EQ(rowCount(), 1);
        TVoll stored;
        stored.esPK->vWert = key;
        ASSERT_TRUE(stored.ReadFromDB(db.get(), nullptr));
        EXPECT_EQ(here.A->vWert.toInt(), stored.A->vWert.toInt());
        // Seen now: the second delete goes through.
        EXPECT_TRUE(here.DeleteFromDB(db.get(), TDataSetList{}, nullptr)) << boxes.last().text.toStdString();
        EXPECT_EQ(boxes.count(), 1);
        EXPECT_EQ(rowCount(), 0);
    }

    // Writes by key of a row deleted there: a box, not success.
    boxes.clear();
    TVoll r;
    const QString key = r.InsertIntoDBSur(db.get(), TDataSetList{}, nullptr);
    ASSERT_FALSE(key.isEmpty());
    testDb().execute({QStringLiteral("delete from tbVoll_")});
    EXPECT_FALSE(r.ChangeCreateUserDate(db.get(), nullptr));
    ASSERT_EQ(boxes.count(), 1);
    EXPECT_TRUE(boxes.last().text.contains(QStringLiteral("inzwischen gelöscht")))
        << boxes.last().text.toStdString();
}

// The committed version a check compares is read over the attachment's kept read-committed
// transaction, which lives from one check to the next: a change another workstation commits after that
// transaction began (it began with the check of another row, or on a connection that was ended since) is
// still seen, and the delete or update of a row read before that change is refused, as with a reader
// started for the one check.
TEST_F(DBObjectDb, AChangeCommittedElsewhereAfterAnEarlierCheckIsSeenByTheNextOne) {
    // between the first check and the other workstation's change
    enum Meanwhile { Nothing, Reconnect, ConnectionCut };
    const struct {
        const char* name;
        bool update; // otherwise a delete
        Meanwhile meanwhile;
    } cases[] = {
        {"delete", false, Nothing},
        {"update", true, Nothing},
        {"delete after a reconnect", false, Reconnect},
        {"delete after the connection was cut", false, ConnectionCut},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        boxes.clear();
        testDb().execute({QStringLiteral("delete from tbVoll_")});
        TVoll first;
        TVoll second;
        const QString firstKey = first.InsertIntoDBSur(db.get(), TDataSetList{}, nullptr);
        const QString secondKey = second.InsertIntoDBSur(db.get(), TDataSetList{}, nullptr);
        ASSERT_FALSE(firstKey.isEmpty());
        ASSERT_FALSE(secondKey.isEmpty());
        TVoll firstHere;
        TVoll secondHere;
        firstHere.esPK->vWert = firstKey;
        secondHere.esPK->vWert = secondKey;
        ASSERT_TRUE(firstHere.ReadFromDB(db.get(), nullptr));
        ASSERT_TRUE(secondHere.ReadFromDB(db.get(), nullptr));
        // The first check reads a committed version and leaves its reader open.
        firstHere.A->vWert = 3;
        ASSERT_TRUE(firstHere.SaveToDB(db.get(), TDataSetList{}, nullptr)) << boxes.last().text.toStdString();
        if (c.meanwhile == Reconnect) {
            db->disconnect();
            db->connect();
        } else if (c.meanwhile == ConnectionCut) {
            const qint64 id = orv::test::connectionNumber(*db);
            ASSERT_GT(id, 0);
            testDb().execute(
                {QStringLiteral("delete from mon$attachments where mon$attachment_id = %1").arg(id)});
            try {
                db->disconnect();
            } catch (const fb::FbError&) {
                // Detaching a connection the server ended fails; it is closed on this side either way.
            }
            db->connect();
        }
        testDb().execute(
            {QStringLiteral("update tbVoll_ set nA_ = 7 where vcSurrogat_ = '%1'").arg(secondKey)});

        if (c.update) {
            secondHere.A->vWert = 5;
            EXPECT_FALSE(secondHere.SaveToDB(db.get(), TDataSetList{}, nullptr));
        } else {
            EXPECT_FALSE(secondHere.DeleteFromDB(db.get(), TDataSetList{}, nullptr));
        }
        ASSERT_EQ(boxes.count(), 1);
        EXPECT_TRUE(boxes.last().text.contains(QStringLiteral("an anderer Stelle geändert")))
            << boxes.last().text.toStdString();
        TVoll stored;
        stored.esPK->vWert = secondKey;
        ASSERT_TRUE(stored.ReadFromDB(db.get(), nullptr));
        EXPECT_EQ(stored.A->vWert.toInt(), 7);
        EXPECT_EQ(secondHere.A->vWert.toInt(), 7);
    }
}

// A refused update: the box names the record as staff know it and each value that conflicted by its
// caption, an empty value as "(leer)", never the key (that goes to the debug output); the record keeps
// every change that did not conflict and shows what is stored for those that did; the next save writes
// the kept changes.
TEST_F(DBObjectDb, ARefusalNamesRecordAndFieldsAsStaffKnowThemAndKeepsTheChangesThatDidNotConflict) {
    const struct {
        const char* name;
        const char* shownAs;
        const char* otherDesk; // the other workstation's statement
        std::function<void(TVoll&)> here;
        const char* lineInBox;
        const char* recordInBox;
        const char* storedText = nullptr; // what the row's text holds at first; null when nullptr
    } cases[] = {
        {"empty value", "Muster, Eva, geb. 02.05.1961", "update tbVoll_ set vcText_ = 'dort'",
         [](TVoll& r) { r.Text->vWert = QStringLiteral("hier"); },
         "Text: hier gelesen (leer), dort gespeichert dort", "(Muster, Eva, geb. 02.05.1961)"},
        {"empty text", "", "update tbVoll_ set vcText_ = 'dort'",
         [](TVoll& r) { r.Text->vWert = QStringLiteral("hier"); },
         "Text: hier gelesen (leer), dort gespeichert dort", "\u201EDatensatz\u201C wurde", ""},
        {"blob", "", "update tbVoll_ set blInhalt_ = 'DORT'",
         [](TVoll& r) {
             r.Inhalt->Clear();
             r.Inhalt->stAkt->write("HIER");
         },
         "Inhalt: dort geändert", "\u201EDatensatz\u201C wurde"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        boxes.clear();
        testDb().execute({QStringLiteral("delete from tbVoll_")});
        TVoll r;
        r.Text->vWert = c.storedText ? QVariant(QString::fromUtf8(c.storedText)) : QVariant();
        const QString key = r.InsertIntoDBSur(db.get(), TDataSetList{}, nullptr);
        ASSERT_FALSE(key.isEmpty());
        TVoll here;
        here.esPK->vWert = key;
        ASSERT_TRUE(here.ReadFromDB(db.get(), nullptr));
        here.shownAs = QString::fromUtf8(c.shownAs);
        testDb().execute({QString::fromLatin1(c.otherDesk)});

        here.A->vWert = 5; // changed only here
        c.here(here);
        DebugOutputCapture debug;
        EXPECT_FALSE(here.UpdateInDB(db.get(), TDataSetList{}, nullptr));
        ASSERT_EQ(boxes.count(), 1);
        const QString box = boxes.last().text;
        EXPECT_TRUE(box.contains(QString::fromUtf8(c.lineInBox))) << box.toStdString();
        EXPECT_TRUE(box.contains(QString::fromUtf8(c.recordInBox))) << box.toStdString();
        EXPECT_TRUE(box.contains(QStringLiteral("an anderer Stelle"))) << box.toStdString();
        EXPECT_FALSE(box.contains(key)) << box.toStdString();
        EXPECT_TRUE(debug.texts().join(QLatin1Char('\n')).contains(key));

        // The change that did not conflict is kept; the one that did shows the stored value.
        EXPECT_EQ(here.A->vWert.toInt(), 5);
        TVoll stored;
        stored.esPK->vWert = key;
        ASSERT_TRUE(stored.ReadFromDB(db.get(), nullptr));
        EXPECT_EQ(stored.A->vWert.toInt(), 0);
        EXPECT_EQ(here.Text->vWert.toString(), stored.Text->vWert.toString());
        here.Inhalt->stAkt->seek(0);
        stored.Inhalt->stAkt->seek(0);
        EXPECT_EQ(here.Inhalt->stAkt->readAll(), stored.Inhalt->stAkt->readAll());

        ASSERT_TRUE(here.UpdateInDB(db.get(), TDataSetList{}, nullptr)) << boxes.last().text.toStdString();
        ASSERT_TRUE(stored.ReadFromDB(db.get(), nullptr));
        EXPECT_EQ(stored.A->vWert.toInt(), 5);
        EXPECT_EQ(boxes.count(), 1);
    }
}

// A text the column cannot hold (too long, or with a control character a paste can carry) is refused
// before the database in staff's words, naming the value by its caption and the lengths; nothing is
// stored, by an insert or an update. Tabs and line ends are texts' own and are stored.
TEST_F(DBObjectDb, TextsTheColumnCannotHoldAreRefusedInStaffsWordsAndNothingIsStored) {
    const struct {
        const char* what;
        QString text;
        const char* said; // nullptr: stored
    } cases[] = {
        {"one character too long", QString(101, QLatin1Char('x')),
         "\u201EText\u201C ist 101 Zeichen lang; gespeichert werden können höchstens 100 Zeichen."},
        {"far too long", QString(300, QChar(0xE4)),
         "\u201EText\u201C ist 300 Zeichen lang; gespeichert werden können höchstens 100 Zeichen."},
        {"a NUL inside", QStringLiteral("Mül") + QChar(0) + QStringLiteral("ler"),
         "\u201EText\u201C enthält ein Steuerzeichen (Code 0)"},
        {"a bell", QStringLiteral("M") + QChar(7) + QStringLiteral("eier"),
         "\u201EText\u201C enthält ein Steuerzeichen (Code 7)"},
        {"exactly the column", QString(100, QLatin1Char('x')), nullptr},
        {"tab and line ends", QStringLiteral("a\tb\r\nc"), nullptr},
    };
    for (const bool update : {false, true}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (update ? " (update)" : " (insert)"));
            boxes.clear();
            testDb().execute({QStringLiteral("delete from tbVoll_")});
            TVoll r;
            r.Text->vWert = QStringLiteral("vorher");
            QString key;
            if (update) {
                key = r.InsertIntoDBSur(db.get(), TDataSetList{}, nullptr);
                ASSERT_FALSE(key.isEmpty());
                r.Text->vWert = c.text;
                EXPECT_EQ(r.UpdateInDB(db.get(), TDataSetList{}, nullptr), c.said == nullptr);
            } else {
                r.Text->vWert = c.text;
                key = r.InsertIntoDBSur(db.get(), TDataSetList{}, nullptr);
                EXPECT_EQ(key.isEmpty(), c.said != nullptr);
            }
            fb::Transaction tr(db.get());
            fb::Statement st(tr, QStringLiteral("select vcText_ from tbVoll_"));
            st.execute();
            const bool stored = st.next();
            if (c.said == nullptr) {
                EXPECT_EQ(boxes.count(), 0);
                ASSERT_TRUE(stored);
                EXPECT_EQ(st.field(0).asString(), c.text);
                continue;
            }
            ASSERT_EQ(boxes.count(), 1);
            const QString box = boxes.last().text;
            EXPECT_TRUE(box.contains(QString::fromUtf8(c.said))) << box.toStdString();
            for (const char* never : {"vcText_", "truncation", "string", "Dynamic SQL", "tbVoll_"})
                EXPECT_FALSE(box.contains(QLatin1String(never))) << box.toStdString();
            EXPECT_EQ(stored, update);
            if (stored)
                EXPECT_EQ(st.field(0).asString(), QStringLiteral("vorher"));
        }
    }
}

namespace {

// The id the row holds for the blob column, as the engine hands it out.
QByteArray blobIdOfVoll(fb::Attachment* db, const QString& key) {
    fb::Transaction tr(db, fb::Transaction::readOnlyCommittedParams());
    fb::Statement st(db, &tr);
    st.setSql(QStringLiteral("select blInhalt_ from tbVoll_ where vcSurrogat_ = :k"));
    st.param(QStringLiteral("k")).setString(key);
    st.execute();
    const QByteArray id = st.next() ? st.field(0).blobId() : QByteArray();
    st.close();
    tr.commit();
    return id;
}

// Another workstation locks the row and commits: the row gets a new version, its values stay.
void lockVollRowThere(fb::Attachment* desk, const QString& key) {
    fb::Transaction tr(desk);
    fb::Statement lock(desk, &tr);
    lock.setSql(QStringLiteral("select nA_ from tbVoll_ where vcSurrogat_ = :k with lock"));
    lock.param(QStringLiteral("k")).setString(key);
    lock.execute();
    ASSERT_TRUE(lock.next());
    lock.close();
    tr.commit();
}

void setVollBlob(TVoll& r, const QByteArray& v) {
    r.Inhalt->Clear();
    r.Inhalt->stAkt->write(v);
}

void setVollText(TVoll& r, const QByteArray& v) {
    r.Text->vWert = QString::fromUtf8(v);
}

// A DOUBLE PRECISION column.
void setVollF(TVoll& r, const QByteArray& v) {
    r.F->vWert = v.toDouble();
}

} // namespace

// The administrator puts an earlier state of the database back over its path (a backup restored with
// gbak or nbackup, or a copy of the file) while a desk keeps a record it read before (its connection
// ended for that and made again), and then gives the database a new life, as the tool run with the
// maintenance password does. Transaction numbers go back with it, so another desk's change there can
// carry the very row version the desk read: the save must still see that change and refuse, not
// overwrite it unseen. A copy and an nbackup restore keep the creation stamp. This desk connects again
// before the other desk's change, or only after it, when the restored database has handed out more
// numbers than this desk knew of; and once without the administrator's step, connecting again before.
TEST_F(DBObjectDb, AChangeAfterAnEarlierStateWasPutBackIsNotOverwrittenByARecordReadBefore) {
    auto sql = [](fb::Attachment& on, const QString& text, const QString& key = {}) {
        fb::Transaction tr(&on);
        tr.start();
        fb::Statement st(tr, text);
        if (!key.isEmpty())
            st.param(QStringLiteral("K")).setString(key);
        st.execute();
        const qint64 value = st.next() ? st.field(0).asInt64() : 0;
        st.close();
        tr.commit();
        return value;
    };
    // The life the database was created with, as the program gives it.
    ASSERT_EQ(test::renewLifeAsAdministrator(testDb().databaseName(), testDb().password()), QString());
    for (const test::PutBack kind :
         {test::PutBack::GbakRestore, test::PutBack::FileCopy, test::PutBack::NbackupRestore}) {
        // Without the administrator's step only a desk that connects again before the change there is
        // guarded (by the engine's numbers at its connect, still below the ones it read).
        for (const auto& [connectedAgainLast, renewed] :
             {std::pair{false, true}, std::pair{true, true}, std::pair{false, false}}) {
            SCOPED_TRACE(test::putBackName(kind));
            SCOPED_TRACE(connectedAgainLast ? "connected again after the change there"
                                            : "connected again before the change there");
            SCOPED_TRACE(renewed ? "a new life given" : "without the administrator's step");
            TVoll r;
            r.Text->vWert = QStringLiteral("vorher");
            const QString key = r.InsertIntoDBSur(db.get(), TDataSetList{}, nullptr);
            ASSERT_FALSE(key.isEmpty());
            db->disconnect();
            ASSERT_EQ(test::takeBackup(kind, testDb().databaseName(), testDb().folder(), testDb().password()),
                      QString());
            db->connect();
            // Numbers well past those of the copy and of what the restore uses itself, so that the other
            // desk can reach the one read here.
            for (int i = 0; i < 100; ++i)
                sql(*db, QStringLiteral("select current_transaction from rdb$database"));
            sql(*db, QStringLiteral("update tbVoll_ set vcText_ = 'gelesen' where vcSurrogat_ = :K"), key);
            TVoll hier;
            hier.esPK->vWert = key;
            ASSERT_TRUE(hier.ReadFromDB(db.get(), nullptr));
            const qint64 gelesen = sql(
                *db, QStringLiteral("select RDB$RECORD_VERSION from tbVoll_ where vcSurrogat_ = :K"), key);
            db->disconnect();

            ASSERT_EQ(
                test::putBackOverPath(kind, testDb().databaseName(), testDb().folder(), testDb().password()),
                QString());
            if (renewed)
                ASSERT_EQ(test::renewLifeAsAdministrator(testDb().databaseName(), testDb().password()),
                          QString());

            // The other desk changes the text in the transaction whose number the record was read at.
            if (!connectedAgainLast)
                db->connect();
            auto dort = testDb().attach();
            ASSERT_EQ(test::writeInTransactionNumbered(
                          *dort, gelesen,
                          QStringLiteral("update tbVoll_ set vcText_ = 'von dort' where vcSurrogat_ = :K"),
                          key),
                      QString());
            ASSERT_EQ(sql(*dort,
                          QStringLiteral("select RDB$RECORD_VERSION from tbVoll_ where vcSurrogat_ = :K"),
                          key),
                      gelesen);
            if (connectedAgainLast) {
                // The other desk works on; only then this desk's program connects again.
                for (int i = 0; i < 5; ++i)
                    sql(*dort, QStringLiteral("select current_transaction from rdb$database"));
                db->connect();
            }

            const int before = boxes.count();
            hier.Text->vWert = QStringLiteral("von hier");
            EXPECT_FALSE(hier.SaveToDB(db.get(), TDataSetList{}, nullptr));
            EXPECT_EQ(boxes.count(), before + 1);
            fb::Transaction tr(dort.get());
            tr.start();
            fb::Statement st(tr, QStringLiteral("select vcText_ from tbVoll_ where vcSurrogat_ = :K"));
            st.param(QStringLiteral("K")).setString(key);
            st.execute();
            ASSERT_TRUE(st.next());
            EXPECT_EQ(st.field(0).asString(), QStringLiteral("von dort"));
            st.close();
            tr.commit();
        }
    }
}

// Three workstations on one row. A reads it; B and C store a blob or a value in turn; A then saves its
// own. A's save must not overwrite what was stored since A read the row. For a blob, B and C go on until
// the engine hands out the id A read once more for their value (it does so within a few saves), which
// must not make A's save look like one over an unchanged row. Another workstation that only locked the
// row (which renews the row's version), stored back what A read, or stored exactly what A holds now does
// not make A's save a conflict.
TEST_F(DBObjectDb, ASaveOverAValueTwoOtherWorkstationsStoredSinceIsRefused) {
    const QByteArray large = QByteArray("\x01\x02\xFE", 3).repeated(200000); // held in a file here
    const struct {
        const char* name;
        void (*set)(TVoll&, const QByteArray&);
        QByteArray read, b, c, here;
        bool untilIdComesBack;
        bool onlyLockedThere;
        bool refused;
        void (*setHere)(TVoll&, const QByteArray&) = nullptr; // `set` unless given
    } cases[] = {
        {"blob stored there until its id comes back", setVollBlob, "Ramipril 5 mg", "Ramipril abgesetzt",
         "Ramipril abgesetzt (Husten)", "Ramipril 10 mg", true, false, true},
        {"large blob stored there until its id comes back", setVollBlob, large, large + "B", large + "C",
         large + "A", true, false, true},
        {"blob stored back to what was read there", setVollBlob, "Ramipril 5 mg", "Ramipril abgesetzt",
         "Ramipril 5 mg", "Ramipril 10 mg", false, false, false},
        {"blob stored there as held here", setVollBlob, "Ramipril 5 mg", "Ramipril abgesetzt",
         "Ramipril 10 mg", "Ramipril 10 mg", false, false, false},
        {"double changed there below single precision", setVollF, "1", "1.0000000001", "1.0000000002", "2",
         false, false, true},
        {"value stored twice there", setVollText, "Ramipril 5 mg", "Ramipril abgesetzt",
         "Ramipril abgesetzt (Husten)", "Ramipril 10 mg", false, false, true},
        {"row only locked there", setVollBlob, "Ramipril 5 mg", {}, {}, "Ramipril 10 mg", false, true, false},
        {"large blob, text changed here, row only locked there",
         setVollBlob,
         large,
         {},
         {},
         "Ramipril 10 mg",
         false,
         true,
         false,
         setVollText},
        // Held in a file that was written anew here, the bytes read are gone; their digest, taken when
        // they were read, tells that the row still holds them: only a lock there, no refusal.
        {"large blob changed here, row only locked there",
         setVollBlob,
         large,
         {},
         {},
         large + "A",
         false,
         true,
         false},
        // The same, and another workstation stored other bytes: refused.
        {"large blob changed here and there", setVollBlob, large, large + "B", large + "C", large + "A",
         false, false, true},
    };
    auto deskB = testDb().attach();
    auto deskC = testDb().attach();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        boxes.clear();
        // A row that was saved before, as a patient's is.
        TVoll first;
        c.set(first, "vorher");
        const QString key = first.InsertIntoDBSur(db.get(), TDataSetList{}, nullptr);
        ASSERT_FALSE(key.isEmpty());
        c.set(first, c.read);
        ASSERT_TRUE(first.UpdateInDB(deskB.get(), TDataSetList{}, nullptr))
            << boxes.last().text.toStdString();
        TVoll a;
        a.esPK->vWert = key;
        ASSERT_TRUE(a.ReadFromDB(db.get(), nullptr));
        const QByteArray idReadHere = blobIdOfVoll(db.get(), key);
        QByteArray storedThere = c.read;
        if (c.onlyLockedThere) {
            for (int i = 0; i < 2; ++i)
                ASSERT_NO_FATAL_FAILURE(lockVollRowThere(deskB.get(), key));
        } else {
            bool idCameBack = false;
            for (int turn = 0; turn < (c.untilIdComesBack ? 12 : 2) && !idCameBack; ++turn) {
                fb::Attachment* desk = turn % 2 == 0 ? deskB.get() : deskC.get();
                storedThere = turn == 0 ? c.b : turn == 1 ? c.c : c.c + " " + QByteArray::number(turn);
                TVoll other;
                other.esPK->vWert = key;
                ASSERT_TRUE(other.ReadFromDB(desk, nullptr));
                c.set(other, storedThere);
                ASSERT_TRUE(other.UpdateInDB(desk, TDataSetList{}, nullptr))
                    << boxes.last().text.toStdString();
                idCameBack = c.untilIdComesBack && turn >= 1 && blobIdOfVoll(desk, key) == idReadHere;
            }
            EXPECT_EQ(idCameBack, c.untilIdComesBack);
        }
        const auto setHere = c.setHere ? c.setHere : c.set;
        setHere(a, c.here);
        const bool saved = a.UpdateInDB(db.get(), TDataSetList{}, nullptr);
        TVoll stored;
        stored.esPK->vWert = key;
        ASSERT_TRUE(stored.ReadFromDB(deskC.get(), nullptr));
        stored.Inhalt->stAkt->seek(0);
        const QByteArray there = setHere == setVollText ? stored.Text->vWert.toString().toUtf8()
                                 : setHere == setVollF
                                     ? QByteArray::number(stored.F->vWert.toDouble(), 'g', 17)
                                     : stored.Inhalt->stAkt->readAll();
        if (c.refused) {
            EXPECT_FALSE(saved);
            EXPECT_EQ(boxes.count(), 1);
            EXPECT_TRUE(boxes.count() > 0 &&
                        boxes.last().text.contains(QStringLiteral("an anderer Stelle geändert")));
            EXPECT_EQ(there, setHere == setVollF ? QByteArray::number(storedThere.toDouble(), 'g', 17)
                                                 : storedThere);
        } else {
            EXPECT_TRUE(saved) << boxes.last().text.toStdString();
            EXPECT_EQ(boxes.count(), 0);
            EXPECT_EQ(there, setHere == setVollF ? QByteArray::number(c.here.toDouble(), 'g', 17) : c.here);
        }
    }
}

// Another workstation only locked the row (which renews its version) or stored a blob, and this one
// then saves its blob stored packed or as it is: the row is compared by the content a read takes from it
// (an archive unpacked, whatever this workstation stores its value as), so the value read here is the
// same however either side stores it, and another one is a change.
TEST_F(DBObjectDb, ABlobIsComparedByItsContentWhetherStoredPackedOrNot) {
    const QByteArray large = QByteArray("\x01\x02\xFE", 3).repeated(400000); // held in a file here
    const struct {
        const char* name;
        QByteArray read;
        bool storedPacked;
        QByteArray storedThere; // empty: the row only locked there
        bool heldPacked;
        bool refused;
    } cases[] = {
        {"read packed, only locked there, stored unpacked here", "Ramipril 5 mg", true, {}, false, false},
        {"large, read packed, only locked there, stored unpacked here", large, true, {}, false, false},
        {"read unpacked, only locked there, stored packed here", "Ramipril 5 mg", false, {}, true, false},
        {"read packed, stored packed there as held here, stored unpacked here", "Ramipril 5 mg", true,
         "Ramipril 10 mg", false, false},
        {"read packed, changed there, stored unpacked here", "Ramipril 5 mg", true, "Ramipril abgesetzt",
         false, true},
        {"large, read packed, changed there, stored unpacked here", large, true, large + "B", false, true},
        {"read unpacked, changed there packed, stored packed here", "Ramipril 5 mg", false,
         "Ramipril abgesetzt", true, true},
        // An archive that cannot be unpacked is read, and so compared, as it is stored.
        {"read as stored from an archive that cannot be unpacked, only locked there",
         QByteArray("PK\x03\x04\x14\x00kaputt", 12),
         false,
         {},
         false,
         false},
    };
    const QByteArray here = "Ramipril 10 mg";
    auto deskB = testDb().attach();
    auto deskC = testDb().attach();
    auto storedBytes = [&](const QString& key) {
        fb::Transaction tr(deskC.get());
        fb::Statement st(deskC.get(), &tr);
        st.setSql(QStringLiteral("select blInhalt_ from tbVoll_ where vcSurrogat_ = :k"));
        st.param(QStringLiteral("k")).setString(key);
        st.execute();
        return st.next() ? st.field(0).asByteArray() : QByteArray();
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        boxes.clear();
        TVoll first;
        setVollBlob(first, c.read);
        first.Inhalt->SetbKomprimiert(c.storedPacked);
        const QString key = first.InsertIntoDBSur(db.get(), TDataSetList{}, nullptr);
        ASSERT_FALSE(key.isEmpty());
        ASSERT_EQ(storedBytes(key).startsWith("PK"), c.storedPacked || c.read.startsWith("PK"));
        TVoll a;
        a.esPK->vWert = key;
        ASSERT_TRUE(a.ReadFromDB(db.get(), nullptr));
        if (c.storedThere.isEmpty()) {
            ASSERT_NO_FATAL_FAILURE(lockVollRowThere(deskB.get(), key));
        } else {
            TVoll other;
            other.esPK->vWert = key;
            ASSERT_TRUE(other.ReadFromDB(deskB.get(), nullptr));
            setVollBlob(other, c.storedThere);
            other.Inhalt->SetbKomprimiert(true);
            ASSERT_TRUE(other.UpdateInDB(deskB.get(), TDataSetList{}, nullptr))
                << boxes.last().text.toStdString();
            ASSERT_TRUE(storedBytes(key).startsWith("PK"));
        }
        setVollBlob(a, here);
        a.Inhalt->SetbKomprimiert(c.heldPacked);
        boxes.clear();
        const bool saved = a.UpdateInDB(db.get(), TDataSetList{}, nullptr);
        TVoll stored;
        stored.esPK->vWert = key;
        ASSERT_TRUE(stored.ReadFromDB(deskC.get(), nullptr));
        stored.Inhalt->stAkt->seek(0);
        const QByteArray now = stored.Inhalt->stAkt->readAll();
        if (c.refused) {
            EXPECT_FALSE(saved);
            EXPECT_EQ(boxes.count(), 1);
            EXPECT_TRUE(now == c.storedThere);
        } else {
            EXPECT_TRUE(saved) << boxes.last().text.toStdString();
            EXPECT_EQ(boxes.count(), 0);
            EXPECT_TRUE(now == here);
        }
    }
}

// A backup restored over the database (gbak: every row written anew) while this workstation keeps a blob
// it read packed: its save of the blob stored unpacked goes through, as the row still holds what was
// read here; another workstation's blob stored after the restore is refused.
TEST_F(DBObjectDb, ABlobReadPackedIsComparedByItsContentAfterABackupWasRestored) {
    for (const bool changedThere : {false, true}) {
        SCOPED_TRACE(changedThere ? "changed there" : "unchanged");
        boxes.clear();
        TVoll first;
        setVollBlob(first, "Ramipril 5 mg");
        first.Inhalt->SetbKomprimiert(true);
        const QString key = first.InsertIntoDBSur(db.get(), TDataSetList{}, nullptr);
        ASSERT_FALSE(key.isEmpty());
        TVoll a;
        a.esPK->vWert = key;
        ASSERT_TRUE(a.ReadFromDB(db.get(), nullptr));
        db->disconnect();
        ASSERT_EQ(test::takeBackup(test::PutBack::GbakRestore, testDb().databaseName(), testDb().folder(),
                                   testDb().password()),
                  QString());
        ASSERT_EQ(test::putBackOverPath(test::PutBack::GbakRestore, testDb().databaseName(),
                                        testDb().folder(), testDb().password()),
                  QString());
        db->connect();
        if (changedThere) {
            auto dort = testDb().attach();
            TVoll other;
            other.esPK->vWert = key;
            ASSERT_TRUE(other.ReadFromDB(dort.get(), nullptr));
            setVollBlob(other, "Ramipril abgesetzt");
            ASSERT_TRUE(other.UpdateInDB(dort.get(), TDataSetList{}, nullptr));
        }
        setVollBlob(a, "Ramipril 10 mg");
        a.Inhalt->SetbKomprimiert(false);
        EXPECT_EQ(a.UpdateInDB(db.get(), TDataSetList{}, nullptr), !changedThere);
        EXPECT_EQ(boxes.count(), changedThere ? 1 : 0);
        TVoll stored;
        stored.esPK->vWert = key;
        ASSERT_TRUE(stored.ReadFromDB(db.get(), nullptr));
        stored.Inhalt->stAkt->seek(0);
        EXPECT_EQ(stored.Inhalt->stAkt->readAll(),
                  changedThere ? QByteArray("Ramipril abgesetzt") : QByteArray("Ramipril 10 mg"));
    }
}

TEST_F(DBObjectDb, CreatePKMakesUniqueKeysWithThePrefixRule) {
    TVoll r;
    struct Case {
        QString prefix;
        QString starts;
    } cases[] = {{QStringLiteral("U"), QStringLiteral("U#")},
                 {QString(), QStringLiteral("##")},
                 {QStringLiteral("ABC"), QStringLiteral("AB")}};
    for (const Case& c : cases) {
        ASSERT_TRUE(r.CreatePK(db.get(), c.prefix, nullptr));
        const QString key = r.esPK->vWert.toString();
        EXPECT_EQ(key.size(), 26);
        EXPECT_TRUE(key.startsWith(c.starts)) << key.toStdString();
    }
}

TEST_F(DBObjectDb, DatasetsAreReadAgainAfterAWriteWhetherOrNotItSucceeded) {
    class CountingDataSet : public DataSet {
    public:
        QAbstractItemModel* model() const override { return nullptr; }
        QStringList fieldNames() const override { return {}; }
        bool active() const override { return active_; }
        void setActive(bool value) override {
            active_ = value;
            if (value)
                ++opened;
        }
        TDataSetState state() const override { return dsBrowse; }
        bool canModify() const override { return false; }
        int recNo() const override { return -1; }
        void setRecNo(int) override {}
        bool bof() const override { return true; }
        bool eof() const override { return true; }
        void first() override {}
        void prior() override {}
        void next() override {}
        void last() override {}
        void insert() override {}
        void remove() override {}
        void edit() override {}
        void post() override {}
        void cancel() override {}
        void refresh() override {}
        int opened = 0;

    private:
        bool active_ = true;
    } ds;
    TVoll r;
    r.Text->vWert = QStringLiteral("x");
    EXPECT_TRUE(r.SaveToDB(db.get(), &ds, nullptr));
    EXPECT_EQ(ds.opened, 1);
    r.esPK->vWert = QStringLiteral("WEG");
    EXPECT_FALSE(r.SaveToDB(db.get(), &ds, nullptr));
    EXPECT_EQ(ds.opened, 2);
}

namespace {

// Edit controls as plain objects: a kind and a text or number per control.
class FakeControls : public EditControlAccess {
public:
    struct Control {
        EditControlKind kind;
        QString text;
        double number = 0;
        bool check = false;
    };
    QObject* add(EditControlKind kind, const QString& text = {}) {
        objects.push_back(std::make_unique<QObject>());
        controls[objects.back().get()] = Control{kind, text};
        return objects.back().get();
    }
    EditControlKind kind(QObject* c) const override { return controls.at(c).kind; }
    QString text(QObject* c) const override { return controls.at(c).text; }
    void setText(QObject* c, const QString& t) override { controls[c].text = t; }
    double floatValue(QObject* c) const override { return controls.at(c).number; }
    void setFloatValue(QObject* c, double v) override { controls[c].number = v; }
    qint64 intValue(QObject* c) const override { return static_cast<qint64>(controls.at(c).number); }
    void setIntValue(QObject* c, qint64 v) override { controls[c].number = static_cast<double>(v); }
    SpinValueType spinValueType(QObject*) const override { return SpinValueType::Integer; }
    bool checked(QObject* c) const override { return controls.at(c).check; }
    void setChecked(QObject* c, bool v) override { controls[c].check = v; }
    int itemIndex(QObject* c) const override { return static_cast<int>(controls.at(c).number); }
    void setItemIndex(QObject* c, int i) override { controls[c].number = i; }
    void loadRichText(QObject* c, QIODevice& in) override {
        controls[c].text = QString::fromUtf8(in.readAll());
    }
    void saveRichText(QObject* c, QIODevice& out) override { out.write(controls[c].text.toUtf8()); }
    QString caption(QObject* c) const override {
        const auto it = captions.find(c);
        return it == captions.end() ? QString() : it->second;
    }

    std::map<QObject*, Control> controls;
    std::map<QObject*, QString> captions;
    std::vector<std::unique_ptr<QObject>> objects;
};

struct InstallControls {
    explicit InstallControls(EditControlAccess* a) { setEditControlAccess(a); }
    ~InstallControls() { setEditControlAccess(nullptr); }
};

} // namespace

// A value shown in a window is named in a refusal by the words the window showed for it, also once the
// window has closed; a value shown without words, or never shown, keeps its caption.
TEST_F(DBObjectDb, ARefusalNamesAFieldByTheLabelTheWindowShowedForIt) {
    FakeControls fake;
    InstallControls installed(&fake);
    TVoll r;
    r.Text->vWert = QStringLiteral("vorher");
    const QString key = r.InsertIntoDBSur(db.get(), TDataSetList{}, nullptr);
    ASSERT_FALSE(key.isEmpty());
    TVoll here;
    here.esPK->vWert = key;
    ASSERT_TRUE(here.ReadFromDB(db.get(), nullptr));
    here.Text->ctlEdit = fake.add(EditControlKind::Edit);
    fake.captions[here.Text->ctlEdit] = QStringLiteral("Beschreibung");
    here.A->ctlEdit = fake.add(EditControlKind::Edit);
    here.EditFelderFuellen();
    here.Text->ctlEdit = nullptr; // the window has closed
    here.A->ctlEdit = nullptr;

    testDb().execute({QStringLiteral("update tbVoll_ set vcText_ = 'dort', nA_ = 7, fF_ = 2.5")});
    here.Text->vWert = QStringLiteral("hier");
    here.A->vWert = 5;
    here.F->vWert = 1.5;
    boxes.clear();
    EXPECT_FALSE(here.UpdateInDB(db.get(), TDataSetList{}, nullptr));
    ASSERT_EQ(boxes.count(), 1);
    const QString box = boxes.last().text;
    EXPECT_TRUE(box.contains(QStringLiteral("\nBeschreibung: hier gelesen vorher, dort gespeichert dort\n")))
        << box.toStdString();
    EXPECT_TRUE(box.contains(QStringLiteral("\nA: hier gelesen 0, dort gespeichert 7\n")))
        << box.toStdString();
    EXPECT_TRUE(box.contains(QStringLiteral("\nF: hier gelesen 0, dort gespeichert 2,5\n")))
        << box.toStdString();
    EXPECT_FALSE(box.contains(QStringLiteral("Text:"))) << box.toStdString();
}

TEST(DBObjectEdit, TransfersAndTheMandatoryCheck) {
    test::ScopedConfigFolder config;
    RecordingMessageService boxes;
    FakeControls fake;
    InstallControls installed(&fake);
    TVoll r;
    r.A->ctlEdit = fake.add(EditControlKind::Edit);
    r.F->ctlEdit = fake.add(EditControlKind::MaskEdit);
    r.Text->ctlEdit = fake.add(EditControlKind::Edit);
    r.Wann->ctlEdit = fake.add(EditControlKind::Label);
    r.A->vWert = 12;
    r.F->vWert = 3.5;
    r.Text->vWert = QStringLiteral("Hallo");
    r.Wann->vWert = wallClock(QDate(2024, 5, 6), QTime(0, 0));
    r.EditFelderFuellen();
    EXPECT_EQ(fake.text(r.A->ctlEdit), QStringLiteral("12"));
    EXPECT_EQ(fake.text(r.F->ctlEdit), QStringLiteral("3,5"));
    EXPECT_EQ(fake.text(r.Wann->ctlEdit), QStringLiteral("06.05.2024"));

    fake.setText(r.F->ctlEdit, QStringLiteral("72.3"));
    fake.setText(r.A->ctlEdit, QStringLiteral("abc"));
    ASSERT_TRUE(r.EditFelderLesen());
    EXPECT_DOUBLE_EQ(r.F->vWert.toDouble(), 72.3); // double precision, either separator
    EXPECT_EQ(r.A->vWert.toInt(), 0);

    // A column that was NULL in the row, shown empty and left empty, stays NULL; typed into, it
    // takes the text.
    r.A->vWert = varNullValue();
    r.Wann->vWert = varNullValue();
    r.EditFelderFuellen();
    ASSERT_TRUE(r.EditFelderLesen());
    EXPECT_EQ(varType(r.A->vWert), varNull);
    EXPECT_EQ(varType(r.Wann->vWert), varNull);
    fake.setText(r.A->ctlEdit, QStringLiteral("7"));
    ASSERT_TRUE(r.EditFelderLesen());
    EXPECT_EQ(r.A->vWert.toInt(), 7);
    // A masked edit left blank shows only its separators: the value stays NULL as well.
    r.F->vWert = varNullValue();
    fake.setText(r.F->ctlEdit, QStringLiteral(":"));
    ASSERT_TRUE(r.EditFelderLesen());
    EXPECT_EQ(varType(r.F->vWert), varNull);

    fake.setText(r.Text->ctlEdit, QString());
    EXPECT_FALSE(r.EditFelderLesen());
    EXPECT_EQ(boxes.last().text, QStringLiteral("Das Feld [Text] darf nicht leer sein!"));
    EXPECT_FALSE(r.MussFelderChecken());

    // A mask edit takes part in the transfer's check but not in MussFelderChecken.
    boxes.clear();
    r.Text->ctlEdit = fake.add(EditControlKind::MaskEdit);
    EXPECT_TRUE(r.MussFelderChecken());
    EXPECT_FALSE(r.EditFelderLesen());
    fake.setText(r.Text->ctlEdit, QStringLiteral(" .  ."));
    EXPECT_FALSE(r.EditFelderLesen()); // a mandatory masked field holding only its separators
}

// A record whose date is typed into a masked edit, beside a filled mandatory text.
class DBObjectDateEdit : public ::testing::Test {
protected:
    DBObjectDateEdit() {
        r.Text->ctlEdit = fake.add(EditControlKind::Edit, QStringLiteral("x"));
        r.Wann->ctlEdit = fake.add(EditControlKind::MaskEdit);
    }
    test::ScopedConfigFolder config;
    RecordingMessageService boxes;
    FakeControls fake;
    InstallControls installed{&fake};
    TVoll r;
};

TEST_F(DBObjectDateEdit, ATwoDigitYearIsReadBackOnlyForADateShownWithOne) {
    const int jahr = QDate::currentDate().year();
    // The year lies within the hundred years that begin fifty years before today.
    const int jj = (jahr - 50) % 100;
    struct Fall {
        const char* format;
        QString text;
        QDate datum; // invalid: refused
    } faelle[] = {
        {"dd.MM.yy", QStringLiteral("01.02.%1").arg(jahr % 100, 2, 10, QLatin1Char('0')), QDate(jahr, 2, 1)},
        {"dd.MM.yy", QStringLiteral("01.02.%1").arg(jj, 2, 10, QLatin1Char('0')), QDate(jahr - 50, 2, 1)},
        {"dd.MM.yy", QStringLiteral("1.2.%1").arg((jj + 99) % 100, 2, 10, QLatin1Char('0')),
         QDate(jahr + 49, 2, 1)},
        {"dd.MM.yy", QStringLiteral("03.03.2025"), QDate(2025, 3, 3)},
        {"dd.MM.yy", QStringLiteral("31.02.25"), QDate()},
        {"dd.MM.yyyy", QStringLiteral("01.02.25"), QDate()},
        {"", QStringLiteral("01.02.25"), QDate()},
    };
    for (const Fall& f : faelle) {
        SCOPED_TRACE(f.text.toStdString() + " " + f.format);
        r.Wann->asFormat = QLatin1String(f.format);
        r.Wann->vWert = wallClock(QDate(2000, 1, 1), QTime(0, 0));
        fake.setText(r.Wann->ctlEdit, f.text);
        EXPECT_EQ(r.EditFelderLesen(), f.datum.isValid());
        if (f.datum.isValid())
            EXPECT_EQ(r.Wann->vWert.toDateTime().date(), f.datum);
        else
            EXPECT_EQ(r.Wann->vWert.toDateTime().date(), QDate(2000, 1, 1));
    }
}

// A time typed in the half hour the German clocks skip is taken as typed and shown again as typed.
TEST_F(DBObjectDateEdit, ATimeTheLocalZoneSkipsIsTakenAndShownAsTyped) {
    const test::ScopedTimeZone zone(test::kGermanTimeZone);
    for (const char* format : {"", "dd.MM.yyyy hh:mm"}) {
        SCOPED_TRACE(format);
        r.Wann->asFormat = QLatin1String(format);
        fake.setText(r.Wann->ctlEdit, QStringLiteral("31.03.2024 02:30"));
        ASSERT_TRUE(r.EditFelderLesen());
        EXPECT_EQ(r.Wann->vWert, QVariant(wallClock(QDate(2024, 3, 31), QTime(2, 30))));
        fake.setText(r.Wann->ctlEdit, QString());
        r.EditFelderFuellen();
        EXPECT_EQ(fake.text(r.Wann->ctlEdit),
                  *format ? QStringLiteral("31.03.2024 02:30") : QStringLiteral("31.03.2024 02:30:00"));
    }
    EXPECT_EQ(boxes.count(), 0);
}

TEST(DBObjectEdit, EditCycleResults) {
    test::ScopedConfigFolder config;
    RecordingMessageService boxes;
    class Answering : public TVoll {
    public:
        int answer = 0;
        int Edit() override { return answer; }
    } r;
    r.answer = IDYES;
    r.A->vWert = 5;
    EXPECT_TRUE(r.EditAndSaveToDB(nullptr, static_cast<DataSet*>(nullptr), nullptr, false));
    EXPECT_EQ(r.A->vWert.toInt(), 5);
    r.answer = IDCANCEL;
    EXPECT_FALSE(r.EditAndSaveToDB(nullptr, static_cast<DataSet*>(nullptr), nullptr, false));
}

TEST(DBObjectStream, RoundTripAndLayout) {
    test::ScopedConfigFolder config;
    RecordingMessageService boxes;
    TVoll parent;
    TMuster child;
    parent.lstChildren << &child;
    parent.A->vWert = 9;
    parent.Text->vWert = QStringLiteral("Ä");
    parent.Inhalt->stAkt->write("xyz");
    child.EsName(QStringLiteral("A"))->vWert = 1;
    child.EsName(QStringLiteral("B"))->vWert = 2;

    QBuffer buffer;
    buffer.open(QIODevice::ReadWrite);
    ASSERT_TRUE(parent.WriteToStream(&buffer, true, true, true, false, true));

    // Header: class name as a text frame, then four boolean value frames.
    const QByteArray bytes = buffer.data();
    EXPECT_EQ(bytes.left(9), QByteArray("\x05\x00\x00\x00TVoll", 9));

    TVoll parent2;
    TMuster child2;
    parent2.lstChildren << &child2;
    buffer.seek(0);
    ASSERT_TRUE(parent2.LoadFromStream(&buffer, true, true));
    EXPECT_EQ(parent2.A->vWert.toInt(), 9);
    EXPECT_EQ(parent2.Text->vWert.toString(), QStringLiteral("Ä"));
    parent2.Inhalt->stAkt->seek(0);
    EXPECT_EQ(parent2.Inhalt->stAkt->readAll(), QByteArray("xyz"));
    EXPECT_EQ(child2.EsName(QStringLiteral("B"))->vWert.toInt(), 2);

    // With all flags false only class names and flags are written, sub-records included.
    QBuffer empty;
    empty.open(QIODevice::ReadWrite);
    ASSERT_TRUE(parent.WriteToStream(&empty, true, false, false, false, false));
    TMuster other;
    empty.seek(0);
    EXPECT_FALSE(other.LoadFromStream(&empty, true, true));
    // The box names the class this record expected and the class the stream holds.
    EXPECT_EQ(boxes.last().text,
              QStringLiteral("Stream-Lesefehler: Klassenname erwartet: TMuster, gefunden: TVoll"));
}

TEST(DBObjectCopy, ValuesBlobsAndForeignKeys) {
    test::ScopedConfigFolder config;
    RecordingMessageService boxes;
    TVoll src;
    TVoll dst;
    src.A->vWert = 3;
    src.Inhalt->stAkt->write("ab");
    dst.Inhalt->stAkt->write("longer content");
    src.FKName(QStringLiteral("PatSur"))->vWert = QStringLiteral("P9");
    ASSERT_TRUE(dst.CopyFrom(&src, true, false));
    EXPECT_EQ(dst.A->vWert.toInt(), 3);
    dst.Inhalt->stAkt->seek(0);
    EXPECT_EQ(dst.Inhalt->stAkt->readAll(), QByteArray("ab"));
    EXPECT_EQ(dst.FKName(QStringLiteral("PatSur"))->vWert.toString(), QStringLiteral("P9"));
    EXPECT_EQ(dst.esPK->vWert.toString(), QStringLiteral("NEWSUR")); // the key is never copied

    TMuster other;
    other.FKName(QStringLiteral("PatSur"))->vWert = QStringLiteral("Q");
    other.EsName(QStringLiteral("A"))->vWert = 77;
    ASSERT_TRUE(dst.CopyFrom(&other, true, false)); // another class: only the foreign keys
    EXPECT_EQ(dst.A->vWert.toInt(), 3);
    EXPECT_EQ(dst.FKName(QStringLiteral("PatSur"))->vWert.toString(), QStringLiteral("Q"));
}

TEST(DBObjectPrint, ListingGoesToThePrinterLineByLine) {
    test::ScopedConfigFolder config;
    struct Printed : LinePrinter {
        QStringList* lines;
        int newPages = 0;
        explicit Printed(QStringList* l) : lines(l) {}
        void setFont(const QString&, int) override {}
        void setScalingMetric100() override {}
        void setMargins(int, int, int, int) override {}
        void beginDoc() override {}
        void textOut(int, int, const QString& t) override { *lines << t; }
        int fontHeight() const override { return 500; }
        int pageHeight() const override { return 25000; }
        void newPage() override {}
        void endDoc() override {}
    };
    QStringList lines;
    setLinePrinterFactory([&lines] { return std::make_unique<Printed>(&lines); });
    TMuster r;
    r.PrintEigenschaften(1 | 8);
    setLinePrinterFactory({});
    ASSERT_GE(lines.size(), 8);
    EXPECT_EQ(lines[0], QString(60, QLatin1Char('+')));
    EXPECT_EQ(lines[1], QStringLiteral("Klasse: TMuster"));
    EXPECT_EQ(lines[2], QStringLiteral("Tabellenname: tbMuster_"));
    EXPECT_TRUE(lines.contains(QStringLiteral("Nummer: 0 Name: Surrogat")));
    EXPECT_TRUE(lines.contains(QStringLiteral("Feldname: nB_ Parametername: nB_")));
}

TEST(BlobDaten, StatementsCoverItsColumnsAndEditOpensNothing) {
    test::ScopedConfigFolder config;
    TBlobDaten b(QStringLiteral("U1"), QStringLiteral("P1"), QStringLiteral("PAT"));
    EXPECT_EQ(b.slInsert, QStringList({"insert into tbBlobs_",
                                       "(",
                                       "vcSurrogat_, ",
                                       "vcUEreignisSur_, ",
                                       "vcPatEreignisSur_, ",
                                       "vcPatSur_, ",
                                       "vcEreignis_, ",
                                       "vcSoftwareName_, ",
                                       "vcSoftwareVersion_, ",
                                       "blInhalt_)",
                                       "values (",
                                       ":vcSurrogat_, ",
                                       ":vcUEreignisSur_, ",
                                       ":vcPatEreignisSur_, ",
                                       ":vcPatSur_, ",
                                       ":vcEreignis_, ",
                                       ":vcSoftwareName_, ",
                                       ":vcSoftwareVersion_, ",
                                       ":blInhalt_ )",
                                       ";"}));
    EXPECT_EQ(b.FKPatEreignis->vWert.toString(), QStringLiteral("P1"));
    EXPECT_EQ(b.Edit(), 0);
    EXPECT_FALSE(b.EditAndSaveToDB(nullptr, static_cast<DataSet*>(nullptr), nullptr, false));
}

} // namespace dbobjecttest
