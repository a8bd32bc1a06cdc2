// The stress and rhythm ECGs with their trend data and load profile, against fresh embedded databases
// with the current schema.
#include "db/edcblob.h"
#include "db/VariantType.h"
#include "fb/FbError.h"
#include "fb/Statement.h"
#include "fb/Transaction.h"
#include "records/edcBelastungsEKG.h"
#include "records/edcRhythmusEKG.h"
#include "tests/records/ExamTestSupport.h"
#include "training/edcLastprofil.h"

#include <functional>

namespace orv::test::belastungsekgtest {
namespace {

using Percents = std::vector<int>;

// Replaces a property's stream content and leaves the stream at its start, so that whoever stores
// or reads the value next begins at its first byte.
void setContent(TEigenschaft* e, const QByteArray& bytes) {
    e->Clear();
    e->stAkt->seek(0);
    e->stAkt->write(bytes);
    e->stAkt->seek(0);
}

// Reads the whole stream and rewinds it, so that looking at a value in a check does not move the
// position for later code.
QByteArray content(TEigenschaft* e) {
    e->stAkt->seek(0);
    const QByteArray bytes = e->stAkt->readAll();
    e->stAkt->seek(0);
    return bytes;
}

// Tells a database NULL from a real value by its variant type. A stored count of 0 is varInteger
// and does not count as null.
bool isNull(const QVariant& v) {
    return varType(v) == varNull;
}

// Builds stress and rhythm ECGs from the same parts and queries the rows they leave. The progress
// recorder is shared by the examinations a test creates, so tests clear it just before the
// operation whose percentages they compare.
class StressDb : public ExamDatabaseTest {
protected:
    // Software on every sub-record and a value in each, as the storage component hands them over.
    template <typename T> void fill(T& u) {
        u.edbUntersuchung = &progress_;
        // Teile() yields the sub-records, and each gets its own software name and version. For the
        // load profile a later test confirms that both are required properties.
        for (TDBObject* t : u.Teile()) {
            t->EsName(QStringLiteral("SWName"))->vWert = QStringLiteral("TESTCLIENT");
            t->EsName(QStringLiteral("SWVersion"))->vWert = QStringLiteral("3.1");
        }
        u.uparAufn->EsName(QStringLiteral("Abtastrate"))->vWert = 500.0;
        u.uparAusw->EsName(QStringLiteral("BefundetDurch"))->vWert = QStringLiteral("Dr. Weiß");
        setContent(u.blobSignal->Inhalt, "EKG");
        setContent(u.blobIKGSignal->Inhalt, "IKG");
        setContent(u.blobVermessung->Inhalt, "VERM");
        u.utrDat->EsName(QStringLiteral("AnzahlPuls"))->vWert = 3;
        setContent(u.utrDat->EsName(QStringLiteral("Pulskurve")), "PULS");
    }
    // Adds the load profile that only the stress ECG has. Typ is 2 so that it differs both from
    // the constructor's 0 and from the 1 that a read puts in place of NULL.
    std::unique_ptr<TBelastungsEKG> makeStress() {
        auto u = std::make_unique<TBelastungsEKG>(QStringLiteral("PAT1"), dm_.get());
        fill(*u);
        u->ulastProfil->EsName(QStringLiteral("Kuerzel"))->vWert = QStringLiteral("Rampe");
        u->ulastProfil->EsName(QStringLiteral("Typ"))->vWert = 2;
        return u;
    }
    std::unique_ptr<TRhythmusEKG> makeRhythm() {
        auto u = std::make_unique<TRhythmusEKG>(QStringLiteral("PAT1"), dm_.get());
        fill(*u);
        return u;
    }
    // Makes an empty examination that knows nothing but its key. It is given no patient, so
    // whatever a test finds in it after ReadFromDB came from the database.
    template <typename T> std::unique_ptr<T> loader(const QString& key) {
        auto u = std::make_unique<T>(QString(), dm_.get());
        u->edbUntersuchung = &progress_;
        u->esPK->vWert = key;
        return u;
    }
    // Fits tables with one row per examination. TBBLOBS_ holds several rows for one key, so
    // queries on it also name the event code.
    QString ofRow(const QString& table, const QString& column, const QString& key) const {
        return one(
            QStringLiteral("select %1 from %2 where VCPATEREIGNISSUR_ = '%3'").arg(column, table, key));
    }
    // Counts what the patient has in the event table, the sub-record tables and the link table
    // TBUEREIGNIS_. Zero therefore means that no part of an examination was left behind, not even
    // a link.
    qint64 rowsOfPatient() const {
        qint64 n = 0;
        for (const char* table : {"TBPATEREIGNIS_", "TBUPARAUFN_", "TBUPARAUSW_", "TBBLOBS_", "TBUTRDAT_",
                                  "TBULASTPROFIL_", "TBUEREIGNIS_"})
            n += count(
                QStringLiteral("select count(*) from %1 where VCPATSUR_ = 'PAT1'").arg(QLatin1String(table)));
        return n;
    }
};

// ---- trend data ----

TEST_F(StressDb, FreshTrendRecordInsertsZeroCountsAndEmptyCurvesAndReadsANullCountAsNull) {
    // The fill helper is not used here, because it would set a pulse count and a curve. Only the
    // software fields are given, so everything else shows what a fresh record stores.
    TRhythmusEKG u(QStringLiteral("PAT1"), dm_.get());
    for (TDBObject* t : u.Teile()) {
        t->EsName(QStringLiteral("SWName"))->vWert = QStringLiteral("TESTCLIENT");
        t->EsName(QStringLiteral("SWVersion"))->vWert = QStringLiteral("3.1");
    }
    ASSERT_EQ(u.utrDat->elEigenschaften->Count(), 48);
    const QString key = u.InsertIntoDBSur(db_.get(), TDataSetList{}, nullptr);
    ASSERT_FALSE(key.isEmpty()) << boxes_.last().text.toStdString();

    // A second object does the reading, so the checks see the stored values and not those still in
    // memory.
    auto back = loader<TRhythmusEKG>(key);
    ASSERT_TRUE(back->ReadFromDB(db_.get(), nullptr));
    TUTrDat* trend = back->utrDat;
    EXPECT_EQ(trend->EsName(QStringLiteral("Ereignis"))->vWert.toString(), QStringLiteral("URYEKGTREND"));
    EXPECT_EQ(trend->EsName(QStringLiteral("SWName"))->vWert.toString(), QStringLiteral("TESTCLIENT"));
    EXPECT_EQ(trend->FKName(QStringLiteral("FKPatient"))->vWert.toString(), QStringLiteral("PAT1"));
    // The test set neither foreign key. The insert filled in both the patient and the key of the
    // examination.
    EXPECT_EQ(trend->FKName(QStringLiteral("FKPatEreignis"))->vWert.toString(), key);
    int counts = 0;
    int blobs = 0;
    for (int i = 0; i < trend->elEigenschaften->Count(); ++i) {
        TEigenschaft* e = trend->elEigenschaften->Objects(i);
        SCOPED_TRACE(e->asName.toStdString());
        if (e->bBlob) {
            ++blobs;
            EXPECT_EQ(content(e), QByteArray());
        } else if (e->asName.startsWith(QLatin1String("Anzahl"))) {
            ++counts;
            // The type is checked as well as the number, because a NULL also converts to 0.
            EXPECT_EQ(varType(e->vWert), varInteger);
            EXPECT_EQ(e->vWert.toInt(), 0);
        }
    }
    // 20 counts and 24 curves leave four of the 48 properties that are neither, among them
    // Ereignis, SWName and SWVersion.
    EXPECT_EQ(counts, 20);
    EXPECT_EQ(blobs, 24);
    // The interval was not set, and it is stored as day zero of the Delphi date count, 30.12.1899,
    // rather than as NULL.
    EXPECT_EQ(ofRow(QStringLiteral("TBUTRDAT_"), QStringLiteral("DTINTERVALL_"), key),
              QStringLiteral("30.12.1899 00:00:00"));

    // Only two counts are set to NULL. AnzahlSV keeps its stored 0, which shows that the read
    // treats each column by itself.
    exec({QStringLiteral("update TBUTRDAT_ set NANZAHLPULS_ = NULL, NANZAHLFREI10_ = NULL where "
                         "VCPATEREIGNISSUR_ = '%1'")
              .arg(key)});
    auto nulls = loader<TRhythmusEKG>(key);
    ASSERT_TRUE(nulls->ReadFromDB(db_.get(), nullptr));
    EXPECT_TRUE(isNull(nulls->utrDat->EsName(QStringLiteral("AnzahlPuls"))->vWert));
    EXPECT_TRUE(isNull(nulls->utrDat->EsName(QStringLiteral("AnzahlFrei10"))->vWert));
    EXPECT_EQ(nulls->utrDat->EsName(QStringLiteral("AnzahlSV"))->vWert.toInt(), 0);
    EXPECT_EQ(boxes_.count(), 0);
}

// ---- load profile ----

TEST(ULastProfil, SixtySixPropertiesAgreeWithTheTrainingLoadProfile) {
    ScopedConfigFolder config;
    TULastProfil u;
    TLastProfil lp;
    // 69 is the 66 properties shared with the training load profile plus the three that a
    // sub-record adds at its end.
    ASSERT_EQ(u.elEigenschaften->Count(), 69);
    ASSERT_EQ(lp.elEigenschaften->Count(), TLastProfil::nPropertyCount);
    // Names, columns and blob flags have to agree position by position, not just as a set. The
    // copy test below compares the two records by index.
    for (int i = 0; i < TLastProfil::nPropertyCount; ++i) {
        TEigenschaft* e = u.elEigenschaften->Objects(i);
        EXPECT_EQ(e->asName, TLastProfil::PropertyName(i)) << i;
        EXPECT_EQ(e->asFeldName, TLastProfil::ColumnName(i)) << i;
        EXPECT_EQ(e->bBlob, lp.elEigenschaften->Objects(i)->bBlob) << i;
    }
    const char* const tail[] = {"Ereignis", "SWName", "SWVersion"};
    for (int i = 0; i < 3; ++i) {
        // The shared properties take the indices 0 to 65, so the sub-record's own ones start at
        // 66.
        EXPECT_EQ(u.elEigenschaften->Objects(66 + i)->asName, QLatin1String(tail[i]));
        EXPECT_TRUE(u.elEigenschaften->Objects(66 + i)->bMussFeld);
    }
    // Integers whose default is a boolean false start as one; the others as integer 0.
    for (const char* name : {"Anfangslast", "Anfangslastdauer", "MaxLast", "E1Dauer", "E2Dauer", "LBE1Dauer",
                             "LBE2Dauer", "AGHF", "AGSys", "AGDias", "AGST"})
        EXPECT_EQ(varType(u.EsName(QLatin1String(name))->vWert), varBoolean) << name;
    // The type is checked before the value, since a boolean false would also convert to 0.
    for (const char* name :
         {"Nummer", "Typ", "LBProtokoll", "Stufenhoehe", "AGVESMinute", "LaktatRampeMinute"}) {
        EXPECT_EQ(varType(u.EsName(QLatin1String(name))->vWert), varInteger) << name;
        EXPECT_EQ(u.EsName(QLatin1String(name))->vWert.toInt(), 0) << name;
    }
}

TEST_F(StressDb, CopyFromAStoredTrainingProfileFillsTheFirstSixtySix) {
    // The values cover an integer, a text, a floating-point number, a boolean and a blob, so the
    // copy is tried on each kind.
    TLastProfil lp;
    lp.EsName(QStringLiteral("Nummer"))->vWert = 7;
    lp.EsName(QStringLiteral("Kuerzel"))->vWert = QStringLiteral("Stufe 50 W");
    lp.EsName(QStringLiteral("Belastungsform"))->vWert = QStringLiteral("BFSTUFE");
    lp.EsName(QStringLiteral("LBMaxSteigung"))->vWert = 12.5;
    lp.EsName(QStringLiteral("LaktatLBAutoStop"))->vWert = true;
    lp.EsName(QStringLiteral("AGSys"))->vWert = 220;
    setContent(lp.EsName(QStringLiteral("FRLastFrei")), "STUFEN");
    ASSERT_TRUE(lp.SaveToDB(db_.get(), TDataSetList{}, nullptr)) << boxes_.last().text.toStdString();
    // The source is read back from the database first, so the copy starts from values as a stored
    // profile delivers them, NULLs included.
    TLastProfil stored;
    stored.esPK->vWert = lp.esPK->vWert;
    ASSERT_TRUE(stored.ReadFromDB(db_.get(), nullptr));

    TULastProfil u;
    ASSERT_TRUE(u.CopyFrom(&stored, false, true));
    for (int i = 0; i < TLastProfil::nPropertyCount; ++i) {
        TEigenschaft* to = u.elEigenschaften->Objects(i);
        TEigenschaft* from = stored.elEigenschaften->Objects(i);
        // A blob's value lives in its stream, so the bytes are compared there; other properties
        // are compared by their variant.
        if (to->bBlob)
            EXPECT_EQ(content(to), content(from)) << i;
        else
            EXPECT_EQ(to->vWert, from->vWert) << i;
    }
    EXPECT_EQ(u.EsName(QStringLiteral("Kuerzel"))->vWert.toString(), QStringLiteral("Stufe 50 W"));
    EXPECT_EQ(content(u.EsName(QStringLiteral("FRLastFrei"))), QByteArray("STUFEN"));
    // The training profile has no counterpart for these three, so the copy leaves them empty.
    for (const char* name : {"Ereignis", "SWName", "SWVersion"})
        EXPECT_EQ(u.EsName(QLatin1String(name))->vWert.toString(), QString()) << name;
    // The copy does not carry keys over either: the new sub-record does not yet belong to a
    // patient or an examination.
    for (int i = 0; i < u.elForeignKeys->Count(); ++i)
        EXPECT_EQ(u.elForeignKeys->Objects(i)->vWert.toString(), QString()) << i;
}

TEST_F(StressDb, LoadProfileRowWithNullsReadsTheTenDefaultsAndKeepsOtherNulls) {
    auto u = makeStress();
    const QString key = u->InsertIntoDBSur(db_.get(), TDataSetList{}, nullptr);
    ASSERT_FALSE(key.isEmpty()) << boxes_.last().text.toStdString();
    // Sets 14 columns to NULL: the ten that have a default on reading and four that do not.
    exec({QStringLiteral(
              "update TBULASTPROFIL_ set NTYP_ = NULL, NLBPROTOKOLL_ = NULL, BLAKTATAUTO_ = NULL, "
              "BLAKTATLASTSTUFE_ = NULL, BLAKTATLASTRAMPE_ = NULL, NLAKTATRAMPEMINUTE_ = NULL, "
              "BLAKTATERHOLUNG_ = NULL, NLAKTATERHOLUNGMINUTE_ = NULL, BLBE1TYP_ = NULL, "
              "BLBE2TYP_ = NULL, BAGVESAKTIV_ = NULL, NAGVESMINUTE_ = NULL, BLAKTATLBAUTOSTOP_ = NULL, "
              "NANFANGSLAST_ = NULL where VCPATEREIGNISSUR_ = '%1'")
              .arg(key)});
    auto back = loader<TBelastungsEKG>(key);
    ASSERT_TRUE(back->ReadFromDB(db_.get(), nullptr));
    TULastProfil* lp = back->ulastProfil;
    struct Expect {
        const char* name;
        QVariant value;
    };
    // Typ and LBProtokoll become 1, the other eight false or 0. As makeStress stored Typ 2 and the
    // constructor gives 0, a 1 can only come from the handling of NULL.
    const Expect defaults[] = {
        {"Typ", qint32(1)},         {"LBProtokoll", qint32(1)},          {"LaktatAuto", false},
        {"LaktatLaststufe", false}, {"LaktatLastRampe", false},          {"LaktatRampeMinute", qint32(0)},
        {"LaktatErholung", false},  {"LaktatErholungMinute", qint32(0)}, {"LBE1Typ", false},
        {"LBE2Typ", false},
    };
    for (const Expect& d : defaults)
        EXPECT_EQ(lp->EsName(QLatin1String(d.name))->vWert, d.value) << d.name;
    // These four have no default on reading and must arrive as NULL, so that a value nobody
    // entered stays distinguishable from 0 or false.
    for (const char* name : {"AGVESAktiv", "AGVESMinute", "LaktatLBAutoStop", "Anfangslast"})
        EXPECT_TRUE(isNull(lp->EsName(QLatin1String(name))->vWert)) << name;
    EXPECT_EQ(lp->EsName(QStringLiteral("Kuerzel"))->vWert.toString(), QStringLiteral("Rampe"));

    // No row for the key ("*"): the constructor's values stay, Typ 0 included.
    exec({QStringLiteral("delete from TBUEREIGNIS_ where VCPATEREIGNISSUR_ = '%1' and VCEREIGNIS_ = "
                         "'UBEKGLPROF'")
              .arg(key)});
    auto missing = loader<TBelastungsEKG>(key);
    ASSERT_TRUE(missing->ReadFromDB(db_.get(), nullptr));
    // The statement removes the link row, and the profile is then no longer found for this
    // examination. That is not an error: the read still succeeds and marks the profile with this
    // key.
    EXPECT_EQ(missing->ulastProfil->esPK->vWert.toString(), QStringLiteral("*"));
    EXPECT_EQ(missing->ulastProfil->EsName(QStringLiteral("Typ"))->vWert, QVariant(qint32(0)));
    EXPECT_EQ(missing->ulastProfil->EsName(QStringLiteral("LBProtokoll"))->vWert, QVariant(qint32(0)));
    EXPECT_EQ(boxes_.count(), 0);
}

// ---- stress ECG ----

TEST_F(StressDb, StressKindCodeFollowsFlagsAndLoadForm) {
    // Flags and load form going in, and the event code expected in the examination's row.
    struct Case {
        bool spiro;
        bool laktat;
        const char* form;
        const char* stored;
    };
    // A load form that contains "spiro" in upper or lower case counts like the spiro flag. So
    // "bfRampe_Spiro" without flags gives UBEKG_SPIRO, and "xspiroX" with the lactate flag gives
    // both parts.
    const Case cases[] = {
        {false, false, "BFRAMPE", "UBEKG"},
        {true, false, "BFSTUFE", "UBEKG_SPIRO"},
        {false, true, "", "UBEKG_LAKTAT"},
        {true, true, "BFFREI", "UBEKG_SPIRO_LAKTAT"},
        {false, false, "bfRampe_Spiro", "UBEKG_SPIRO"},
        {false, true, "xspiroX", "UBEKG_SPIRO_LAKTAT"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        auto u = makeStress();
        u->SetbErgospirometrie(c.spiro);
        u->SetbLaktatUntersuchung(c.laktat);
        u->ulastProfil->EsName(QStringLiteral("Belastungsform"))->vWert = QLatin1String(c.form);
        const QString key = u->InsertIntoDBSur(db_.get(), TDataSetList{}, nullptr);
        ASSERT_FALSE(key.isEmpty());
        EXPECT_EQ(
            one(QStringLiteral("select VCEREIGNIS_ from TBPATEREIGNIS_ where VCSURROGAT_ = '%1'").arg(key)),
            QLatin1String(c.stored));
        // The codes of the sub-records stay the same for each kind of stress ECG; only the main
        // row's code varies.
        EXPECT_EQ(ofRow(QStringLiteral("TBULASTPROFIL_"), QStringLiteral("VCEREIGNIS_"), key),
                  QStringLiteral("UBEKGLPROF"));
        EXPECT_EQ(ofRow(QStringLiteral("TBUTRDAT_"), QStringLiteral("VCEREIGNIS_"), key),
                  QStringLiteral("UBEKGTREND"));

        // A read sets the flags the stored code names and clears none.
        auto fresh = loader<TBelastungsEKG>(key);
        ASSERT_TRUE(fresh->ReadFromDB(db_.get(), nullptr));
        const QString stored = QLatin1String(c.stored);
        // The flag can differ from the one set before the insert: with "bfRampe_Spiro" it was
        // false then, yet it reads back as true because the stored code names it.
        EXPECT_EQ(fresh->GetbErgospirometrie(), stored.contains(QLatin1String("SPIRO")));
        EXPECT_EQ(fresh->GetbLaktatUntersuchung(), stored.contains(QLatin1String("LAKTAT")));
        auto set = loader<TBelastungsEKG>(key);
        set->SetbErgospirometrie(true);
        set->SetbLaktatUntersuchung(true);
        ASSERT_TRUE(set->ReadFromDB(db_.get(), nullptr));
        EXPECT_TRUE(set->GetbErgospirometrie());
        EXPECT_TRUE(set->GetbLaktatUntersuchung());
        // The event code is the stored one even where the flags set beforehand say more, as with a
        // plain UBEKG read into an object with both flags on.
        EXPECT_EQ(set->Ereignis->vWert.toString(), stored);
    }
    EXPECT_EQ(boxes_.count(), 0);
}

TEST_F(StressDb, StressInsertReportsTheSameInBothTransactionModes) {
    for (const bool callers : {false, true}) {
        SCOPED_TRACE(callers ? "caller's transaction" : "own transaction");
        progress_.clear();
        auto u = makeStress();
        // The transaction object exists in both rounds but is started and passed on only in the
        // caller's round. Otherwise the insert gets a null pointer and uses one of its own.
        fb::Transaction tr(db_.get());
        if (callers)
            tr.start();
        const QString key = u->InsertIntoDBSur(db_.get(), TDataSetList{}, callers ? &tr : nullptr);
        ASSERT_FALSE(key.isEmpty()) << boxes_.last().text.toStdString();
        // The caller started this transaction, so the caller also has to commit it.
        if (callers)
            tr.commit();
        // The steps must not depend on who owns the transaction. Stress inserts report 0 twice at
        // the start, unlike the read.
        EXPECT_EQ(progress_.percents(), (Percents{0, 0, 5, 10, 25, 35, 45, 55, 65, 75, 85, 95, 100}));
        // Filtering by title loses no report, so each one carried the examination's title.
        EXPECT_EQ(progress_.percents(QStringLiteral("Belastungs-EKG")).size(), progress_.reports.size());
        // One link row for each of the seven sub-records.
        EXPECT_EQ(
            count(
                QStringLiteral("select count(*) from TBUEREIGNIS_ where VCPATEREIGNISSUR_ = '%1'").arg(key)),
            7);
    }
    progress_.clear();
    auto u = makeStress();
    // Without a database the insert fails straight away but still reports 0 and 100, so a progress
    // display is brought to its end.
    EXPECT_FALSE(u->InsertIntoDB(nullptr, TDataSetList{}, nullptr));
    EXPECT_EQ(progress_.percents(), (Percents{0, 100}));
}

TEST_F(StressDb, StressReadsWholeAndParametersOnly) {
    auto u = makeStress();
    const QString key = u->InsertIntoDBSur(db_.get(), TDataSetList{}, nullptr);
    ASSERT_FALSE(key.isEmpty());

    auto whole = loader<TBelastungsEKG>(key);
    progress_.clear();
    ASSERT_TRUE(whole->ReadFromDB(db_.get(), nullptr));
    // One step per part read. The shorter read below lacks 35, 45, 65, 75 and 85, which matches
    // the five sub-records it skips.
    EXPECT_EQ(progress_.percents(), (Percents{0, 5, 10, 25, 35, 45, 55, 65, 75, 85, 95, 100}));
    EXPECT_EQ(content(whole->blobSignal->Inhalt), QByteArray("EKG"));
    EXPECT_EQ(content(whole->blobIKGSignal->Inhalt), QByteArray("IKG"));
    EXPECT_EQ(content(whole->blobVermessung->Inhalt), QByteArray("VERM"));
    EXPECT_EQ(content(whole->utrDat->EsName(QStringLiteral("Pulskurve"))), QByteArray("PULS"));
    EXPECT_EQ(whole->ulastProfil->EsName(QStringLiteral("Kuerzel"))->vWert.toString(),
              QStringLiteral("Rampe"));
    EXPECT_EQ(whole->uparAusw->EsName(QStringLiteral("BefundetDurch"))->vWert.toString(),
              QStringLiteral("Dr. Weiß"));

    auto params = loader<TBelastungsEKG>(key);
    // The flag is looked at by ReadFromDB, so it has to be set before the call.
    params->bNurParameterLaden = true;
    progress_.clear();
    ASSERT_TRUE(params->ReadFromDB(db_.get(), nullptr));
    EXPECT_EQ(progress_.percents(), (Percents{0, 5, 10, 25, 55, 95, 100}));
    // A skipped sub-record keeps the key of a new record. That is how it can be told from one that
    // was read.
    for (TDBObject* skipped :
         std::initializer_list<TDBObject*>{params->blobSignal, params->blobIKGSignal, params->utrDat,
                                           params->ulastProfil, params->blobVermessung})
        EXPECT_EQ(skipped->esPK->vWert.toString(), QStringLiteral("NEWSUR"))
            << skipped->ClassName().toStdString();
    EXPECT_DOUBLE_EQ(params->uparAufn->EsName(QStringLiteral("Abtastrate"))->vWert.toDouble(), 500.0);
    EXPECT_EQ(params->uparAusw->EsName(QStringLiteral("BefundetDurch"))->vWert.toString(),
              QStringLiteral("Dr. Weiß"));

    // The update after it changes the findings and leaves the unread trend and measurement data alone.
    params->uparAusw->EsName(QStringLiteral("BefundetDurch"))->vWert = QStringLiteral("Dr. Neu");
    progress_.clear();
    EXPECT_TRUE(params->UpdateInDB(db_.get(), TDataSetList{}, nullptr));
    EXPECT_EQ(progress_.percents(), (Percents{0, 15, 55, 95, 100}));
    EXPECT_EQ(ofRow(QStringLiteral("TBUPARAUSW_"), QStringLiteral("VCBEFUNDETDURCH_"), key),
              QStringLiteral("Dr. Neu"));
    // The unread trend object still holds fresh values, a count of 0 among them. Had the update
    // written it, the 3 from the insert would be gone.
    EXPECT_EQ(ofRow(QStringLiteral("TBUTRDAT_"), QStringLiteral("NANZAHLPULS_"), key), QStringLiteral("3"));
    EXPECT_EQ(
        one(QStringLiteral("select BLINHALT_ from TBBLOBS_ where VCPATEREIGNISSUR_ = '%1' and VCEREIGNIS_ = "
                           "'UBEKGVERM'")
                .arg(key)),
        QStringLiteral("VERM"));
    EXPECT_EQ(boxes_.count(), 0);
}

TEST_F(StressDb, StressUpdateWritesFindingsTrendAndMeasurementOnly) {
    auto u = makeStress();
    const QString key = u->InsertIntoDBSur(db_.get(), TDataSetList{}, nullptr);
    ASSERT_FALSE(key.isEmpty());
    // Every part of the stored examination is changed in memory, so the queries below show which
    // changes the update writes and which it leaves out.
    u->SetbLaktatUntersuchung(true);
    setContent(u->Divers, "NEU");
    u->uparAufn->EsName(QStringLiteral("Abtastrate"))->vWert = 1000.0;
    u->uparAusw->EsName(QStringLiteral("BefundetDurch"))->vWert = QStringLiteral("Dr. Neu");
    setContent(u->blobSignal->Inhalt, "EKG-NEU");
    setContent(u->blobIKGSignal->Inhalt, "IKG-NEU");
    u->utrDat->EsName(QStringLiteral("AnzahlPuls"))->vWert = 9;
    u->ulastProfil->EsName(QStringLiteral("Kuerzel"))->vWert = QStringLiteral("anders");
    setContent(u->blobVermessung->Inhalt, "VERM-NEU");
    ASSERT_TRUE(u->UpdateInDB(db_.get(), TDataSetList{}, nullptr)) << boxes_.last().text.toStdString();

    // The lactate flag was turned on after the insert, but the update does not touch the main row,
    // so the code stays UBEKG and the Divers blob stays empty.
    EXPECT_EQ(one(QStringLiteral("select VCEREIGNIS_ from TBPATEREIGNIS_ where VCSURROGAT_ = '%1'").arg(key)),
              QStringLiteral("UBEKG"));
    EXPECT_EQ(one(QStringLiteral("select BLDIVERS_ from TBPATEREIGNIS_ where VCSURROGAT_ = '%1'").arg(key)),
              QString());
    // Recording parameters, load profile and both signals keep what the insert stored; evaluation,
    // trend and measurement take the new values.
    EXPECT_EQ(ofRow(QStringLiteral("TBUPARAUFN_"), QStringLiteral("DPABTASTRATE_"), key).toDouble(), 500.0);
    EXPECT_EQ(ofRow(QStringLiteral("TBULASTPROFIL_"), QStringLiteral("VCKUERZEL_"), key),
              QStringLiteral("Rampe"));
    // Picks one of the examination's three blob rows by its event code.
    auto blob = [&](const char* code) {
        return one(QStringLiteral("select BLINHALT_ from TBBLOBS_ where VCPATEREIGNISSUR_ = '%1' and "
                                  "VCEREIGNIS_ = '%2'")
                       .arg(key, QLatin1String(code)));
    };
    EXPECT_EQ(blob("UBEKGSIGN"), QStringLiteral("EKG"));
    EXPECT_EQ(blob("UBIKGSIGN"), QStringLiteral("IKG"));
    EXPECT_EQ(blob("UBEKGVERM"), QStringLiteral("VERM-NEU"));
    EXPECT_EQ(ofRow(QStringLiteral("TBUPARAUSW_"), QStringLiteral("VCBEFUNDETDURCH_"), key),
              QStringLiteral("Dr. Neu"));
    EXPECT_EQ(ofRow(QStringLiteral("TBUTRDAT_"), QStringLiteral("NANZAHLPULS_"), key), QStringLiteral("9"));
}

// An update packs the compressed values it writes before it holds the patient's row: another workstation
// can take the row at every packing. Packing a large recording takes seconds, and a save of that patient
// would wait for it.
TEST_F(StressDb, StressUpdatePacksBeforeThePatientIsHeld) {
    auto u = makeStress();
    const QString key = u->InsertIntoDBSur(db_.get(), TDataSetList{}, nullptr);
    ASSERT_FALSE(key.isEmpty());
    // The measurement blob is the one value this test marks as compressed, which is why exactly
    // one packing is expected.
    u->blobVermessung->Inhalt->SetbKomprimiert(true);
    setContent(u->blobVermessung->Inhalt, QByteArray(20000, 'V'));

    // A second connection stands for the other workstation. Its lock request can conflict with the
    // update's transaction, which a request inside that same transaction could not.
    auto other = attach();
    int packings = 0;
    int packingsWhileHeld = 0;
    // The hook runs at the start of each packing, in the middle of the update. It refers to locals
    // of this test, so the previous hook must be back before they go away.
    const auto before = setZipStartForTesting([&] {
        ++packings;
        // With nowait a held row gives an error at once. Waiting would hang here, because the
        // update that holds the row cannot go on until this hook returns.
        fb::Transaction tr(other.get(), {QStringLiteral("read_committed"), QStringLiteral("rec_version"),
                                         QStringLiteral("nowait")});
        tr.start();
        // In Firebird, "with lock" takes the lock as each row is fetched, so the fetch has to be
        // inside the try block as well as the execute.
        fb::Statement st(tr, QStringLiteral("select VCSURROGAT_ from TBPATIENT_ where VCSURROGAT_ = 'PAT1' "
                                            "with lock"));
        try {
            st.execute();
            st.next();
        } catch (const fb::FbError& e) {
            // Only a lock conflict means that the update holds the patient; another kind of error
            // fails the test.
            EXPECT_TRUE(e.isLockConflict()) << e.what();
            ++packingsWhileHeld;
        }
        // Gives the patient's row back, since the update still needs it after the packing.
        tr.rollback();
    });
    const bool ok = u->UpdateInDB(db_.get(), TDataSetList{}, nullptr);
    // Comes before the check of the result, because a failed ASSERT leaves the test and would keep
    // the hook installed.
    setZipStartForTesting(before);
    ASSERT_TRUE(ok) << boxes_.last().text.toStdString();
    EXPECT_EQ(packings, 1);
    EXPECT_EQ(packingsWhileHeld, 0);

    // What was packed ahead is what is stored.
    auto back = loader<TBelastungsEKG>(key);
    ASSERT_TRUE(back->ReadFromDB(db_.get(), nullptr));
    EXPECT_EQ(content(back->blobVermessung->Inhalt), QByteArray(20000, 'V'));
}

TEST_F(StressDb, StressChangeCreateUserDateStopsAtAFailingTrendBeforeMeasurementAndProfile) {
    auto u = makeStress();
    const QString key = u->InsertIntoDBSur(db_.get(), TDataSetList{}, nullptr);
    ASSERT_FALSE(key.isEmpty());
    u->VFName(QStringLiteral("CreateUser"))->vWert = QStringLiteral("QUELLE");
    // Each sub-record gets the new creator, and then the trend gets one of 100 characters, which
    // its column cannot hold.
    for (TDBObject* t : u->Teile())
        t->VFName(QStringLiteral("CreateUser"))->vWert = QStringLiteral("QUELLE");
    u->utrDat->VFName(QStringLiteral("CreateUser"))->vWert = QString(100, QLatin1Char('X'));
    EXPECT_FALSE(u->ChangeCreateUserDate(db_.get(), nullptr));
    EXPECT_EQ(boxes_.count(), 1);
    auto creator = [&](const char* table, const char* code) {
        return one(QStringLiteral(
                       "select VCCREATEUSER_ from %1 where VCPATEREIGNISSUR_ = '%2' and VCEREIGNIS_ = '%3'")
                       .arg(QLatin1String(table), key, QLatin1String(code)));
    };
    // The parts changed before the failing trend keep their new creator: the failure does not undo
    // them.
    EXPECT_EQ(creator("TBUPARAUFN_", "UBEKGPARAUFN"), QStringLiteral("QUELLE"));
    EXPECT_EQ(creator("TBBLOBS_", "UBIKGSIGN"), QStringLiteral("QUELLE"));
    // From the trend on, the rows still show EKG, the creator stored by the insert.
    EXPECT_EQ(creator("TBUTRDAT_", "UBEKGTREND"), QStringLiteral("EKG"));
    EXPECT_EQ(creator("TBBLOBS_", "UBEKGVERM"), QStringLiteral("EKG"));
    EXPECT_EQ(creator("TBULASTPROFIL_", "UBEKGLPROF"), QStringLiteral("EKG"));

    // Mended, the measurement data comes before the load profile: a failing profile is reached last.
    u->utrDat->VFName(QStringLiteral("CreateUser"))->vWert = QStringLiteral("QUELLE");
    u->ulastProfil->VFName(QStringLiteral("CreateUser"))->vWert = QString(100, QLatin1Char('X'));
    EXPECT_FALSE(u->ChangeCreateUserDate(db_.get(), nullptr));
    // The second call gets past the trend and changes the measurement data before it fails at the
    // profile, which shows the order of those two.
    EXPECT_EQ(creator("TBBLOBS_", "UBEKGVERM"), QStringLiteral("QUELLE"));
    EXPECT_EQ(creator("TBULASTPROFIL_", "UBEKGLPROF"), QStringLiteral("EKG"));
}

// A load profile that does not fit its row fails the stress ECG's insert after six sub-records were
// written: nothing of the examination may remain, in both transaction modes.
TEST_F(StressDb, StressSubRecordThatCannotBeStoredLeavesNoTrace) {
    for (const bool callers : {false, true}) {
        SCOPED_TRACE(callers ? "caller's transaction" : "own transaction");
        boxes_.clear();
        auto u = makeStress();
        // 4000 characters do not fit the column, so the database refuses the row.
        u->ulastProfil->EsName(QStringLiteral("Kuerzel"))->vWert = QString(4000, QLatin1Char('K'));
        fb::Transaction tr(db_.get());
        if (callers)
            tr.start();
        EXPECT_TRUE(u->InsertIntoDBSur(db_.get(), TDataSetList{}, callers ? &tr : nullptr).isEmpty());
        EXPECT_EQ(boxes_.count(), 1);
        // The insert leaves a caller's transaction to its owner, who has to roll it back. In the
        // other round the insert itself must have undone its rows.
        if (callers)
            tr.rollback();
        EXPECT_EQ(rowsOfPatient(), 0);
        // The object has to match the database again: it still counts as new, and its sub-records
        // carry the key of a new record although six of them had already been written.
        EXPECT_TRUE(u->bNeu);
        for (TDBObject* t : u->Teile())
            EXPECT_EQ(t->esPK->vWert.toString(), QStringLiteral("NEWSUR"));
    }
}

TEST_F(StressDb, StressDeleteRemovesEveryRow) {
    auto u = makeStress();
    const QString key = u->InsertIntoDBSur(db_.get(), TDataSetList{}, nullptr);
    ASSERT_FALSE(key.isEmpty());
    // One main row, seven sub-records and seven links, 15 rows in all.
    EXPECT_EQ(rowsOfPatient(), 1 + 7 + 7);
    progress_.clear();
    // The cast gives the null argument the type DataSet*, so overload resolution sees a single
    // data set and not a bare nullptr.
    ASSERT_TRUE(u->DeleteFromDB(db_.get(), static_cast<DataSet*>(nullptr), nullptr));
    EXPECT_EQ(progress_.percents(), (Percents{30, 30, 100, 100}));
    // The links have to go as well, since the count includes TBUEREIGNIS_.
    EXPECT_EQ(rowsOfPatient(), 0);
}

// ---- rhythm ECG ----

TEST_F(StressDb, RhythmInsertReportsTheSameInBothTransactionModes) {
    for (const bool callers : {false, true}) {
        SCOPED_TRACE(callers ? "caller's transaction" : "own transaction");
        progress_.clear();
        auto u = makeRhythm();
        fb::Transaction tr(db_.get());
        if (callers)
            tr.start();
        const QString key = u->InsertIntoDBSur(db_.get(), TDataSetList{}, callers ? &tr : nullptr);
        ASSERT_FALSE(key.isEmpty()) << boxes_.last().text.toStdString();
        if (callers)
            tr.commit();
        // The steps are the same in both rounds but differ from those of the stress ECG, with a
        // single 0 at the start.
        EXPECT_EQ(progress_.percents(), (Percents{0, 5, 10, 15, 20, 35, 50, 65, 80, 95, 100}));
        EXPECT_EQ(progress_.percents(QStringLiteral("Rhythmus-EKG")).size(), progress_.reports.size());
        EXPECT_EQ(
            one(QStringLiteral("select VCEREIGNIS_ from TBPATEREIGNIS_ where VCSURROGAT_ = '%1'").arg(key)),
            QStringLiteral("URYEKG"));
        // Six links, one fewer than for the stress ECG, because a rhythm ECG has no load profile.
        EXPECT_EQ(
            count(
                QStringLiteral("select count(*) from TBUEREIGNIS_ where VCPATEREIGNISSUR_ = '%1'").arg(key)),
            6);
    }
    progress_.clear();
    auto u = makeRhythm();
    EXPECT_FALSE(u->InsertIntoDB(nullptr, TDataSetList{}, nullptr));
    EXPECT_FALSE(u->UpdateInDB(nullptr, TDataSetList{}, nullptr));
    // The recorder was cleared once for both calls, so each failing call adds its own pair of 0
    // and 100.
    EXPECT_EQ(progress_.percents(), (Percents{0, 100, 0, 100}));
}

TEST_F(StressDb, RhythmReadsWholeAndParametersOnlyWithTheTrend) {
    auto u = makeRhythm();
    const QString key = u->InsertIntoDBSur(db_.get(), TDataSetList{}, nullptr);
    ASSERT_FALSE(key.isEmpty());

    auto whole = loader<TRhythmusEKG>(key);
    progress_.clear();
    ASSERT_TRUE(whole->ReadFromDB(db_.get(), nullptr));
    EXPECT_EQ(progress_.percents(), (Percents{0, 5, 10, 15, 20, 30, 40, 60, 80, 95, 100}));
    EXPECT_EQ(content(whole->blobSignal->Inhalt), QByteArray("EKG"));
    EXPECT_EQ(content(whole->blobIKGSignal->Inhalt), QByteArray("IKG"));
    EXPECT_EQ(content(whole->blobVermessung->Inhalt), QByteArray("VERM"));

    auto params = loader<TRhythmusEKG>(key);
    // For a rhythm ECG this flag still loads the trend, unlike for the stress ECG. Only signals
    // and measurement data are left out.
    params->bNurParameterLaden = true;
    progress_.clear();
    ASSERT_TRUE(params->ReadFromDB(db_.get(), nullptr));
    // The shorter read has a scale of its own: 35 and 65 do not occur in the whole read above.
    EXPECT_EQ(progress_.percents(), (Percents{0, 5, 10, 15, 35, 65, 95, 100}));
    EXPECT_EQ(content(params->utrDat->EsName(QStringLiteral("Pulskurve"))), QByteArray("PULS"));
    // Signal and measurement objects were not read and keep the key of a new record.
    EXPECT_EQ(params->blobVermessung->esPK->vWert.toString(), QStringLiteral("NEWSUR"));
    EXPECT_EQ(params->blobSignal->esPK->vWert.toString(), QStringLiteral("NEWSUR"));

    // Its update leaves the unread measurement data as stored.
    params->utrDat->EsName(QStringLiteral("AnzahlPuls"))->vWert = 4;
    progress_.clear();
    EXPECT_TRUE(params->UpdateInDB(db_.get(), TDataSetList{}, nullptr));
    EXPECT_EQ(progress_.percents(), (Percents{0, 5, 55, 75, 90, 100}));
    // The trend was read, so the update writes it and the new count arrives.
    EXPECT_EQ(ofRow(QStringLiteral("TBUTRDAT_"), QStringLiteral("NANZAHLPULS_"), key), QStringLiteral("4"));
    // Had the unread measurement object been written, its empty content would have replaced these
    // bytes.
    EXPECT_EQ(
        one(QStringLiteral("select BLINHALT_ from TBBLOBS_ where VCPATEREIGNISSUR_ = '%1' and VCEREIGNIS_ = "
                           "'URYEKGVERM'")
                .arg(key)),
        QStringLiteral("VERM"));
    EXPECT_EQ(boxes_.count(), 0);
}

TEST_F(StressDb, RhythmUpdateLeavesRowParametersAndSignals) {
    auto u = makeRhythm();
    const QString key = u->InsertIntoDBSur(db_.get(), TDataSetList{}, nullptr);
    ASSERT_FALSE(key.isEmpty());
    // As in the stress update test, parts that may be written and parts that may not are both
    // changed, so the queries can tell them apart.
    setContent(u->Divers, "NEU");
    u->uparAufn->EsName(QStringLiteral("Abtastrate"))->vWert = 1000.0;
    setContent(u->blobSignal->Inhalt, "EKG-NEU");
    setContent(u->blobIKGSignal->Inhalt, "IKG-NEU");
    setContent(u->blobVermessung->Inhalt, "VERM-NEU");
    u->uparAusw->EsName(QStringLiteral("Pathologisch"))->vWert = true;
    ASSERT_TRUE(u->UpdateInDB(db_.get(), TDataSetList{}, nullptr));
    // The update skips the main row, the recording parameters and the two signals: Divers stays
    // empty and the sampling rate stays at 500.
    EXPECT_EQ(one(QStringLiteral("select BLDIVERS_ from TBPATEREIGNIS_ where VCSURROGAT_ = '%1'").arg(key)),
              QString());
    EXPECT_EQ(ofRow(QStringLiteral("TBUPARAUFN_"), QStringLiteral("DPABTASTRATE_"), key).toDouble(), 500.0);
    // Selects by event code, as the examination has several blob rows. The rhythm codes begin with
    // URY where the stress ones begin with UB.
    auto blob = [&](const char* code) {
        return one(QStringLiteral("select BLINHALT_ from TBBLOBS_ where VCPATEREIGNISSUR_ = '%1' and "
                                  "VCEREIGNIS_ = '%2'")
                       .arg(key, QLatin1String(code)));
    };
    EXPECT_EQ(blob("URYEKGSIGN"), QStringLiteral("EKG"));
    EXPECT_EQ(blob("URYIKGSIGN"), QStringLiteral("IKG"));
    EXPECT_EQ(blob("URYEKGVERM"), QStringLiteral("VERM-NEU"));
    // The evaluation is written; a boolean true is stored as 1.
    EXPECT_EQ(ofRow(QStringLiteral("TBUPARAUSW_"), QStringLiteral("BPATHOLOGISCH_"), key),
              QStringLiteral("1"));
}

} // namespace
} // namespace orv::test::belastungsekgtest
