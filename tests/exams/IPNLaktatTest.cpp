// The IPN fitness test and the lactate test on fresh embedded databases: insert, read (whole and
// parameters only), update sets, delete, key batches, kind codes, failing sub-records and a program
// killed mid-save.
#include "exams/edcIPN.h"
#include "exams/edclaktat.h"
#include "fb/StoredProcedure.h"
#include "fb/Transaction.h"
#include "tests/db/SchemaTestSupport.h"
#include "tests/records/ExamTestSupport.h"

namespace orv::test::ipnlaktattest {
namespace {

using Percents = std::vector<int>;

// Replaces what the field holds by the given bytes. The stream is left at its start, because a
// reader that goes on from the current position would otherwise begin behind the last byte.
void setContent(TEigenschaft* e, const QByteArray& bytes) {
    e->Clear();
    e->stAkt->seek(0);
    e->stAkt->write(bytes);
    e->stAkt->seek(0);
}

// A field without a stream counts as empty, so a sub-record that was not read can be compared with
// QByteArray(). Rewinding before and after makes the result independent of earlier reads and lets
// the call be repeated.
QByteArray content(TEigenschaft* e) {
    if (e->stAkt == nullptr)
        return {};
    e->stAkt->seek(0);
    const QByteArray bytes = e->stAkt->readAll();
    e->stAkt->seek(0);
    return bytes;
}

// Gives each sub-record a software name and version that can be stored. The tests for failing
// writes later overwrite the name in one sub-record only, so the failure has a known place.
void software(TUntersuchung& u) {
    for (TDBObject* t : u.Teile()) {
        t->EsName(QStringLiteral("SWName"))->vWert = QStringLiteral("TESTCLIENT");
        t->EsName(QStringLiteral("SWVersion"))->vWert = QStringLiteral("3.1");
    }
}

// Puts at least one recognisable value into every sub-record and into the examination's own
// Divers, so that the tests can tell for each part whether it was stored, changed or left alone.
void fillIpn(TIPNTest& u) {
    software(u);
    u.ipnParAufn->EsName(QStringLiteral("PatAlter"))->vWert = 45;
    u.ipnParAufn->EsName(QStringLiteral("PatGewicht"))->vWert = 80.5f;
    u.ipnParAufn->EsName(QStringLiteral("PatGeschlecht"))->vWert = QStringLiteral("W");
    // Has an exact binary form, as 80.5 above does, so storing and reading it back cannot lose
    // digits.
    u.ipnParAusw->EsName(QStringLiteral("FitnessIndex"))->vWert = 103.125;
    u.ipnParAusw->EsName(QStringLiteral("ErschöpfungsAbbruch"))->vWert = true;
    u.ipnParAusw->EsName(QStringLiteral("BefundetDurch"))->vWert = QStringLiteral("Dr. Weiß");
    // The length is given because the bytes contain NULs, at which a plain literal would end. The
    // round-trip test gets them back through FillStruct() as a count of 1 and the marker 120,
    // which is 0x78.
    setContent(u.ipnParAusw->EsName(QStringLiteral("HFMerker")), QByteArray("\x01\0\0\0\x78\0\0\0", 8));
    setContent(u.bdRohdaten->Inhalt, "ROH");
    u.utrdTrend->EsName(QStringLiteral("AnzahlPuls"))->vWert = 3;
    setContent(u.utrdTrend->EsName(QStringLiteral("Pulskurve")), "PULS");
    setContent(u.Divers, "DIVERS");
}

// The counterpart of fillIpn() with one sub-record more, the load profile. The update tests rely
// on these start values: 500, ROH, 3 and Rampe are what must still be there where an update does
// not write.
void fillLaktat(TLaktatTest& u) {
    software(u);
    u.uParAufn->EsName(QStringLiteral("Abtastrate"))->vWert = 500.0;
    u.uParAusw->EsName(QStringLiteral("BefundetDurch"))->vWert = QStringLiteral("Dr. Weiß");
    setContent(u.bdRohdaten->Inhalt, "ROH");
    u.utrdTrend->EsName(QStringLiteral("AnzahlPuls"))->vWert = 3;
    setContent(u.utrdTrend->EsName(QStringLiteral("Pulskurve")), "PULS");
    u.ulpLastProfil->EsName(QStringLiteral("Kuerzel"))->vWert = QStringLiteral("Rampe");
    setContent(u.Divers, "DIVERS");
}

// Builds filled or empty examinations for the tests and looks at the tables with plain SQL, so
// that what was stored is judged without the read code under test.
class IPNLaktatDb : public ExamDatabaseTest {
protected:
    // The progress recorder is attached before the test gets the object, so the percentages of its
    // very first database call are recorded.
    std::unique_ptr<TIPNTest> makeIpn() {
        auto u = std::make_unique<TIPNTest>(QStringLiteral("PAT1"), dm_.get());
        u->edbUntersuchung = &progress_;
        fillIpn(*u);
        return u;
    }
    std::unique_ptr<TLaktatTest> makeLaktat() {
        auto u = std::make_unique<TLaktatTest>(QStringLiteral("PAT1"), dm_.get());
        u->edbUntersuchung = &progress_;
        fillLaktat(*u);
        return u;
    }
    // An object with no patient and no values, only the key of the row to load. Whatever it holds
    // after ReadFromDB() therefore came from the database. The read itself is left to the caller,
    // who may set flags first.
    template <typename T> std::unique_ptr<T> loader(const QString& key) {
        auto u = std::make_unique<T>(QString(), dm_.get());
        u->edbUntersuchung = &progress_;
        u->esPK->vWert = key;
        return u;
    }
    // Adds up the patient's rows in all tables the two examinations write to. A stored IPN test
    // makes 9: the examination, 4 sub-records and 4 index rows. A lactate test makes 11, with 5 of
    // each. Rows of a transaction still open elsewhere are not counted, which the test with the
    // caller's transaction uses.
    qint64 rowsOfPatient() const {
        qint64 n = 0;
        for (const char* table : {"TBPATEREIGNIS_", "TBIPNPARAUFN_", "TBIPNPARAUSW_", "TBUPARAUFN_",
                                  "TBUPARAUSW_", "TBBLOBS_", "TBUTRDAT_", "TBULASTPROFIL_", "TBUEREIGNIS_"})
            n += count(
                QStringLiteral("select count(*) from %1 where VCPATSUR_ = 'PAT1'").arg(QLatin1String(table)));
        return n;
    }
    // Finds the row of a sub-record by the examination it belongs to. The column is pasted into
    // the query as it stands, so an expression such as a cast works too.
    QString ofRow(const char* table, const char* column, const QString& key) const {
        return one(QStringLiteral("select %1 from %2 where VCPATEREIGNISSUR_ = '%3'")
                       .arg(QLatin1String(column), QLatin1String(table), key));
    }
    // Here the key is the row's own, as the examination row is the parent; ofRow() and roh() look
    // for the key in the column that refers to it. The cast turns the blob into text, which is
    // enough for the short contents of these tests.
    QString divers(const QString& key) const {
        return one(QStringLiteral(
                       "select cast(BLDIVERS_ as varchar(100)) from TBPATEREIGNIS_ where VCSURROGAT_ = '%1'")
                       .arg(key));
    }
    QString roh(const QString& key) const {
        return one(QStringLiteral(
                       "select cast(BLINHALT_ as varchar(100)) from TBBLOBS_ where VCPATEREIGNISSUR_ = '%1'")
                       .arg(key));
    }
    // The key procedure's outputs against the sub-record keys and the index rows' codes.
    void checkKeys(const char* procedure, const TUntersuchung& u, const QString& key,
                   const std::vector<std::pair<const char*, const char*>>& outputsAndCodes) {
        // Uses a connection and a transaction of its own, so it sees what the insert has
        // committed. The order of declaration matters: procedure and transaction are destroyed
        // before the connection they point to.
        auto db = attach();
        fb::Transaction tr(db.get());
        fb::StoredProcedure sp(db.get(), &tr, QLatin1String(procedure));
        sp.prepare();
        sp.param(QStringLiteral("VCPATEREIGNISSUR_")).setString(key);
        sp.execProc();
        QStringList keys{key};
        // The position ties everything together: entry j of the list belongs to sub-record j of
        // Teile(), so both lists of keys below must keep that order.
        for (size_t j = 0; j < outputsAndCodes.size(); ++j) {
            const auto& [output, code] = outputsAndCodes[j];
            TDBObject* t = u.Teile()[j];
            EXPECT_EQ(sp.output(QLatin1String(output)).asString(), t->esPK->vWert.toString()) << code;
            // Each sub-record refers to an index row of its own in TBUEREIGNIS_, and that row
            // carries the kind code.
            const QString ue = t->FKName(QStringLiteral("FKUEreignis"))->vWert.toString();
            EXPECT_EQ(
                one(QStringLiteral("select VCEREIGNIS_ from TBUEREIGNIS_ where VCSURROGAT_ = '%1'").arg(ue)),
                QLatin1String(code));
            keys << ue;
        }
        // The examination key and one index key for each sub-record must all differ: 5 for the IPN
        // test, 6 for the lactate test. A key given out twice would make the list shorter.
        keys.removeDuplicates();
        EXPECT_EQ(keys.size(), static_cast<int>(outputsAndCodes.size()) + 1);
    }
};

const std::vector<std::pair<const char*, const char*>> kIpnKeys = {{"VCIPNPARAUFNSUR_", "UIPNPARAUFN"},
                                                                   {"VCIPNPARAUSWSUR_", "UIPNPARAUSW"},
                                                                   {"VCIPNDATSUR_", "UIPNROH"},
                                                                   {"VCIPNTRENDSUR_", "UIPNTREND"}};
const std::vector<std::pair<const char*, const char*>> kLaktatKeys = {
    {"VCLAKTSTPARAUFNSUR_", "ULAKTATPARAUFN"},
    {"VCLAKTSTPARAUSWSUR_", "ULAKTATPARAUSW"},
    {"VCLAKTSTDATSUR_", "ULAKTATROH"},
    {"VCLAKTSTTRENDSUR_", "ULAKTATTREND"},
    {"VCLAKTSTLPSUR_", "ULAKTATLP"}};

TEST_F(IPNLaktatDb, IpnRoundTripWithKeysCodesAndProgress) {
    auto u = makeIpn();
    const QString key = u->InsertIntoDBSur(db_.get(), TDataSetList{}, nullptr);
    // The text after << is evaluated only when the check fails, so last() is not called on an
    // empty list of boxes after a good insert.
    ASSERT_FALSE(key.isEmpty()) << boxes_.last().text.toStdString();
    EXPECT_EQ(progress_.percents(), (Percents{0, 5, 10, 15, 20, 35, 50, 80, 100}));
    for (const auto& r : progress_.reports) {
        EXPECT_EQ(r.aktion, QStringLiteral("Speichere"));
        EXPECT_EQ(r.art, QStringLiteral("IPN-Test"));
    }
    EXPECT_FALSE(u->bNeu);
    EXPECT_EQ(one(QStringLiteral("select VCEREIGNIS_ from TBPATEREIGNIS_ where VCSURROGAT_ = '%1'").arg(key)),
              QStringLiteral("UIPN"));
    // Works on the object that was inserted, as it now holds the keys it got from the insert.
    checkKeys("SPGETIPNSUR_", *u, key, kIpnKeys);

    // The recorder keeps collecting over several calls, so it is emptied before every step whose
    // percentages are compared.
    progress_.clear();
    auto back = loader<TIPNTest>(key);
    ASSERT_TRUE(back->ReadFromDB(db_.get(), nullptr)) << boxes_.last().text.toStdString();
    EXPECT_EQ(progress_.percents(), (Percents{0, 5, 10, 15, 20, 45, 65, 95, 100}));
    EXPECT_EQ(progress_.reports.front().aktion, QStringLiteral("Lade"));
    EXPECT_FALSE(back->bNeu);
    EXPECT_EQ(back->ipnParAufn->EsName(QStringLiteral("PatAlter"))->vWert.toInt(), 45);
    EXPECT_FLOAT_EQ(back->ipnParAufn->EsName(QStringLiteral("PatGewicht"))->vWert.toFloat(), 80.5f);
    // Set as "ErschöpfungsAbbruch" and asked for in small letters: the lookup of a field ignores
    // case, also in a name with an umlaut.
    EXPECT_EQ(back->ipnParAusw->EsName(QStringLiteral("erschöpfungsabbruch"))->vWert.toBool(), true);
    EXPECT_EQ(back->ipnParAusw->EsName(QStringLiteral("BefundetDurch"))->vWert.toString(),
              QStringLiteral("Dr. Weiß"));
    TIPNAuswStruct s;
    // Goes through the structure to check that the 8 stored bytes are taken apart again, which
    // comparing the raw bytes would not show.
    back->ipnParAusw->FillStruct(&s);
    EXPECT_EQ(s.HFMerkerAnzahl, 1);
    EXPECT_EQ(s.HFMerker[0], 120);
    EXPECT_DOUBLE_EQ(s.FitnessIndex, 103.125);
    EXPECT_EQ(content(back->bdRohdaten->Inhalt), QByteArray("ROH"));
    EXPECT_EQ(content(back->utrdTrend->EsName(QStringLiteral("Pulskurve"))), QByteArray("PULS"));
    EXPECT_EQ(content(back->Divers), QByteArray("DIVERS"));

    progress_.clear();
    ASSERT_TRUE(back->DeleteFromDB(db_.get(), TDataSetList{}, nullptr));
    EXPECT_EQ(progress_.percents(), (Percents{30, 100}));
    EXPECT_EQ(progress_.reports.front().aktion, QStringLiteral("Loesche"));
    // Zero over all nine tables means that the index rows went with the examination and its
    // sub-records.
    EXPECT_EQ(rowsOfPatient(), 0);
}

TEST_F(IPNLaktatDb, CallersTransactionIsNeitherCommittedNorRolledBack) {
    auto ipn = makeIpn();
    auto lak = makeLaktat();
    fb::Transaction tr(db_.get());
    tr.start();
    ASSERT_FALSE(ipn->InsertIntoDBSur(db_.get(), TDataSetList{}, &tr).isEmpty());
    EXPECT_EQ(progress_.percents(), (Percents{0, 5, 10, 15, 20, 35, 50, 80, 100}));
    progress_.clear();
    ASSERT_FALSE(lak->InsertIntoDBSur(db_.get(), TDataSetList{}, &tr).isEmpty());
    // The lactate insert reports 0 twice at its start. The lists are compared entry by entry, so
    // repeated values and their order count.
    EXPECT_EQ(progress_.percents(), (Percents{0, 0, 5, 10, 25, 35, 45, 55, 75, 85, 100}));
    EXPECT_TRUE(tr.active());
    // Both inserts have succeeded, yet a look from outside finds nothing, so neither of them
    // committed.
    EXPECT_EQ(rowsOfPatient(), 0);
    tr.commit();
    // 9 rows of the IPN test and 11 of the lactate test: all 20 appear together with the caller's
    // commit.
    EXPECT_EQ(rowsOfPatient(), (1 + 4 + 4) + (1 + 5 + 5));
}

TEST_F(IPNLaktatDb, NoDatabase) {
    auto ipn = makeIpn();
    EXPECT_TRUE(ipn->InsertIntoDBSur(nullptr, TDataSetList{}, nullptr).isEmpty());
    EXPECT_FALSE(ipn->InsertIntoDB(nullptr, TDataSetList{}, nullptr));
    EXPECT_FALSE(ipn->UpdateInDB(nullptr, TDataSetList{}, nullptr));
    EXPECT_FALSE(ipn->ReadFromDB(nullptr, nullptr));
    // Four calls, each reporting 0 and then 100: even a call that cannot start brings its progress
    // display to the end.
    EXPECT_EQ(progress_.percents(), (Percents{0, 100, 0, 100, 0, 100, 0, 100}));
    progress_.clear();
    auto lak = makeLaktat();
    EXPECT_FALSE(lak->InsertIntoDB(nullptr, TDataSetList{}, nullptr));
    EXPECT_EQ(progress_.percents(), (Percents{0, 100}));
    // Without a database the failure is told by the return value alone, with no message box.
    EXPECT_EQ(boxes_.count(), 0);
}

// An update writes both parameter records and the trend; the raw recording and the examination row
// (Divers) stay as stored.
TEST_F(IPNLaktatDb, IpnUpdateSet) {
    // The inserting object is a temporary and gone after this line; the update works on one loaded
    // from the database.
    const QString key = makeIpn()->InsertIntoDBSur(db_.get(), TDataSetList{}, nullptr);
    ASSERT_FALSE(key.isEmpty());
    auto u = loader<TIPNTest>(key);
    ASSERT_TRUE(u->ReadFromDB(db_.get(), nullptr));
    progress_.clear();
    // Changes every kind of content, also what an update must not write. Only then do the
    // unchanged columns below prove something.
    setContent(u->bdRohdaten->Inhalt, "ROH-NEU");
    setContent(u->Divers, "DIVERS-NEU");
    u->ipnParAufn->EsName(QStringLiteral("PatAlter"))->vWert = 46;
    u->ipnParAusw->EsName(QStringLiteral("BefundetDurch"))->vWert = QStringLiteral("Dr. Neu");
    u->utrdTrend->EsName(QStringLiteral("AnzahlPuls"))->vWert = 9;
    ASSERT_TRUE(u->UpdateInDB(db_.get(), TDataSetList{}, nullptr)) << boxes_.last().text.toStdString();
    EXPECT_EQ(progress_.percents(), (Percents{0, 5, 30, 60, 90, 100}));
    EXPECT_EQ(roh(key), QStringLiteral("ROH"));
    EXPECT_EQ(divers(key), QStringLiteral("DIVERS"));
    EXPECT_EQ(ofRow("TBIPNPARAUFN_", "NPATALTER_", key), QStringLiteral("46"));
    EXPECT_EQ(ofRow("TBIPNPARAUSW_", "VCBEFUNDETDURCH_", key), QStringLiteral("Dr. Neu"));
    EXPECT_EQ(ofRow("TBUTRDAT_", "NANZAHLPULS_", key), QStringLiteral("9"));
}

// A lactate update stores the findings, the raw recording and the trend; not the recording values,
// the load profile or the examination row.
TEST_F(IPNLaktatDb, LaktatUpdateSet) {
    const QString key = makeLaktat()->InsertIntoDBSur(db_.get(), TDataSetList{}, nullptr);
    ASSERT_FALSE(key.isEmpty());
    auto u = loader<TLaktatTest>(key);
    ASSERT_TRUE(u->ReadFromDB(db_.get(), nullptr));
    progress_.clear();
    setContent(u->bdRohdaten->Inhalt, "ROH-NEU");
    setContent(u->Divers, "DIVERS-NEU");
    u->uParAufn->EsName(QStringLiteral("Abtastrate"))->vWert = 250.0;
    u->uParAusw->EsName(QStringLiteral("BefundetDurch"))->vWert = QStringLiteral("Dr. Neu");
    u->utrdTrend->EsName(QStringLiteral("AnzahlPuls"))->vWert = 9;
    u->ulpLastProfil->EsName(QStringLiteral("Kuerzel"))->vWert = QStringLiteral("Stufe");
    ASSERT_TRUE(u->UpdateInDB(db_.get(), TDataSetList{}, nullptr)) << boxes_.last().text.toStdString();
    EXPECT_EQ(progress_.percents(), (Percents{0, 15, 45, 65, 95, 100}));
    // Unlike in the IPN test, the raw recording belongs to what an update writes here.
    EXPECT_EQ(roh(key), QStringLiteral("ROH-NEU"));
    EXPECT_EQ(divers(key), QStringLiteral("DIVERS"));
    // The cast gives "500" whatever way the database prints a floating-point number. The changed
    // 250 must not arrive.
    EXPECT_EQ(ofRow("TBUPARAUFN_", "cast(DPABTASTRATE_ as integer)", key), QStringLiteral("500"));
    EXPECT_EQ(ofRow("TBUPARAUSW_", "VCBEFUNDETDURCH_", key), QStringLiteral("Dr. Neu"));
    EXPECT_EQ(ofRow("TBUTRDAT_", "NANZAHLPULS_", key), QStringLiteral("9"));
    EXPECT_EQ(ofRow("TBULASTPROFIL_", "VCKUERZEL_", key), QStringLiteral("Rampe"));
}

// A parameters-only read leaves the skipped sub-records untouched; an update after it keeps what
// that read did not load (the IPN trend, the lactate raw recording) as stored.
TEST_F(IPNLaktatDb, ParametersOnlyLoadThenUpdateKeepsWhatWasNotRead) {
    const QString ik = makeIpn()->InsertIntoDBSur(db_.get(), TDataSetList{}, nullptr);
    const QString lk = makeLaktat()->InsertIntoDBSur(db_.get(), TDataSetList{}, nullptr);
    ASSERT_FALSE(ik.isEmpty());
    ASSERT_FALSE(lk.isEmpty());

    auto ipn = loader<TIPNTest>(ik);
    // Has to be set before the read, which decides by it what to skip.
    ipn->bNurParameterLaden = true;
    progress_.clear();
    ASSERT_TRUE(ipn->ReadFromDB(db_.get(), nullptr));
    EXPECT_EQ(progress_.percents(), (Percents{0, 5, 10, 15, 50, 95, 100}));
    EXPECT_EQ(content(ipn->bdRohdaten->Inhalt), QByteArray());
    // An empty value turns into 0, while the stored count is 3; so the trend was really skipped.
    EXPECT_EQ(ipn->utrdTrend->EsName(QStringLiteral("AnzahlPuls"))->vWert.toInt(), 0);
    EXPECT_EQ(ipn->ipnParAufn->EsName(QStringLiteral("PatAlter"))->vWert.toInt(), 45);
    ipn->ipnParAusw->EsName(QStringLiteral("BefundetDurch"))->vWert = QStringLiteral("Dr. Neu");
    ASSERT_TRUE(ipn->UpdateInDB(db_.get(), TDataSetList{}, nullptr)) << boxes_.last().text.toStdString();
    EXPECT_EQ(ofRow("TBIPNPARAUSW_", "VCBEFUNDETDURCH_", ik), QStringLiteral("Dr. Neu"));
    // Loads the test once more in full, because the object above has no trend to compare. 3 and
    // PULS show that the update left out the part it had not read, though an update after a full
    // read does write it.
    auto ipnFull = loader<TIPNTest>(ik);
    ASSERT_TRUE(ipnFull->ReadFromDB(db_.get(), nullptr));
    EXPECT_EQ(ipnFull->utrdTrend->EsName(QStringLiteral("AnzahlPuls"))->vWert.toInt(), 3);
    EXPECT_EQ(content(ipnFull->utrdTrend->EsName(QStringLiteral("Pulskurve"))), QByteArray("PULS"));

    auto lak = loader<TLaktatTest>(lk);
    lak->bNurParameterLaden = true;
    progress_.clear();
    ASSERT_TRUE(lak->ReadFromDB(db_.get(), nullptr));
    EXPECT_EQ(progress_.percents(), (Percents{0, 5, 10, 25, 55, 65, 95, 100}));
    EXPECT_EQ(content(lak->bdRohdaten->Inhalt), QByteArray());
    EXPECT_EQ(lak->ulpLastProfil->EsName(QStringLiteral("Kuerzel"))->vWert.toString(), QString());
    EXPECT_EQ(lak->utrdTrend->EsName(QStringLiteral("AnzahlPuls"))->vWert.toInt(), 3); // read
    lak->uParAusw->EsName(QStringLiteral("BefundetDurch"))->vWert = QStringLiteral("Dr. Neu");
    ASSERT_TRUE(lak->UpdateInDB(db_.get(), TDataSetList{}, nullptr)) << boxes_.last().text.toStdString();
    EXPECT_EQ(ofRow("TBUPARAUSW_", "VCBEFUNDETDURCH_", lk), QStringLiteral("Dr. Neu"));
    // The raw recording would have been overwritten with nothing if the update had stored what the
    // object held.
    EXPECT_EQ(roh(lk), QStringLiteral("ROH"));
    EXPECT_EQ(boxes_.count(), 0);
}

TEST_F(IPNLaktatDb, MakeNewThenInsertTakesANewKeyBatch) {
    auto ipn = makeIpn();
    const QString first = ipn->InsertIntoDBSur(db_.get(), TDataSetList{}, nullptr);
    ASSERT_FALSE(first.isEmpty());
    // Taken before MakeNew(), which replaces the sub-record keys too.
    const QString firstSub = ipn->ipnParAufn->esPK->vWert.toString();
    ipn->MakeNew();
    // NEWSUR is what the key field holds until an insert assigns a real key.
    EXPECT_EQ(ipn->esPK->vWert.toString(), QStringLiteral("NEWSUR"));
    EXPECT_TRUE(ipn->bNeu);
    for (TDBObject* t : ipn->Teile()) {
        EXPECT_EQ(t->esPK->vWert.toString(), QStringLiteral("NEWSUR"));
        EXPECT_TRUE(t->bNeu);
    }
    // The same object is inserted again and must become a second examination instead of colliding
    // with the first.
    const QString second = ipn->InsertIntoDBSur(db_.get(), TDataSetList{}, nullptr);
    ASSERT_FALSE(second.isEmpty());
    EXPECT_NE(second, first);
    EXPECT_NE(ipn->ipnParAufn->esPK->vWert.toString(), firstSub);

    // The lactate test's MakeNew is reached through the examination base.
    auto lak = makeLaktat();
    ASSERT_FALSE(lak->InsertIntoDBSur(db_.get(), TDataSetList{}, nullptr).isEmpty());
    static_cast<TUntersuchung&>(*lak).MakeNew();
    EXPECT_EQ(lak->ulpLastProfil->esPK->vWert.toString(), QStringLiteral("NEWSUR"));
    ASSERT_FALSE(lak->InsertIntoDBSur(db_.get(), TDataSetList{}, nullptr).isEmpty());
    // Two IPN tests and two lactate tests, each inserted once before and once after MakeNew().
    EXPECT_EQ(count(QStringLiteral("select count(*) from TBPATEREIGNIS_ where VCPATSUR_ = 'PAT1'")), 4);
}

TEST_F(IPNLaktatDb, ChangeCreateUserDateStopsAtAFailingEvaluation) {
    auto u = makeIpn();
    const QString key = u->InsertIntoDBSur(db_.get(), TDataSetList{}, nullptr);
    ASSERT_FALSE(key.isEmpty());
    u->VFName(QStringLiteral("CreateUser"))->vWert = QStringLiteral("QUELLE");
    for (TDBObject* t : u->Teile())
        t->VFName(QStringLiteral("CreateUser"))->vWert = QStringLiteral("QUELLE");
    // Too long for its column, so the write of the second sub-record fails while those of the
    // examination row and the first one succeed.
    u->ipnParAusw->VFName(QStringLiteral("CreateUser"))->vWert = QString(100, QLatin1Char('X'));
    EXPECT_FALSE(u->ChangeCreateUserDate(db_.get(), nullptr));
    auto creator = [&](const char* table) { return ofRow(table, "VCCREATEUSER_", key); };
    // The order of the writes can be read from the result: examination row and recording
    // parameters have the new name, while the evaluation and the two records after it keep EKG.
    // What was written before the failure stays written.
    EXPECT_EQ(
        one(QStringLiteral("select VCCREATEUSER_ from TBPATEREIGNIS_ where VCSURROGAT_ = '%1'").arg(key)),
        QStringLiteral("QUELLE"));
    EXPECT_EQ(creator("TBIPNPARAUFN_"), QStringLiteral("QUELLE"));
    EXPECT_EQ(creator("TBIPNPARAUSW_"), QStringLiteral("EKG"));
    EXPECT_EQ(creator("TBBLOBS_"), QStringLiteral("EKG"));
    EXPECT_EQ(creator("TBUTRDAT_"), QStringLiteral("EKG"));
}

TEST_F(IPNLaktatDb, LaktatKindCodeFollowsTheQarvFlag) {
    auto u = makeLaktat();
    const char* codes[] = {"ULAKTATPARAUFN", "ULAKTATPARAUSW", "ULAKTATROH", "ULAKTATTREND", "ULAKTATLP"};
    // The codes stand in the order of Teile(), the same as in kLaktatKeys.
    for (size_t j = 0; j < 5; ++j)
        EXPECT_EQ(u->Teile()[j]->EsName(QStringLiteral("Ereignis"))->vWert.toString(),
                  QLatin1String(codes[j]));
    EXPECT_EQ(u->Ereignis->vWert.toString(), QStringLiteral("ULAKTAT"));
    u->SetbQarvLT(true);
    EXPECT_EQ(u->Ereignis->vWert.toString(), QStringLiteral("ULAKTATQARVLT"));
    const QString qk = u->InsertIntoDBSur(db_.get(), TDataSetList{}, nullptr);
    ASSERT_FALSE(qk.isEmpty());
    EXPECT_EQ(one(QStringLiteral("select VCEREIGNIS_ from TBPATEREIGNIS_ where VCSURROGAT_ = '%1'").arg(qk)),
              QStringLiteral("ULAKTATQARVLT"));
    // The same list of codes as for a plain lactate test: the flag changes the code of the
    // examination row, not those of the sub-records.
    checkKeys("SPGETLAKTSTSUR_", *u, qk, kLaktatKeys);

    progress_.clear();
    auto back = loader<TLaktatTest>(qk);
    ASSERT_TRUE(back->ReadFromDB(db_.get(), nullptr));
    // 75 comes before 65; the list records the order of the reports and does not have to rise.
    EXPECT_EQ(progress_.percents(), (Percents{0, 5, 10, 25, 35, 45, 75, 65, 95, 100}));
    EXPECT_EQ(progress_.reports.front().art, QStringLiteral("Laktat-Test"));
    // The loader did not set the flag, so it can only come from the code ULAKTATQARVLT in the
    // stored row.
    EXPECT_TRUE(back->GetbQarvLT());
    EXPECT_EQ(back->ulpLastProfil->EsName(QStringLiteral("Kuerzel"))->vWert.toString(),
              QStringLiteral("Rampe"));
    EXPECT_EQ(content(back->bdRohdaten->Inhalt), QByteArray("ROH"));
    back->SetbQarvLT(false);
    EXPECT_EQ(back->Ereignis->vWert.toString(), QStringLiteral("ULAKTAT"));

    // The opposite direction: the flag is set by hand, and reading a row with the plain code has
    // to clear it again.
    const QString pk = makeLaktat()->InsertIntoDBSur(db_.get(), TDataSetList{}, nullptr);
    auto plain = loader<TLaktatTest>(pk);
    plain->SetbQarvLT(true); // a read sets the flag from the stored code
    ASSERT_TRUE(plain->ReadFromDB(db_.get(), nullptr));
    EXPECT_FALSE(plain->GetbQarvLT());
    EXPECT_EQ(plain->Ereignis->vWert.toString(), QStringLiteral("ULAKTAT"));
}

// A sub-record that cannot be stored (software name longer than its column) fails the insert with its
// own box only and leaves nothing of the test, in both transaction modes.
TEST_F(IPNLaktatDb, SubRecordThatCannotBeStoredFailsTheInsertAndLeavesNothing) {
    for (const bool callers : {false, true}) {
        SCOPED_TRACE(callers ? "caller's transaction" : "own transaction");
        // Recorders of boxes and progress live as long as the fixture, so the second pass would
        // otherwise also count the first.
        boxes_.clear();
        progress_.clear();
        auto ipn = makeIpn();
        ipn->utrdTrend->EsName(QStringLiteral("SWName"))->vWert = QString(80, QLatin1Char('N'));
        auto lak = makeLaktat();
        // The two tests fail at different depths: the IPN test at its trend, the last sub-record,
        // the lactate test already at its second.
        lak->uParAusw->EsName(QStringLiteral("SWName"))->vWert = QString(80, QLatin1Char('N'));
        // Exists in both passes but is started only in the second; in the first the inserts get
        // nullptr and manage their own transaction.
        fb::Transaction tr(db_.get());
        if (callers)
            tr.start();
        EXPECT_TRUE(ipn->InsertIntoDBSur(db_.get(), TDataSetList{}, callers ? &tr : nullptr).isEmpty());
        EXPECT_FALSE(lak->InsertIntoDB(db_.get(), TDataSetList{}, callers ? &tr : nullptr));
        EXPECT_EQ(boxes_.count(), 2);
        // Both runs in one list. The IPN insert stops after 50 and leaves out the 80 of a good
        // run; the lactate insert stops after 35. Each still ends with 100.
        EXPECT_EQ(progress_.percents(), (Percents{0, 5, 10, 15, 20, 35, 50, 100, 0, 0, 5, 10, 25, 35, 100}));
        // In this mode ending the transaction is the caller's task. In the other pass the zero
        // below shows that the inserts undid their own writes.
        if (callers)
            tr.rollback();
        EXPECT_EQ(rowsOfPatient(), 0);
        // The object counts as not stored again, with no key left over from the failed attempt.
        EXPECT_TRUE(ipn->bNeu);
        EXPECT_EQ(ipn->esPK->vWert.toString(), QStringLiteral("NEWSUR"));
    }
}

// An update whose last write fails leaves every write before it undone.
TEST_F(IPNLaktatDb, FailingUpdateLeavesTheStoredTest) {
    const QString key = makeLaktat()->InsertIntoDBSur(db_.get(), TDataSetList{}, nullptr);
    auto u = loader<TLaktatTest>(key);
    ASSERT_TRUE(u->ReadFromDB(db_.get(), nullptr));
    setContent(u->bdRohdaten->Inhalt, "ROH-NEU");
    u->uParAusw->EsName(QStringLiteral("BefundetDurch"))->vWert = QStringLiteral("Dr. Neu");
    // The trend is written after the findings and the raw recording, so both changes above have
    // already been made when this one fails.
    u->utrdTrend->EsName(QStringLiteral("SWName"))->vWert = QString(80, QLatin1Char('N'));
    EXPECT_FALSE(u->UpdateInDB(db_.get(), TDataSetList{}, nullptr));
    EXPECT_EQ(boxes_.count(), 1);
    EXPECT_EQ(roh(key), QStringLiteral("ROH"));
    EXPECT_EQ(ofRow("TBUPARAUSW_", "VCBEFUNDETDURCH_", key), QStringLiteral("Dr. Weiß"));
}

TEST_F(IPNLaktatDb, KilledInTheMiddleOfAnInsertLeavesNothing) {
    for (const char* kind : {"IPN", "LAKTAT"}) {
        SCOPED_TRACE(kind);
        // The child is found by the full name of the test at the end, so renaming that test means
        // changing this string too. The variable tells it which examination to insert.
        const ChildTestRun child = runKillChild(QStringLiteral("IPNLaktatChild.InsertsAndDiesAtFiftyPercent"),
                                                {{QStringLiteral("ORV_IPN_KILL_KIND"), QLatin1String(kind)}});
        ASSERT_TRUE(child.finished);
        // 50 is the code the child ends with at its mark, for both kinds. A child that fails in
        // another way or runs to its end gives a different one.
        EXPECT_EQ(child.exitCode, 50) << child.output;
        EXPECT_EQ(rowsOfPatient(), 0);
    }
}

// Runs only as the child of the test above: dies after the raw recording (IPN) or before it (lactate).
using IPNLaktatChild = ExamKillChild;
TEST_F(IPNLaktatChild, InsertsAndDiesAtFiftyPercent) {
    // Declared before the examinations that point to it, so it outlives them.
    ExitAtPercent killer(50, 50);
    if (qgetenv("ORV_IPN_KILL_KIND") == "IPN") {
        TIPNTest u(QStringLiteral("PAT1"), dm_.get());
        fillIpn(u);
        u.edbUntersuchung = &killer;
        u.InsertIntoDBSur(db_.get(), TDataSetList{}, nullptr);
    } else {
        TLaktatTest u(QStringLiteral("PAT1"), dm_.get());
        fillLaktat(u);
        // The lactate insert reports 45 and then 55 but not 50, so the mark is moved to a value it
        // does reach. The exit code stays 50, as the parent expects.
        killer.at = 55;
        u.edbUntersuchung = &killer;
        u.InsertIntoDBSur(db_.get(), TDataSetList{}, nullptr);
    }
    // Reached only if the process survived the insert. The child then ends with the code of a
    // failed test run and not with 50, which the parent notices.
    FAIL() << "the insert did not reach the mark";
}

} // namespace
} // namespace orv::test::ipnlaktattest
