// The destination database: its connection, finding or creating the copy of a patient there, and the
// check for an examination already copied. Source and destination are two embedded databases in one
// process.
#include "db/DataModuleOwner.h"
#include "db/SchemaUpdateLink.h"
#include "fb/Statement.h"
#include "fb/Transaction.h"
#include "platform/DateTime.h"
#include "platform/DebugOutput.h"
#include "records/edcDestPatient.h"
#include "records/edcPatADat.h"
#include "records/edcPatient.h"
#include "tests/db/SchemaTestSupport.h"
#include "tests/records/ExamTestSupport.h"

#include <QFile>

namespace orv::test::destpatienttest {
namespace {

// A database component stand-in that uses a destination database (bMiniMerge) or not.
class MiniMergeOwner : public DataModuleOwner {
public:
    void DBProgress(const QString&, const QString&, const QString&, int) override {}
    TExtDB* extDB() override { return nullptr; }
    bool GetbUseAltDB() const override { return false; }
    QString GetasAltDBRAWPath() const override { return {}; }
    QString GetasRawFilePath() const override { return {}; }
    bool GetbTolbrin() const override { return false; }
    bool GetbVARLO() const override { return false; }
    // Read from the member on each call, so a test can switch the destination off after the owner
    // was handed to the database component.
    bool GetbMiniMerge() const override { return miniMerge; }
    QString GetasSoftwareName() const override { return QStringLiteral("TESTCLIENT"); }
    bool GetSingleContainer() override { return false; }
    std::unique_ptr<SchemaUpdate> CreateSchemaUpdate(const QString&, bool) override { return nullptr; }
    void PatRecordInserted(const QString&) override {}
    void PatRecordUpdated(const QString&) override {}
    void PatRecordDeleted(const QString&) override {}
    void PatTrKDatRecordInserted(const QString&) override {}
    void PatTrKDatRecordUpdated(const QString&) override {}
    void PatTrKDatRecordDeleted(const QString&) override {}
    // Starts as true because the fixture's setup must be able to connect. The connection test
    // turns it off and on again.
    bool miniMerge = true;
};

// The training key data stand-in (one row of tbPatTrKDat_); bFehler makes its update fail,
// bLesenFehler every read of any stand-in.
class TrKDat : public TDBObject {
public:
    // Builds the record's description by hand: the foreign key to the patient and one ordinary
    // property, each with an empty value. BuildQuerySQL comes last, once both are registered, so
    // that neither column is missing when the SQL text is built.
    TrKDat() : TDBObject(nullptr) {
        asTabellenname = QStringLiteral("tbPatTrKDat_");
        auto fk = std::make_unique<TEigenschaft>(QStringLiteral("FKPatient"), QStringLiteral("vcPatSur_"),
                                                 QStringLiteral("vcPatSur_"), false, false, -1, 0, nullptr,
                                                 nullptr, false);
        fk->vWert = QString();
        AddForeignKey(std::move(fk));
        auto kennung = std::make_unique<TEigenschaft>(QStringLiteral("Kennung"), QStringLiteral("vcKennung_"),
                                                      QStringLiteral("vcKennung_"), false, false, -1, 0,
                                                      nullptr, nullptr, false);
        kennung->vWert = QString();
        AddEigenschaft(std::move(kennung));
        BuildQuerySQL();
    }
    // Throws from the write hook, so the failure arises in the companion's own write, in the
    // middle of a larger operation on the patient.
    bool BeforeWrite(fb::Attachment*, fb::Transaction*) override {
        if (bFehler)
            throw Error(QStringLiteral("Trainingskenndaten nicht speicherbar"));
        return true;
    }
    bool BeforeRead(fb::Attachment*, fb::Transaction*) override {
        if (bLesenFehler)
            throw Error(QStringLiteral("Trainingskenndaten nicht lesbar"));
        return true;
    }
    // Set per object: a test reaches it through the source patient's ptkdAkt and makes just that
    // companion fail.
    bool bFehler = false;
    // Static because the companion of the destination copy is created inside GetCreateDestPatient,
    // where a test has no object to set a flag on. It outlives a test, so TearDown has to clear
    // it.
    static inline bool bLesenFehler = false;
};

// Adds a second database file, opened through dm_ as the destination, to the source database of
// the base fixture. Tests act through dm_ and check the outcome over separate connections.
class DestPatientDb : public ExamDatabaseTest {
protected:
    void SetUp() override {
        ExamDatabaseTest::SetUp();
        // Must be registered before a TPatient is built, since the creator supplies its ptkdAkt.
        // The cast to TrKDat in the refresh test relies on this.
        SetPatTrKDatCreator([](TPatient*) { return std::make_unique<TrKDat>(); });
        destName_ = dir_.filePath(QStringLiteral("dest.cdb"));
        ASSERT_TRUE(QFile::copy(templatePath_, destName_));
        // QFile::copy carries over the permissions of the template. Without this a read-only
        // template would give a destination that cannot be written.
        QFile::setPermissions(destName_, QFile::ReadOwner | QFile::WriteOwner);
        dm_ = std::make_unique<TdmPat>(&owner_);
        ASSERT_TRUE(dm_->ConnectDestDB(destName_, QStringLiteral("EKG"), QStringLiteral("pw"), false))
            << boxes_.last().text.toStdString();
    }
    // Undoes the process-wide settings first, then destroys dm_ before the base class cleans up.
    // dm_ holds a pointer to owner_, a member of this class that is destroyed before the inherited
    // members, so dm_ must not live until then.
    void TearDown() override {
        TrKDat::bLesenFehler = false;
        SetPatTrKDatCreator({});
        dm_.reset();
        ExamDatabaseTest::TearDown();
    }

    // Returns the first column of the first row as text. It attaches anew for each query, so it
    // sees what was committed to the file and not what dm_ holds in memory or in an open
    // transaction. No row and a null column both give an empty string.
    QString destOne(const QString& sql) const {
        auto db = attachAs(destName_, QStringLiteral("EKG"), QStringLiteral("pw"));
        fb::Transaction tr(db.get());
        fb::Statement st(tr, sql);
        st.execute();
        return st.next() && !st.field(0).isNull() ? st.field(0).asString() : QString();
    }
    // An empty result converts to 0, so a query without a row counts as zero.
    qint64 destCount(const QString& sql) const { return destOne(sql).toLongLong(); }
    // The commit is what makes the change visible to the other connections, dm_ among them.
    void destExec(const QString& sql) const {
        auto db = attachAs(destName_, QStringLiteral("EKG"), QStringLiteral("pw"));
        fb::Transaction tr(db.get());
        fb::Statement st(tr, sql);
        st.execute();
        tr.commit();
    }

    // A stored source patient with external ID F1 and both companions.
    std::unique_ptr<TPatient> sourcePatient() {
        // The patient is built on dm_ but inserted through db_, the source database, so the
        // destination does not know it yet. The insert returns the new key, and an empty one means
        // it failed.
        auto p = std::make_unique<TPatient>(awReha, dm_.get(), false);
        p->EsName(QStringLiteral("ExtID"))->vWert = QStringLiteral("F1");
        p->EsName(QStringLiteral("Name"))->vWert = QStringLiteral("Quelle");
        p->EsName(QStringLiteral("Vorname"))->vWert = QStringLiteral("Eva");
        p->EsName(QStringLiteral("Geschlecht"))->vWert = QStringLiteral("W");
        EXPECT_FALSE(p->InsertIntoDBSur(db_.get(), {}, nullptr).isEmpty());
        return p;
    }

    // A snapshot of what a transfer could disturb in the source objects: primary keys, the
    // new-record flags and the companions' foreign keys. With both companions present it holds
    // three keys, three flags and two foreign keys.
    struct Keys {
        QStringList keys;
        QList<bool> neu;
        QStringList fks;
        // Lets a test compare two snapshots in one expectation, so a change in any of the entries
        // fails it.
        bool operator==(const Keys&) const = default;
    };
    // Walks the patient, ptkdAkt and padAkt in this fixed order, so equal positions in two
    // snapshots belong to the same record. Both companions must exist, as they are dereferenced
    // without a check.
    static Keys keysOf(TPatient& p) {
        Keys k;
        for (TDBObject* r :
             {static_cast<TDBObject*>(&p), p.ptkdAkt.get(), static_cast<TDBObject*>(p.padAkt.get())}) {
            k.keys << keyText(r->esPK.get());
            k.neu << r->bNeu;
            // The patient is the record the foreign key points to, so only the companions are
            // asked for it.
            if (r != &p)
                k.fks << r->FKName(QStringLiteral("FKPatient"))->vWert.toString();
        }
        return k;
    }

    MiniMergeOwner owner_;
    QString destName_;
};

TEST_F(DestPatientDb, ConnectOnlyWithADestinationInUse) {
    EXPECT_TRUE(dm_->ibdbDestZelkova.connected());
    // The setup left the destination open. It is closed first, so that the closed state checked
    // below shows that the refused call opened nothing.
    dm_->DisconnectDestDB();
    owner_.miniMerge = false;
    EXPECT_FALSE(dm_->ConnectDestDB(destName_, QStringLiteral("EKG"), QStringLiteral("pw"), false));
    EXPECT_FALSE(dm_->ibdbDestZelkova.connected());
    // A component without an owner has nobody to say that a destination is in use, and so refuses
    // as well.
    TdmPat ohneOwner;
    EXPECT_FALSE(ohneOwner.ConnectDestDB(destName_, QStringLiteral("EKG"), QStringLiteral("pw"), false));
    // A destination that cannot be opened is a failure shown in the box (the password not in it); the
    // destination stays closed.
    owner_.miniMerge = true;
    EXPECT_FALSE(dm_->ConnectDestDB(dir_.filePath(QStringLiteral("fehlt.cdb")), QStringLiteral("EKG"),
                                    QStringLiteral("geheim123"), false));
    EXPECT_FALSE(dm_->ibdbDestZelkova.connected());
    // Exactly one message in total also shows that the two refusals above were silent: not using a
    // destination is no error.
    ASSERT_EQ(boxes_.count(), 1);
    EXPECT_FALSE(boxes_.last().text.contains(QStringLiteral("geheim123")));
}

// Without a case number the destination cannot match the patient: nothing is written, and staff are
// told so (a transfer that ends silently is taken for done).
TEST_F(DestPatientDb, WithoutPatientOrExternalIdNothingIsWritten) {
    const qint64 vorher = destCount(QStringLiteral("select count(*) from TBPATIENT_"));
    // A null patient gives null without a message, unlike the patient without a case number below.
    EXPECT_EQ(GetCreateDestPatient(*dm_, nullptr), nullptr);
    EXPECT_EQ(boxes_.count(), 0);
    TPatient p(awReha, dm_.get(), false);
    EXPECT_EQ(GetCreateDestPatient(*dm_, &p), nullptr);
    EXPECT_EQ(destCount(QStringLiteral("select count(*) from TBPATIENT_")), vorher);
    ASSERT_EQ(boxes_.count(), 1);
    EXPECT_TRUE(boxes_.last().text.contains(QStringLiteral("keine Fallnummer"))) << boxes_.last().text.toStdString();
}

TEST_F(DestPatientDb, AMissingPatientIsInsertedWithItsCompanionsAndTheSourceKeepsItsKeys) {
    auto src = sourcePatient();
    // Taken before the call, because the transfer works on the source objects themselves and has
    // to give them back their keys.
    const Keys vorher = keysOf(*src);
    DebugOutputCapture trace;
    std::unique_ptr<TPatient> dest = GetCreateDestPatient(*dm_, src.get());
    ASSERT_NE(dest, nullptr) << boxes_.last().text.toStdString();
    EXPECT_EQ(keysOf(*src), vorher);
    const QString destKey = keyText(dest->esPK.get());
    // The copy gets a key of its own, different from the keys of all three source records.
    EXPECT_FALSE(vorher.keys.contains(destKey));
    EXPECT_FALSE(dest->bNeu);
    EXPECT_EQ(dest->EsName(QStringLiteral("Name"))->vWert.toString(), QStringLiteral("Quelle"));
    EXPECT_EQ(destOne(QStringLiteral("select VCSURROGAT_ from TBPATIENT_ where VCEXTID_ = 'F1'")), destKey);
    // The companion row is looked up by the copy's key, which proves both that it was stored and
    // that it points to the copy and not to the source patient.
    EXPECT_EQ(
        destOne(QStringLiteral("select VCSURROGAT_ from TBPATTRKDAT_ where VCPATSUR_ = '%1'").arg(destKey)),
        keyText(dest->ptkdAkt->esPK.get()));
    EXPECT_EQ(
        destOne(QStringLiteral("select VCSURROGAT_ from TBPATTRADAT_ where VCPATSUR_ = '%1'").arg(destKey)),
        keyText(dest->padAkt->esPK.get()));
    for (const QString& k : vorher.keys)
        EXPECT_EQ(
            destCount(QStringLiteral("select count(*) from TBPATIENT_ where VCSURROGAT_ = '%1'").arg(k)), 0);
    // The trace text is written when no copy was found, so it confirms that the insert path was
    // taken.
    EXPECT_TRUE(trace.texts().contains(QStringLiteral("GetCreateDestPatient: DestPK leer")));
    EXPECT_EQ(boxes_.count(), 0);

    // Asked again, the copy is found, not inserted a second time.
    std::unique_ptr<TPatient> again = GetCreateDestPatient(*dm_, src.get());
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(keyText(again->esPK.get()), destKey);
    EXPECT_EQ(destCount(QStringLiteral("select count(*) from TBPATIENT_ where VCEXTID_ = 'F1'")), 1);
    EXPECT_EQ(keysOf(*src), vorher);
}

// The copy is refreshed only when the source patient or one of its companions changed later than the
// copy's counterpart.
TEST_F(DestPatientDb, ThePresentCopyIsRefreshedOnlyWhenASourceDateIsLater) {
    auto src = sourcePatient();
    const Keys vorher = keysOf(*src);
    // This first call creates the copy that the rounds below compare against.
    ASSERT_NE(GetCreateDestPatient(*dm_, src.get()), nullptr);
    const int gleich = 0, frueher = -1, spaeter = 1; // the source's date against the copy's
    // One later date among the three is enough, even if the other two are earlier, as the last two
    // rows show. Equal dates do not count as later.
    const struct {
        int patient, kdat, adat;
        bool refresh;
    } cases[] = {
        {gleich, gleich, gleich, false},   {frueher, frueher, frueher, false},
        {spaeter, gleich, gleich, true},   {gleich, spaeter, gleich, true},
        {gleich, gleich, spaeter, true},   {frueher, frueher, spaeter, true},
        {spaeter, frueher, frueher, true},
    };
    int n = 0;
    for (const auto& c : cases) {
        ++n;
        // May itself refresh the copy, because the source still carries the dates of the previous
        // round. The old telephone number is therefore read only after this call.
        std::unique_ptr<TPatient> copy = GetCreateDestPatient(*dm_, src.get());
        ASSERT_NE(copy, nullptr);
        const QString vorTelefon = copy->EsName(QStringLiteral("Telefon"))->vWert.toString();
        // Differs in each round, so the stored number tells which round wrote it last. Round 3
        // refreshes and is expected to leave T3, while rounds 1 and 2 must keep the number found
        // before.
        const QString telefon = QStringLiteral("T%1").arg(n);
        src->EsName(QStringLiteral("Telefon"))->vWert = telefon;
        // Derives the source date from the copy's own date, so the result does not depend on the
        // clock: rel 1 gives one hour later, -1 one hour earlier and 0 exactly the same time.
        auto setze = [](TDBObject* s, TDBObject* d, int rel) {
            const QDateTime dt = d->VFName(QStringLiteral("UpdateDatum"))->vWert.toDateTime();
            s->VFName(QStringLiteral("UpdateDatum"))->vWert = dt.addSecs(rel * 3600);
        };
        setze(src.get(), copy.get(), c.patient);
        setze(src->ptkdAkt.get(), copy->ptkdAkt.get(), c.kdat);
        setze(src->padAkt.get(), copy->padAkt.get(), c.adat);
        std::unique_ptr<TPatient> dest = GetCreateDestPatient(*dm_, src.get());
        ASSERT_NE(dest, nullptr) << n;
        const QString jetzt =
            destOne(QStringLiteral("select VCTELEFON_ from TBPATIENT_ where VCEXTID_ = 'F1'"));
        EXPECT_EQ(jetzt, c.refresh ? telefon : vorTelefon) << n;
        // The returned object must agree with the stored row, whether or not a refresh took place.
        EXPECT_EQ(dest->EsName(QStringLiteral("Telefon"))->vWert.toString(), jetzt) << n;
        EXPECT_EQ(keysOf(*src), vorher) << n;
    }
    EXPECT_EQ(boxes_.count(), 0);
}

// Patient and companions are refreshed as a unit: if the companion's write throws, the patient's
// new telephone number must not stay behind either. The caller still gets the existing copy, with
// its old values.
TEST_F(DestPatientDb, ARefreshWhoseCompanionFailsLeavesTheCopyAsItWas) {
    auto src = sourcePatient();
    const Keys vorher = keysOf(*src);
    ASSERT_NE(GetCreateDestPatient(*dm_, src.get()), nullptr);
    src->EsName(QStringLiteral("Telefon"))->vWert = QStringLiteral("neu");
    // A day ahead is certainly later than the copy made just now, so the refresh is attempted and
    // reaches the failing companion.
    src->VFName(QStringLiteral("UpdateDatum"))->vWert = nowWallClock().addDays(1);
    static_cast<TrKDat*>(src->ptkdAkt.get())->bFehler = true;
    std::unique_ptr<TPatient> dest = GetCreateDestPatient(*dm_, src.get());
    ASSERT_NE(dest, nullptr);
    EXPECT_EQ(dest->EsName(QStringLiteral("Telefon"))->vWert.toString(), QString());
    EXPECT_EQ(destOne(QStringLiteral("select VCTELEFON_ from TBPATIENT_ where VCEXTID_ = 'F1'")), QString());
    EXPECT_EQ(keysOf(*src), vorher);
    EXPECT_EQ(boxes_.count(), 1); // the companion's own
}

// The keys and flags are set by hand to look like a stored patient, which gives the comparison
// distinct values to detect a mix-up or a loss.
TEST_F(DestPatientDb, ARefusedInsertGivesNullAndLeavesTheSourceAsItWas) {
    TPatient src(awReha, dm_.get(), false);
    src.EsName(QStringLiteral("ExtID"))->vWert = QStringLiteral("F2");
    src.EsName(QStringLiteral("Name"))->vWert = QString(60, QLatin1Char('N')); // longer than its column
    src.esPK->vWert = QStringLiteral("SRC1");
    src.bNeu = false;
    src.ptkdAkt->esPK->vWert = QStringLiteral("SRC2");
    src.ptkdAkt->FKName(QStringLiteral("FKPatient"))->vWert = QStringLiteral("SRC1");
    src.ptkdAkt->bNeu = false;
    src.padAkt->esPK->vWert = QStringLiteral("SRC3");
    src.padAkt->FKName(QStringLiteral("FKPatient"))->vWert = QStringLiteral("SRC1");
    src.padAkt->bNeu = false;
    const Keys vorher = keysOf(src);
    const qint64 zeilen = destCount(QStringLiteral("select count(*) from TBPATIENT_"));
    EXPECT_EQ(GetCreateDestPatient(*dm_, &src), nullptr);
    EXPECT_EQ(keysOf(src), vorher);
    EXPECT_EQ(destCount(QStringLiteral("select count(*) from TBPATIENT_")), zeilen);
    // No companion row may remain without its patient after the refused insert.
    EXPECT_EQ(destCount(QStringLiteral("select count(*) from TBPATTRADAT_")), 0);
    EXPECT_EQ(boxes_.count(), 1); // the insert's own
}

TEST_F(DestPatientDb, AFailureAfterTheKeysChangedGivesNullAndTheSourceKeys) {
    auto src = sourcePatient();
    const Keys vorher = keysOf(*src);
    // Set only now, after the source patient has been stored, so that the failure falls into the
    // transfer.
    TrKDat::bLesenFehler = true; // the destination copy cannot be read back
    EXPECT_EQ(GetCreateDestPatient(*dm_, src.get()), nullptr);
    EXPECT_EQ(keysOf(*src), vorher);
    ASSERT_GE(boxes_.count(), 1);
    EXPECT_EQ(boxes_.last().caption, QString());
    // The failed transfer must not leave the destination's default transaction open, where it
    // would carry over into the next operation.
    EXPECT_FALSE(dm_->ibtaDestDefault.active());
}

// Two patients share the case number F9, and each has an examination of the same kind. The check
// has to cope with a case number that is not unique.
TEST_F(DestPatientDb, CheckForAnExaminationAlreadyInTheDestination) {
    destExec(
        QStringLiteral("insert into TBPATIENT_ (VCSURROGAT_, VCEXTID_, VCNAME_) values ('D1', 'F9', 'A')"));
    destExec(
        QStringLiteral("insert into TBPATIENT_ (VCSURROGAT_, VCEXTID_, VCNAME_) values ('D2', 'F9', 'B')"));
    {
        auto db = attachAs(destName_, QStringLiteral("EKG"), QStringLiteral("pw"));
        fb::Transaction tr(db.get());
        // Both inserts run in this one transaction and become visible together at the commit.
        tr.start();
        for (const char* sql :
             {"insert into TBPATEREIGNIS_ (VCSURROGAT_, VCPATSUR_, VCEREIGNIS_) values ('E1', "
              "'D1', 'UREKG')",
              "insert into TBPATEREIGNIS_ (VCSURROGAT_, VCPATSUR_, VCEREIGNIS_) values ('E2', "
              "'D2', 'UREKG')"}) {
            fb::Statement st(tr, QString::fromLatin1(sql));
            st.execute();
        }
        tr.commit();
    }
    QDateTime erstellt;
    {
        auto db = attachAs(destName_, QStringLiteral("EKG"), QStringLiteral("pw"));
        fb::Transaction tr(db.get());
        // The inserts gave no creation date, so the stored one is read back. The check compares
        // against this value, and a time taken in the test could differ from it.
        fb::Statement st(
            tr, QStringLiteral("select DTCREATEDATUM_ from TBPATEREIGNIS_ where VCSURROGAT_ = 'E2'"));
        st.execute();
        ASSERT_TRUE(st.next());
        erstellt = st.field(0).asVariant().toDateTime();
    }
    ASSERT_TRUE(erstellt.isValid());
    // Starts as true, so that finding it false afterwards proves the call itself sets it.
    bool fehler = true;
    EXPECT_TRUE(
        dm_->CheckUntersuchungInDest(QStringLiteral("F9"), QStringLiteral("UREKG"), erstellt, &fehler));
    EXPECT_FALSE(fehler);
    // One second off is already another examination. The two calls after it change the kind and
    // the case number in turn, so each of the three criteria is shown to matter.
    EXPECT_FALSE(dm_->CheckUntersuchungInDest(QStringLiteral("F9"), QStringLiteral("UREKG"),
                                              erstellt.addSecs(1), &fehler));
    EXPECT_FALSE(fehler);
    EXPECT_FALSE(
        dm_->CheckUntersuchungInDest(QStringLiteral("F9"), QStringLiteral("UBEKG"), erstellt, &fehler));
    EXPECT_FALSE(
        dm_->CheckUntersuchungInDest(QStringLiteral("F8"), QStringLiteral("UREKG"), erstellt, &fehler));
    // Not finding an examination is an ordinary answer and shows no message.
    EXPECT_EQ(boxes_.count(), 0);

    dm_->DisconnectDestDB();
    // With the destination closed the answer is also false, but now with the error flag and a
    // message. A caller must look at the flag, or it would take a check that could not run for an
    // examination not yet copied.
    EXPECT_FALSE(
        dm_->CheckUntersuchungInDest(QStringLiteral("F9"), QStringLiteral("UREKG"), erstellt, &fehler));
    EXPECT_TRUE(fehler);
    EXPECT_EQ(boxes_.count(), 1);
}

} // namespace
} // namespace orv::test::destpatienttest
