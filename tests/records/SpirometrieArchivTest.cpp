// The spirometry and the archived examination against fresh embedded databases with the current schema.
#include "fb/Statement.h"
#include "fb/Transaction.h"
#include "platform/DateTime.h"
#include "platform/TempFile.h"
#include "records/edcArchivUntersuchung.h"
#include "records/edcSpirometrie.h"
#include "tests/records/ExamTestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <sys/stat.h>

namespace orv::test::spirometriearchivtest {
namespace {

using Percents = std::vector<int>;

// Replaces a blob property's content through its stream. Clear runs before the write, because
// writing a short text over a longer one from position 0 would leave the old tail; the last seek
// rewinds so that the next reader starts at byte 0.
void setContent(TEigenschaft* e, const QByteArray& bytes) {
    e->Clear();
    e->stAkt->seek(0);
    e->stAkt->write(bytes);
    e->stAkt->seek(0);
}

// A file that cannot be opened gives the same empty array as an empty one; both differ from
// document_, so the comparisons below fail in either case.
QByteArray fileBytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Fixture for both kinds of examination. The makers and loaders below hook progress_ into each
// object, and its reports accumulate, so a test clears it before the call whose percentages it
// compares. Message boxes are collected in boxes_ and counted at the end.
class KindsDb : public ExamDatabaseTest {
protected:
    void SetUp() override {
        ExamDatabaseTest::SetUp();
        // The temporary folder is moved below temp_, so copies() counts only files made during the
        // current test, and the directory disappears with the fixture.
        setTempFolder(temp_.path() + QStringLiteral("/tmp"));
    }
    void TearDown() override {
        // The folder setting is taken back before the fixture, and with it the directory behind
        // temp_, is destroyed.
        setTempFolder(QString());
        ExamDatabaseTest::TearDown();
    }

    // Builds an unsaved spirometry for PAT1. The constructor already derives event code, display
    // name and effective program from the argument, so these can be checked before anything is
    // stored.
    std::unique_ptr<TSpirometrie> makeSpiro(_TPowerCubeProgramm programm) {
        auto u = std::make_unique<TSpirometrie>(QStringLiteral("PAT1"), dm_.get(), programm);
        u->edbUntersuchung = &progress_;
        return u;
    }
    // The storage component's direct load: a spirometry of program 3 with the stored key.
    std::unique_ptr<TSpirometrie> loadSpiro(const QString& key) {
        // Program 3 is only a starting value: ReadFromDB replaces program, code and name by what
        // the stored row says. The patient stays empty because the row is found by the key alone.
        auto u = std::make_unique<TSpirometrie>(QString(), dm_.get(), 3);
        u->edbUntersuchung = &progress_;
        u->esPK->vWert = key;
        return u;
    }
    // Software on every sub-record, a period, findings and the document, as the storage component
    // hands them over.
    std::unique_ptr<TArchivUntersuchung> makeArchiv(const QString& code = QString()) {
        // An empty code makes the examination a UARCHIV; any other code is taken as the kind.
        auto u = std::make_unique<TArchivUntersuchung>(QStringLiteral("PAT1"), dm_.get(), code);
        u->edbUntersuchung = &progress_;
        // Teile() covers the two parameter records and the document record, so all three get a
        // software name that fits its column; one test later overwrites it on the document alone
        // to make just that record fail.
        for (TDBObject* t : u->Teile()) {
            t->EsName(QStringLiteral("SWName"))->vWert = QStringLiteral("TESTCLIENT");
            t->EsName(QStringLiteral("SWVersion"))->vWert = QStringLiteral("3.1");
        }
        u->archivParAufn->EsName(QStringLiteral("OrgUSur"))->vWert = QStringLiteral("QUELLE1");
        // Only the beginning of the period is set. The end stays open so that the update test can
        // add it and find it in the table.
        u->archivParAufn->EsName(QStringLiteral("UBeginn"))->vWert =
            wallClock(QDate(2024, 3, 1), QTime(8, 0));
        u->archivParAusw->EsName(QStringLiteral("BefundetDurch"))->vWert = QStringLiteral("Dr. Weiß");
        setContent(u->archivParAusw->EsName(QStringLiteral("Befund")), "Sinusrhythmus");
        setContent(u->blobPDF->Inhalt, document_);
        return u;
    }
    // Loads with the default kind on purpose: a stored UAREKG has to come back from the row, not
    // from the constructor.
    std::unique_ptr<TArchivUntersuchung> loadArchiv(const QString& key) {
        auto u = std::make_unique<TArchivUntersuchung>(QString(), dm_.get(), QString());
        u->edbUntersuchung = &progress_;
        u->esPK->vWert = key;
        return u;
    }
    // Reads the kind code from the row, which can differ from Ereignis in memory: a stored UMVV is
    // held as USPIROMVV after a read.
    QString kindOf(const QString& key) const {
        return one(
            QStringLiteral("select VCEREIGNIS_ from TBPATEREIGNIS_ where VCSURROGAT_ = '%1'").arg(key));
    }
    // Sub-records are found by the examination's key in VCPATEREIGNISSUR_, not by a key of their
    // own, so the caller needs only the key the insert returned.
    QString ofRow(const QString& table, const QString& column, const QString& key) const {
        return one(
            QStringLiteral("select %1 from %2 where VCPATEREIGNISSUR_ = '%3'").arg(column, table, key));
    }
    // Adds up PAT1's rows in the examination table, both parameter tables, the blob table and the
    // index. A leftover in a sub-table is therefore noticed even when the main row is gone.
    qint64 rowsOfPatient() const {
        qint64 n = 0;
        for (const char* table :
             {"TBPATEREIGNIS_", "TBARCHIVPARAUFN_", "TBARCHIVPARAUSW_", "TBBLOBS_", "TBUEREIGNIS_"})
            n += count(
                QStringLiteral("select count(*) from %1 where VCPATSUR_ = 'PAT1'").arg(QLatin1String(table)));
        return n;
    }
    // The document copies in the temporary folder.
    QStringList copies() const { return QDir(tempFolder()).entryList({QStringLiteral("AUP*")}, QDir::Files); }

    QTemporaryDir temp_;
    // The pattern alone is 300 * 1024 = 307200 bytes, more than the 65535 bytes one blob segment
    // can hold, so storing and reading the document takes several segments.
    const QByteArray document_ = QByteArray("%PDF-1.4\n") + patternBytes(300 * 1024, 7) + "%%EOF\n";
};

// ---- spirometry ----

// Every program stores a code the database has a kind text for, so the examination list shows it; a
// load as program 3 reads the program back.
TEST_F(KindsDb, SpirometryProgramTableAndTheExaminationList) {
    // programm is what the caller asks for, stored is what the object makes of it and what a later
    // read must give back.
    struct Case {
        int programm;
        const char* code;
        const char* name;
        int stored;
    };
    // Programs 5 and -1 fall back to plain spirometry: code, name and program become those of 3,
    // so the number first asked for cannot be recovered from the database.
    const Case cases[] = {
        {3, "USPIROMETRIE", "Spirometrie", 3},         {4, "USPIROMVV", "MVV-Untersuchung", 4},
        {5, "USPIROMETRIE", "Spirometrie", 3},         {8, "USPIROBGA", "BGA-Untersuchung", 8},
        {9, "USPIROSMOKER", "SMOKER-Untersuchung", 9}, {-1, "USPIROMETRIE", "Spirometrie", 3},
    };
    QStringList keys;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.programm);
        auto u = makeSpiro(static_cast<_TPowerCubeProgramm>(c.programm));
        EXPECT_EQ(u->Ereignis->vWert.toString(), QLatin1String(c.code));
        EXPECT_EQ(u->asUntersuchungsName, QString::fromUtf8(c.name));
        EXPECT_EQ(u->pcpPowerCubeProgramm, c.stored);
        progress_.clear();
        const QString key = u->InsertIntoDBSur(db_.get(), TDataSetList{}, nullptr);
        ASSERT_FALSE(key.isEmpty()) << boxes_.last().text.toStdString();
        // The steps 7 and 95 belong to a run with the object's own transaction; with a caller's
        // transaction the list is 0, 33, 67, 100. The values do not rise steadily, as 7 follows
        // 33, so the whole sequence is compared.
        EXPECT_EQ(progress_.percents(), (Percents{0, 33, 7, 67, 95, 100}));
        // Filtering by the display name must lose no report, which shows that each one carries the
        // name of this kind.
        EXPECT_EQ(progress_.percents(QString::fromUtf8(c.name)).size(), progress_.reports.size());
        EXPECT_FALSE(u->bNeu);
        EXPECT_EQ(kindOf(key), QLatin1String(c.code));
        keys << key;

        // The loader starts as program 3, so for programs 4, 8 and 9 the checks below pass only if
        // the read really switches the object over.
        auto back = loadSpiro(key);
        progress_.clear();
        ASSERT_TRUE(back->ReadFromDB(db_.get(), nullptr));
        EXPECT_EQ(progress_.percents(), (Percents{33, 95, 100}));
        EXPECT_EQ(back->pcpPowerCubeProgramm, c.stored);
        EXPECT_EQ(back->Ereignis->vWert.toString(), QLatin1String(c.code));
        EXPECT_EQ(back->asUntersuchungsName, QString::fromUtf8(c.name));
        EXPECT_FALSE(back->bNeu);
    }

    // A separate attachment sees only committed rows, so the list also proves that each insert
    // committed its own transaction.
    auto db = attach();
    fb::Transaction tr(db.get());
    fb::Statement st(tr, QStringLiteral("select VCSURROGAT_, VCEREIGNIS_ from SPGETUTRLIST_('PAT1', 'D')"));
    st.execute();
    QStringList listed;
    while (st.next())
        listed << st.field(0).asString();
    // Both lists are sorted because only the set of keys matters here, not the order in which the
    // procedure returns them.
    listed.sort();
    keys.sort();
    EXPECT_EQ(listed, keys);
    EXPECT_EQ(boxes_.count(), 0);
}

TEST_F(KindsDb, SpirometryRowsWithOlderCodesReadTheirProgram) {
    // stored is the code in the row, inMemory the one Ereignis must hold after the read.
    struct Case {
        const char* stored;
        int programm;
        const char* inMemory;
    };
    // The older codes are translated on reading, for example UMVV to program 4 and USPIROMVV. The
    // last two rows hold current codes, which must map to themselves.
    const Case cases[] = {
        {"UMVV", 4, "USPIROMVV"},
        {"UBGA", 8, "USPIROBGA"},
        {"USMOKER", 9, "USPIROSMOKER"},
        {"USPIRO", 3, "USPIROMETRIE"},
        {"USPIROSPIRO", 3, "USPIROMETRIE"},
        {"USPIROMVV", 4, "USPIROMVV"},
        {"USPIROSMOKER", 9, "USPIROSMOKER"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        const QString key = QStringLiteral("SP%1").arg(++n);
        // The row is written with plain SQL because an insert through TSpirometrie would store the
        // current code and never an older one.
        exec({QStringLiteral("insert into TBPATEREIGNIS_ (VCSURROGAT_, VCPATSUR_, VCEREIGNIS_) values ('%1', "
                             "'PAT1', '%2')")
                  .arg(key, QLatin1String(c.stored))});
        auto u = loadSpiro(key);
        ASSERT_TRUE(u->ReadFromDB(db_.get(), nullptr));
        EXPECT_EQ(u->pcpPowerCubeProgramm, c.programm);
        EXPECT_EQ(u->Ereignis->vWert.toString(), QLatin1String(c.inMemory));
        // The update writes nothing: the stored code stays as it was.
        setContent(u->Divers, "NEU");
        progress_.clear();
        // The update reports success although it writes nothing: no progress appears, the older
        // code is not replaced by the one in memory, and the changed Divers content does not reach
        // the blob column.
        EXPECT_TRUE(u->UpdateInDB(db_.get(), TDataSetList{}, nullptr));
        EXPECT_TRUE(progress_.reports.empty());
        EXPECT_EQ(kindOf(key), QLatin1String(c.stored));
        EXPECT_EQ(
            one(QStringLiteral("select BLDIVERS_ from TBPATEREIGNIS_ where VCSURROGAT_ = '%1'").arg(key)),
            QString());
    }
    EXPECT_EQ(boxes_.count(), 0);
}

TEST_F(KindsDb, SpirometryWithTheCallersTransactionWithoutDatabaseAndDelete) {
    auto u = makeSpiro(8);
    fb::Transaction tr(db_.get());
    tr.start();
    // Given a started transaction, the insert works inside it and leaves the commit to the caller,
    // so the row is looked up only after tr.commit().
    const QString key = u->InsertIntoDBSur(db_.get(), TDataSetList{}, &tr);
    ASSERT_FALSE(key.isEmpty());
    EXPECT_EQ(progress_.percents(), (Percents{0, 33, 67, 100}));
    EXPECT_EQ(progress_.percents(QStringLiteral("BGA-Untersuchung")).size(), 4u);
    tr.commit();
    EXPECT_EQ(kindOf(key), QStringLiteral("USPIROBGA"));

    progress_.clear();
    auto none = makeSpiro(4);
    EXPECT_TRUE(none->InsertIntoDBSur(nullptr, TDataSetList{}, nullptr).isEmpty());
    EXPECT_FALSE(none->ReadFromDB(nullptr, nullptr));
    // Without a database each call reports a single 100 and returns its failure value, an empty
    // key or false. Two calls give two entries.
    EXPECT_EQ(progress_.percents(), (Percents{100, 100}));

    progress_.clear();
    // The typed null selects the DataSet overload; the delete works from the object's key and
    // needs no data set here.
    EXPECT_TRUE(u->DeleteFromDB(db_.get(), static_cast<DataSet*>(nullptr), nullptr));
    EXPECT_EQ(progress_.percents(), (Percents{30, 30, 100, 100}));
    EXPECT_EQ(count(QStringLiteral("select count(*) from TBPATEREIGNIS_ where VCPATSUR_ = 'PAT1'")), 0);
    EXPECT_EQ(boxes_.count(), 0);
}

// A row the database refuses leaves nothing behind and the object as it was, in both modes.
TEST_F(KindsDb, SpirometryRefusedRowLeavesNoTrace) {
    for (const bool callers : {false, true}) {
        SCOPED_TRACE(callers ? "caller's transaction" : "own transaction");
        boxes_.clear();
        auto u = makeSpiro(9);
        // A key of 100 characters does not fit the patient column, so the database refuses the row
        // itself, before any later step.
        u->FKPatient->vWert = QString(100, QLatin1Char('P'));
        // The transaction object exists in both modes but is started and handed over only in the
        // caller's mode.
        fb::Transaction tr(db_.get());
        if (callers)
            tr.start();
        EXPECT_TRUE(u->InsertIntoDBSur(db_.get(), TDataSetList{}, callers ? &tr : nullptr).isEmpty());
        // After a failed insert, ending the transaction stays the caller's task; with its own
        // transaction the object has already undone its work.
        if (callers)
            tr.rollback();
        EXPECT_EQ(boxes_.count(), 1);
        EXPECT_TRUE(u->bNeu);
        // NEWSUR is the key of a record not yet stored. Together with bNeu it shows that the
        // object still counts as new after the failure.
        EXPECT_EQ(u->esPK->vWert.toString(), QStringLiteral("NEWSUR"));
        EXPECT_EQ(count(QStringLiteral("select count(*) from TBPATEREIGNIS_")), 0);
    }
}

// ---- archived examination ----

TEST_F(KindsDb, ArchiveKindCodeAndFixedSubRecordCodes) {
    // The empty code has to become UARCHIV, while UAREKG is kept as given.
    for (const char* code : {"", "UAREKG"}) {
        SCOPED_TRACE(code);
        auto u = makeArchiv(QLatin1String(code));
        const QString kind = *code ? QLatin1String(code) : QStringLiteral("UARCHIV");
        EXPECT_EQ(u->Ereignis->vWert.toString(), kind);
        ASSERT_EQ(u->Teile().size(), 3u);
        // These counts fix the number of properties in the two parameter records; adding or
        // removing one changes the expected number here.
        EXPECT_EQ(u->archivParAufn->elEigenschaften->Count(), 7);
        EXPECT_EQ(u->archivParAusw->elEigenschaften->Count(), 14);
        // A new examination starts with Befundet as 0 and not as null.
        EXPECT_EQ(u->archivParAusw->EsName(QStringLiteral("Befundet"))->vWert, QVariant(qint32(0)));
        EXPECT_TRUE(u->blobPDF->Inhalt->bForceFileStream());
        const QString key = u->InsertIntoDBSur(db_.get(), TDataSetList{}, nullptr);
        ASSERT_FALSE(key.isEmpty());
        EXPECT_EQ(kindOf(key), kind);
        auto db = attach();
        fb::Transaction tr(db.get());
        fb::Statement st(tr, QStringLiteral("select VCEREIGNIS_ from TBUEREIGNIS_ where VCPATEREIGNISSUR_ = "
                                            "'%1' order by VCEREIGNIS_")
                                 .arg(key));
        st.execute();
        QStringList codes;
        while (st.next())
            codes << st.field(0).asString();
        // The sub-record codes are the same for UARCHIV and UAREKG; only the main row carries the
        // kind. The order follows from the query's sorting: AUFN before AUSW, and PAR before PDF.
        EXPECT_EQ(codes, (QStringList{QStringLiteral("UARCHIVPARAUFN"), QStringLiteral("UARCHIVPARAUSW"),
                                      QStringLiteral("UARCHIVPDF")}));
    }
    EXPECT_EQ(boxes_.count(), 0);
}

TEST_F(KindsDb, ArchiveInsertReportsTheSameInBothModesAndNeverShowsItsBox) {
    for (const bool callers : {false, true}) {
        SCOPED_TRACE(callers ? "caller's transaction" : "own transaction");
        progress_.clear();
        auto u = makeArchiv();
        fb::Transaction tr(db_.get());
        if (callers)
            tr.start();
        const QString key = u->InsertIntoDBSur(db_.get(), TDataSetList{}, callers ? &tr : nullptr);
        ASSERT_FALSE(key.isEmpty());
        if (callers)
            tr.commit();
        // Unlike the spirometry, the archive reports the same eight steps whether or not it runs
        // its own transaction. The 15 appears twice, so a comparison of distinct values would miss
        // a lost report.
        EXPECT_EQ(progress_.percents(), (Percents{0, 5, 15, 15, 30, 50, 90, 100}));
        EXPECT_EQ(progress_.percents(QStringLiteral("Archiv-Untersuchung")).size(), progress_.reports.size());
        // The length is measured in the database, so a document cut off while being written would
        // be noticed.
        EXPECT_EQ(count(QStringLiteral("select octet_length(BLINHALT_) from TBBLOBS_ where "
                                       "VCPATEREIGNISSUR_ = '%1'")
                            .arg(key)),
                  document_.size());
    }
    progress_.clear();
    auto u = makeArchiv();
    EXPECT_TRUE(u->InsertIntoDBSur(nullptr, TDataSetList{}, nullptr).isEmpty());
    EXPECT_FALSE(u->ReadFromDB(nullptr, nullptr));
    EXPECT_FALSE(u->UpdateInDB(nullptr, TDataSetList{}, nullptr));
    // Each of the three calls without a database reports 0 and then 100, which gives six entries.
    EXPECT_EQ(progress_.percents(), (Percents{0, 100, 0, 100, 0, 100}));

    // A row the database refuses fails the insert without any box.
    auto refused = makeArchiv(QString(100, QLatin1Char('U')));
    // The kind code of 100 characters is too long for its column. A spirometry shows one box for a
    // refused row, whereas this insert only returns an empty key.
    EXPECT_TRUE(refused->InsertIntoDBSur(db_.get(), TDataSetList{}, nullptr).isEmpty());
    EXPECT_EQ(boxes_.count(), 0);
}

// A document that cannot be stored fails the insert after the row and two sub-records were written:
// nothing may remain, in both modes. Only the document's own record shows its box.
TEST_F(KindsDb, ArchiveDocumentThatCannotBeStoredLeavesNoTrace) {
    // The count is taken before the first attempt, so each mode is compared with the state the
    // test started from.
    const qint64 before = rowsOfPatient();
    for (const bool callers : {false, true}) {
        SCOPED_TRACE(callers ? "caller's transaction" : "own transaction");
        boxes_.clear();
        auto u = makeArchiv();
        // Only the document's software name is too long, so the main row and both parameter
        // records are accepted first and there is something to undo.
        u->blobPDF->EsName(QStringLiteral("SWName"))->vWert = QString(200, QLatin1Char('S'));
        fb::Transaction tr(db_.get());
        if (callers)
            tr.start();
        EXPECT_TRUE(u->InsertIntoDBSur(db_.get(), TDataSetList{}, callers ? &tr : nullptr).isEmpty());
        if (callers)
            tr.rollback();
        EXPECT_EQ(boxes_.count(), 1);
        EXPECT_EQ(rowsOfPatient(), before);
        // The failure must also reset the keys in memory. A sub-record that kept a generated key
        // would point to a row that was rolled back.
        EXPECT_TRUE(u->bNeu);
        EXPECT_EQ(u->esPK->vWert.toString(), QStringLiteral("NEWSUR"));
        for (TDBObject* t : u->Teile())
            EXPECT_EQ(t->esPK->vWert.toString(), QStringLiteral("NEWSUR"));
    }
}

TEST_F(KindsDb, ArchiveReadsMakeOnePrivateCopyOfTheDocument) {
    // The kind differs from the loader's default, so the read below has to take it from the row.
    auto u = makeArchiv(QStringLiteral("UAREKG"));
    const QString key = u->InsertIntoDBSur(db_.get(), TDataSetList{}, nullptr);
    ASSERT_FALSE(key.isEmpty());
    EXPECT_TRUE(u->asPDFFileName.isEmpty()); // an insert makes no copy

    // Declared outside the block because the path is needed after the examination that owns the
    // file is gone.
    QString first;
    {
        auto whole = loadArchiv(key);
        progress_.clear();
        ASSERT_TRUE(whole->ReadFromDB(db_.get(), nullptr));
        EXPECT_EQ(progress_.percents(), (Percents{0, 5, 10, 15, 30, 70, 95, 100}));
        EXPECT_EQ(whole->Ereignis->vWert.toString(), QStringLiteral("UAREKG"));
        EXPECT_EQ(whole->archivParAufn->EsName(QStringLiteral("OrgUSur"))->vWert.toString(),
                  QStringLiteral("QUELLE1"));
        EXPECT_EQ(whole->archivParAusw->EsName(QStringLiteral("BefundetDurch"))->vWert.toString(),
                  QStringLiteral("Dr. Weiß"));
        EXPECT_TRUE(whole->blobPDF->Inhalt->bReadOnly());
        first = whole->asPDFFileName;
        ASSERT_FALSE(first.isEmpty());
        // The name has four parts: AUP, 14 digits, 8 lower-case hex digits and .PDF. The prefix is
        // the one copies() filters by, so a change to it would also make those counts wrong.
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^AUP\\d{14}[0-9a-f]{8}\\.PDF$"))
                        .match(QFileInfo(first).fileName())
                        .hasMatch())
            << first.toStdString();
        EXPECT_EQ(QFileInfo(first).absolutePath(), tempFolder());
        EXPECT_TRUE(fileBytes(first) == document_);
        // The mode is masked with 0777 to drop the file type bits; 0600 leaves reading and writing
        // to the owner alone, since the copy holds a patient's document.
        struct stat st {};
        ASSERT_EQ(::stat(QFile::encodeName(first).constData(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);

        // A second read replaces the copy: one is left.
        ASSERT_TRUE(whole->ReadFromDB(db_.get(), nullptr));
        // The new copy gets a new name instead of overwriting the old file, so the first path has
        // to be gone as well.
        EXPECT_NE(whole->asPDFFileName, first);
        EXPECT_FALSE(QFile::exists(first));
        EXPECT_TRUE(fileBytes(whole->asPDFFileName) == document_);
        EXPECT_EQ(copies().size(), 1);
    }
    EXPECT_EQ(copies().size(), 0); // the last copy went with the examination

    auto params = loadArchiv(key);
    // With this flag the read stops after the parameter records. The document's key is not even
    // looked up and stays NEWSUR, and the steps 30 and 70 of the full read give way to a 60.
    params->bNurParameterLaden = true;
    progress_.clear();
    ASSERT_TRUE(params->ReadFromDB(db_.get(), nullptr));
    EXPECT_EQ(progress_.percents(), (Percents{0, 5, 10, 15, 60, 95, 100}));
    EXPECT_EQ(params->archivParAufn->EsName(QStringLiteral("OrgUSur"))->vWert.toString(),
              QStringLiteral("QUELLE1"));
    EXPECT_EQ(params->blobPDF->esPK->vWert.toString(), QStringLiteral("NEWSUR"));
    // AfterRead2 returns false as there is no document to copy, and it leaves the file name empty.
    EXPECT_FALSE(params->AfterRead2());
    EXPECT_TRUE(params->asPDFFileName.isEmpty());
    EXPECT_EQ(copies().size(), 0);
    EXPECT_EQ(boxes_.count(), 0);
}

// A document the index no longer names (the key procedure's empty output) is not read: the read
// succeeds, the earlier copy is gone and no new one is made.
TEST_F(KindsDb, ArchiveWithoutItsDocumentRowMakesNoCopy) {
    auto u = makeArchiv();
    const QString key = u->InsertIntoDBSur(db_.get(), TDataSetList{}, nullptr);
    ASSERT_FALSE(key.isEmpty());
    auto back = loadArchiv(key);
    ASSERT_TRUE(back->ReadFromDB(db_.get(), nullptr));
    const QString first = back->asPDFFileName;
    ASSERT_TRUE(QFile::exists(first));

    // Only index rows are removed; the findings and the document keep their rows in their own
    // tables. The read must therefore go through the index and not search those tables by the
    // examination's key.
    exec({QStringLiteral("delete from TBUEREIGNIS_ where VCPATEREIGNISSUR_ = '%1' and VCEREIGNIS_ in "
                         "('UARCHIVPDF', 'UARCHIVPARAUSW')")
              .arg(key)});
    ASSERT_TRUE(back->ReadFromDB(db_.get(), nullptr));
    // A key of * means the index was asked and named no row, in contrast to NEWSUR, where the key
    // was not looked up.
    EXPECT_EQ(back->blobPDF->esPK->vWert.toString(), QStringLiteral("*"));
    EXPECT_EQ(back->archivParAusw->esPK->vWert.toString(), QStringLiteral("*"));
    EXPECT_TRUE(back->asPDFFileName.isEmpty());
    EXPECT_FALSE(QFile::exists(first));
    EXPECT_EQ(copies().size(), 0);
    EXPECT_FALSE(back->AfterRead2());
    EXPECT_EQ(boxes_.count(), 0);
}

TEST_F(KindsDb, ArchiveUpdateWritesPeriodAndFindingsOnly) {
    auto u = makeArchiv();
    const QString key = u->InsertIntoDBSur(db_.get(), TDataSetList{}, nullptr);
    ASSERT_FALSE(key.isEmpty());
    // Every part is changed in memory: kind, Divers and document must stay as stored, while the
    // end of the period and the finding must arrive in their tables.
    u->Ereignis->vWert = QStringLiteral("UAREKG");
    setContent(u->Divers, "NEU");
    u->archivParAufn->EsName(QStringLiteral("UEnde"))->vWert = wallClock(QDate(2024, 3, 2), QTime(9, 30));
    u->archivParAusw->EsName(QStringLiteral("Pathologisch"))->vWert = true;
    setContent(u->blobPDF->Inhalt, "ANDERES DOKUMENT");
    progress_.clear();
    ASSERT_TRUE(u->UpdateInDB(db_.get(), TDataSetList{}, nullptr));
    EXPECT_EQ(progress_.percents(), (Percents{0, 5, 50, 90, 100}));
    EXPECT_EQ(kindOf(key), QStringLiteral("UARCHIV"));
    EXPECT_EQ(one(QStringLiteral("select BLDIVERS_ from TBPATEREIGNIS_ where VCSURROGAT_ = '%1'").arg(key)),
              QString());
    EXPECT_EQ(ofRow(QStringLiteral("TBARCHIVPARAUFN_"), QStringLiteral("DTUENDE_"), key),
              QStringLiteral("02.03.2024 09:30:00"));
    EXPECT_EQ(ofRow(QStringLiteral("TBARCHIVPARAUSW_"), QStringLiteral("BPATHOLOGISCH_"), key),
              QStringLiteral("1"));
    // The replacement text is far shorter than the document, so an unchanged length shows that the
    // blob was not rewritten.
    EXPECT_EQ(
        count(QStringLiteral("select octet_length(BLINHALT_) from TBBLOBS_ where VCPATEREIGNISSUR_ = '%1'")
                  .arg(key)),
        document_.size());

    progress_.clear();
    EXPECT_TRUE(u->DeleteFromDB(db_.get(), static_cast<DataSet*>(nullptr), nullptr));
    EXPECT_EQ(progress_.percents(), (Percents{30, 30, 100, 100}));
    // One delete of the examination clears all five tables, including the sub-records and their
    // index rows.
    EXPECT_EQ(rowsOfPatient(), 0);
    EXPECT_EQ(boxes_.count(), 0);
}

} // namespace
} // namespace orv::test::spirometriearchivtest
