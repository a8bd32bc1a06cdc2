// Two workstations (two connections, each with its own data module and transactions) save the same
// record: a value changed only on the other one survives, the same value changed on both is refused. Built
// without ORV_STORAGE_SERVER on an embedded database, with it on the isolated server.
#include "db/eddmPatient.h"
#include "platform/DateTime.h"
#include "records/edcBelastungsEKG.h"
#include "records/edcPatADat.h"
#include "records/edcPatient.h"
#include "records/edcRuheEKG.h"
#include "records/edcUParAufn.h"
#include "records/edcUParAusw.h"
#include "tests/storage/StorageTestSupport.h"
#include "training/edcLastprofil.h"
#include "training/edcpattrkdat.h"
#include "training/edcTrGruppe.h"

#include <QUuid>

#include <algorithm>
#include <functional>

namespace orv::test::concurrentsavetest {
namespace {

QVariant& wert(TDBObject& r, const char* name) {
    return r.EsName(QLatin1String(name))->vWert;
}

// One workstation: its connection, its data module and the record it has open.
struct Workstation {
    std::unique_ptr<fb::Attachment> db;
    std::unique_ptr<TdmPat> dm = std::make_unique<TdmPat>();
    std::unique_ptr<TDBObject> record;
};

// A record kind under test. `store` makes the record on the first workstation and returns its key;
// `open` reads it; `contested` sets the value both may change ('A' or 'B' gives that side's value) and
// `contestedValue` tells it; `other` changes another value of the same save and `otherValue` tells it.
struct Case {
    const char* name;
    std::function<QString(fb::Attachment*, TdmPat*)> store;
    std::function<std::unique_ptr<TDBObject>(fb::Attachment*, TdmPat*, const QString& key)> open;
    std::function<void(TDBObject&, char side)> contested;
    std::function<QString(TDBObject&)> contestedValue;
    std::function<void(TDBObject&)> other;
    std::function<QString(TDBObject&)> otherValue;
    const char* kindInBox;
    const char* valueInBox;
    const char* shownInBox; // how the box names the record
};

TPatient& patient(TDBObject& r) {
    return static_cast<TPatient&>(r);
}

QString storePatient(fb::Attachment* db, TdmPat* dm) {
    TPatient p(awReha, dm, false);
    wert(p, "Name") = QStringLiteral("Muster");
    wert(p, "Vorname") = QStringLiteral("Eva");
    wert(p, "Geschlecht") = QStringLiteral("W");
    wert(p, "GebDatum") = wallClock(QDate(1961, 5, 2), QTime(0, 0));
    wert(p, "AktGewicht") = 64.5;
    wert(p, "AktGroesse") = 171.0;
    wert(*p.ptkdAkt, "AGHF") = 110;
    return p.InsertIntoDBSur(db, {}, nullptr);
}

std::unique_ptr<TDBObject> openPatient(fb::Attachment* db, TdmPat* dm, const QString& key) {
    auto p = std::make_unique<TPatient>(awReha, dm, false);
    p->esPK->vWert = key;
    EXPECT_TRUE(p->ReadFromDB(db, nullptr));
    return p;
}

void renamePatient(TDBObject& r) {
    wert(r, "Name") = QStringLiteral("Neuname");
}
QString patientName(TDBObject& r) {
    return wert(r, "Name").toString();
}

std::unique_ptr<TRuheEKG> makeEkg(TdmPat* dm) {
    auto u = std::make_unique<TRuheEKG>(QStringLiteral("PAT1"), dm);
    for (TDBObject* t : u->Teile()) {
        t->EsName(QStringLiteral("SWName"))->vWert = QStringLiteral("TESTCLIENT");
        t->EsName(QStringLiteral("SWVersion"))->vWert = QStringLiteral("2.0.4");
    }
    u->uparAufn->EsName(QStringLiteral("UBeginn"))->vWert = wallClock(QDate(2021, 2, 3), QTime(14, 5));
    u->uparAusw->EsName(QStringLiteral("BefundetDurch"))->vWert = QStringLiteral("Dr. Weiß");
    setContent(u->uparAusw->EsName(QStringLiteral("Befund")), "Sinusrhythmus");
    setContent(u->blobSignal->Inhalt, "SIGNAL");
    return u;
}

TUParAusw& findings(TDBObject& r) {
    return *static_cast<TRuheEKG&>(r).uparAusw;
}

TTrGruppe& group(TDBObject& r) {
    return static_cast<TTrGruppe&>(r);
}

// A training group with a name staff know it by and patient P1 on place 1, as its dialog stores it.
QString storeGroup(fb::Attachment* db, TdmPat*) {
    // A place is filled only with a stored patient: the group's save holds his row.
    {
        fb::Transaction tr(db);
        tr.start();
        for (const char* key : {"P1", "P2", "P3", "P5", "P7"}) {
            fb::Statement st(tr,
                             QStringLiteral("execute block as begin if (not exists(select 1 from TBPATIENT_ "
                                            "where VCSURROGAT_ = '%1')) then insert into TBPATIENT_ "
                                            "(VCSURROGAT_, VCNAME_) values ('%1', 'Platz'); end")
                                 .arg(QLatin1String(key)));
            st.execute();
        }
        tr.commit();
    }
    TTrGruppe g(nullptr, nullptr, awReha);
    // Its own short name: the server's database is shared by the program's tests.
    wert(g, "Kuerzel") = QStringLiteral("HSG") + QUuid::createUuid().toString(QUuid::Id128).left(8);
    wert(g, "Name") = QStringLiteral("Herzsport Dienstag");
    g.slPatientenKeys = QStringList(TTrGruppe::nPlaetze, QString());
    g.slPatientenNamen = QStringList(TTrGruppe::nPlaetze, QString());
    g.slPatientenKeys[0] = QStringLiteral("P1");
    g.slPatientenNamen[0] = QStringLiteral("Ahrens, Jörg");
    return g.InsertIntoDBSur(db, {}, nullptr);
}

std::unique_ptr<TDBObject> openGroup(fb::Attachment* db, TdmPat*, const QString& key) {
    auto g = std::make_unique<TTrGruppe>(nullptr, nullptr, awReha);
    g->esPK->vWert = key;
    EXPECT_TRUE(g->ReadFromDB(db, nullptr));
    return g;
}

void placePatient(TDBObject& r, int place, const QString& key, const QString& name) {
    group(r).slPatientenKeys[place - 1] = key;
    group(r).slPatientenNamen[place - 1] = name;
}

QString groupPlaces(TDBObject& r) {
    return group(r).slPatientenKeys.mid(0, 8).join(QLatin1Char('|'));
}

const Case kCases[] = {
    {"training target heart rate", storePatient, openPatient,
     [](TDBObject& r, char side) { wert(*patient(r).ptkdAkt, "AGHF") = side == 'A' ? 130 : 125; },
     [](TDBObject& r) { return wert(*patient(r).ptkdAkt, "AGHF").toString(); }, renamePatient, patientName,
     "Trainings-Stammdaten des Patienten", "Alarmgrenze Herzfrequenz: hier gelesen", "Eva, geb. 02.05.1961"},
    {"weight", storePatient, openPatient,
     [](TDBObject& r, char side) { wert(r, "AktGewicht") = side == 'A' ? 70.25 : 80.5; },
     [](TDBObject& r) { return QString::number(wert(r, "AktGewicht").toDouble()); }, renamePatient,
     patientName, "Patientendaten", "Akt. Gewicht: hier gelesen", "Eva, geb. 02.05.1961"},
    {"findings author",
     [](fb::Attachment* db, TdmPat* dm) { return makeEkg(dm)->InsertIntoDBSur(db, {}, nullptr); },
     [](fb::Attachment* db, TdmPat* dm, const QString& key) -> std::unique_ptr<TDBObject> {
         auto u = std::make_unique<TRuheEKG>(QString(), dm);
         u->esPK->vWert = key;
         EXPECT_TRUE(u->ReadFromDB(db, nullptr));
         return u;
     },
     [](TDBObject& r, char side) {
         wert(findings(r), "BefundetDurch") = side == 'A' ? QStringLiteral("Dr. A") : QStringLiteral("Dr. B");
     },
     [](TDBObject& r) { return wert(findings(r), "BefundetDurch").toString(); },
     [](TDBObject& r) { wert(findings(r), "Pathologisch") = true; },
     [](TDBObject& r) { return QString::number(wert(findings(r), "Pathologisch").toBool()); },
     "Befund der Untersuchung", "Befundet durch: hier gelesen", "vom 03.02.2021"},
    {"treadmill grade", storePatient, openPatient,
     [](TDBObject& r, char side) { wert(*patient(r).ptkdAkt, "LBTPM") = side == 'A' ? 5.5f : 7.5f; },
     [](TDBObject& r) { return QString::number(wert(*patient(r).ptkdAkt, "LBTPM").toDouble()); },
     renamePatient, patientName, "Trainings-Stammdaten des Patienten",
     "Steigung (Laufband Trainingsphase): hier gelesen 5", "Eva, geb. 02.05.1961"},
    {"group running time", storeGroup, openGroup,
     [](TDBObject& r, char side) { wert(r, "GruppenLaufzeit") = side == 'A' ? 12.0 : 14.0; },
     [](TDBObject& r) { return QString::number(wert(r, "GruppenLaufzeit").toDouble()); },
     [](TDBObject& r) { placePatient(r, 2, QStringLiteral("P2"), QStringLiteral("Brandt, Uwe")); },
     groupPlaces, "Trainingsgruppe", "Gruppenlaufzeit: hier gelesen", "Herzsport Dienstag"},
};

class ConcurrentSave : public StorageBackendTest {
protected:
    void SetUp() override {
        StorageBackendTest::SetUp();
        SetPatTrKDatCreator([](TPatient* owner) { return std::make_unique<TPatTrKDat>(owner); });
    }
    void TearDown() override {
        SetPatTrKDatCreator({});
        StorageBackendTest::TearDown();
    }
    // Both workstations open the stored record of the case.
    void openOnBoth(const Case& c) {
        {
            TdmPat dm;
            auto db = attach();
            key_ = c.store(db.get(), &dm);
        }
        ASSERT_FALSE(key_.isEmpty()) << boxes_.last().text.toStdString();
        a_.db = attach();
        b_.db = attach();
        a_.record = c.open(a_.db.get(), a_.dm.get(), key_);
        b_.record = c.open(b_.db.get(), b_.dm.get(), key_);
    }
    // The record as a third workstation reads it now.
    std::unique_ptr<TDBObject> stored(const Case& c) {
        TdmPat dm;
        auto db = attach();
        return c.open(db.get(), &dm, key_);
    }

    QString key_;
    Workstation a_;
    Workstation b_;
};

TEST_P(ConcurrentSave, AValueChangedOnlyOnTheOtherWorkstationSurvivesASave) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        openOnBoth(c);
        const QString initialOther = c.otherValue(*a_.record);
        c.contested(*b_.record, 'B');
        const QString fromB = c.contestedValue(*b_.record);
        ASSERT_TRUE(b_.record->SaveToDB(b_.db.get(), TDataSetList{}, nullptr))
            << boxes_.last().text.toStdString();

        c.other(*a_.record);
        const QString fromA = c.otherValue(*a_.record);
        ASSERT_NE(fromA, initialOther);
        ASSERT_TRUE(a_.record->SaveToDB(a_.db.get(), TDataSetList{}, nullptr))
            << boxes_.last().text.toStdString();

        auto now = stored(c);
        EXPECT_EQ(c.contestedValue(*now), fromB);
        EXPECT_EQ(c.otherValue(*now), fromA);
        EXPECT_EQ(boxes_.count(), 0) << boxes_.last().text.toStdString();
    }
}

// The host sets the database name for its next connect while this workstation is still connected: the
// save still writes only what was changed here, and the other workstation's value stays. (Taken for a
// record read in another database, every value it holds was written, the other workstation's overwritten
// unseen.)
TEST_P(ConcurrentSave, ANameSetForTheNextConnectKeepsTheOtherWorkstationsValue) {
    const Case& c = *std::find_if(std::begin(kCases), std::end(kCases),
                                  [](const Case& k) { return QLatin1String(k.name) == "findings author"; });
    openOnBoth(c);
    c.contested(*b_.record, 'B');
    const QString fromB = c.contestedValue(*b_.record);
    ASSERT_TRUE(b_.record->SaveToDB(b_.db.get(), TDataSetList{}, nullptr)) << boxes_.last().text.toStdString();

    a_.db->setDatabaseName(a_.db->databaseName() + QStringLiteral(".naechstes"));
    c.other(*a_.record);
    const QString fromA = c.otherValue(*a_.record);
    ASSERT_TRUE(a_.record->SaveToDB(a_.db.get(), TDataSetList{}, nullptr)) << boxes_.last().text.toStdString();

    auto now = stored(c);
    EXPECT_EQ(c.contestedValue(*now), fromB);
    EXPECT_EQ(c.otherValue(*now), fromA);
    EXPECT_EQ(boxes_.count(), 0) << boxes_.last().text.toStdString();
}

TEST_P(ConcurrentSave, TheSameValueChangedOnBothIsRefusedWithABoxAndNothingIsWritten) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        boxes_.clear();
        openOnBoth(c);
        const QString initialOther = c.otherValue(*a_.record);
        c.contested(*b_.record, 'B');
        const QString fromB = c.contestedValue(*b_.record);
        ASSERT_TRUE(b_.record->SaveToDB(b_.db.get(), TDataSetList{}, nullptr))
            << boxes_.last().text.toStdString();

        c.other(*a_.record);
        const QString otherFromA = c.otherValue(*a_.record);
        c.contested(*a_.record, 'A');
        EXPECT_FALSE(a_.record->SaveToDB(a_.db.get(), TDataSetList{}, nullptr));
        ASSERT_EQ(boxes_.count(), 1);
        const QString box = boxes_.last().text;
        EXPECT_TRUE(box.contains(QLatin1String(c.kindInBox))) << box.toStdString();
        EXPECT_TRUE(box.contains(QLatin1String(c.valueInBox))) << box.toStdString();
        EXPECT_TRUE(box.contains(QString::fromUtf8(c.shownInBox))) << box.toStdString();
        EXPECT_TRUE(box.contains(QStringLiteral("an anderer Stelle"))) << box.toStdString();
        EXPECT_FALSE(box.contains(key_)) << box.toStdString();

        auto now = stored(c);
        EXPECT_EQ(c.contestedValue(*now), fromB);
        EXPECT_EQ(c.otherValue(*now), initialOther);
        // The refused workstation shows what is stored now for the value that conflicted and keeps the
        // change that did not; its next save writes that change.
        EXPECT_EQ(c.contestedValue(*a_.record), fromB);
        EXPECT_EQ(c.otherValue(*a_.record), otherFromA);
        ASSERT_TRUE(a_.record->SaveToDB(a_.db.get(), TDataSetList{}, nullptr))
            << boxes_.last().text.toStdString();
        now = stored(c);
        EXPECT_EQ(c.contestedValue(*now), fromB);
        EXPECT_EQ(c.otherValue(*now), otherFromA);
        c.contested(*a_.record, 'A');
        const QString fromA = c.contestedValue(*a_.record);
        ASSERT_TRUE(a_.record->SaveToDB(a_.db.get(), TDataSetList{}, nullptr))
            << boxes_.last().text.toStdString();
        EXPECT_EQ(c.contestedValue(*stored(c)), fromA);
    }
}

// The training key data saved from their own window, without the patient's save around them: a refusal
// still names the patient they belong to, by name and birth date.
TEST_P(ConcurrentSave, TrainingKeyDataSavedAloneNameTheirPatientWhenRefused) {
    const Case& c = kCases[0];
    ASSERT_EQ(std::string(c.kindInBox), "Trainings-Stammdaten des Patienten");
    openOnBoth(c);
    c.contested(*b_.record, 'B');
    ASSERT_TRUE(b_.record->SaveToDB(b_.db.get(), TDataSetList{}, nullptr))
        << boxes_.last().text.toStdString();
    TDBObject& hier = *static_cast<TPatient&>(*a_.record).ptkdAkt;
    wert(hier, "AGHF") = 130;
    boxes_.clear();
    EXPECT_FALSE(hier.SaveToDB(a_.db.get(), TDataSetList{}, nullptr));
    ASSERT_EQ(boxes_.count(), 1);
    const QString box = boxes_.last().text;
    EXPECT_TRUE(box.contains(QStringLiteral("Trainings-Stammdaten des Patienten"))) << box.toStdString();
    EXPECT_TRUE(box.contains(QStringLiteral("Muster, Eva, geb. 02.05.1961"))) << box.toStdString();
    EXPECT_FALSE(box.contains(key_)) << box.toStdString();
}

// The places of a training group are one list of independent entries: a place filled at each
// workstation keeps both; one place filled differently at both keeps the stored patient, is named in a
// box, and every other change of the refused workstation is saved.
TEST_P(ConcurrentSave, TrainingGroupPlacesAreMergedPlaceByPlace) {
    struct Group {
        const char* name;
        int placeB;
        const char* expectedPlaces;
        bool box;
    };
    const Group cases[] = {
        {"other places", 5, "P1||P3||P5|||", false},
        {"same place", 3, "P1||P3||||P7|", true},
    };
    for (const Group& g : cases) {
        SCOPED_TRACE(g.name);
        boxes_.clear();
        {
            TdmPat dm;
            auto db = attach();
            key_ = storeGroup(db.get(), &dm);
        }
        ASSERT_FALSE(key_.isEmpty());
        a_.db = attach();
        b_.db = attach();
        a_.record = openGroup(a_.db.get(), a_.dm.get(), key_);
        b_.record = openGroup(b_.db.get(), b_.dm.get(), key_);
        placePatient(*a_.record, 3, QStringLiteral("P3"), QStringLiteral("Brück, Anna"));
        ASSERT_TRUE(a_.record->SaveToDB(a_.db.get(), TDataSetList{}, nullptr));
        placePatient(*b_.record, g.placeB, QStringLiteral("P5"), QStringLiteral("Öz, Ümit"));
        if (g.box)
            placePatient(*b_.record, 7, QStringLiteral("P7"), QStringLiteral("Lang, Eva"));
        wert(*b_.record, "GruppenLaufzeit") = 95.5;
        EXPECT_TRUE(b_.record->SaveToDB(b_.db.get(), TDataSetList{}, nullptr));
        auto thirdDb = attach();
        auto now = openGroup(thirdDb.get(), nullptr, key_);
        EXPECT_EQ(groupPlaces(*now), QLatin1String(g.expectedPlaces));
        EXPECT_EQ(groupPlaces(*b_.record), QLatin1String(g.expectedPlaces));
        EXPECT_DOUBLE_EQ(wert(*now, "GruppenLaufzeit").toDouble(), 95.5);
        if (g.box) {
            ASSERT_EQ(boxes_.count(), 1);
            const QString box = boxes_.last().text;
            EXPECT_TRUE(box.contains(QStringLiteral("\u201EHerzsport Dienstag\u201C"))) << box.toStdString();
            EXPECT_TRUE(box.contains(QStringLiteral("Platz 3: dort Brück, Anna, hier Öz, Ümit")))
                << box.toStdString();
            EXPECT_FALSE(box.contains(key_));
        } else {
            EXPECT_EQ(boxes_.count(), 0) << boxes_.last().text.toStdString();
        }
    }
}

// All diagnoses of a patient are one stored record: two different diagnoses ticked at two
// workstations are both kept; one diagnosis entered differently at both keeps the stored entry, is named
// in a box, and the refused workstation's other diagnoses are saved.
TEST_P(ConcurrentSave, DiagnosesTickedAtTwoWorkstationsAreMergedEntryByEntry) {
    struct Diagnoses {
        const char* name;
        bool sameEntry;
    };
    for (const Diagnoses& d : {Diagnoses{"different diagnoses", false}, Diagnoses{"same diagnosis", true}}) {
        SCOPED_TRACE(d.name);
        boxes_.clear();
        {
            TdmPat dm;
            auto db = attach();
            key_ = storePatient(db.get(), &dm);
        }
        ASSERT_FALSE(key_.isEmpty());
        a_.db = attach();
        b_.db = attach();
        a_.record = openPatient(a_.db.get(), a_.dm.get(), key_);
        b_.record = openPatient(b_.db.get(), b_.dm.get(), key_);
        ASSERT_TRUE(static_cast<TPatient&>(*a_.record).padAkt && static_cast<TPatient&>(*b_.record).padAkt);
        TDiagnosenStruct& atA = static_cast<TPatient&>(*a_.record).padAkt->Diagnosen;
        TDiagnosenStruct& atB = static_cast<TPatient&>(*b_.record).padAkt->Diagnosen;
        atA.SetFlag(anamnese::Vorhofflimmern, true);
        atA.SetInt(anamnese::NYHA, 2);
        ASSERT_TRUE(a_.record->SaveToDB(a_.db.get(), TDataSetList{}, nullptr))
            << boxes_.last().text.toStdString();
        atB.SetFlag(anamnese::COPD, true);
        if (d.sameEntry)
            atB.SetInt(anamnese::NYHA, 3);
        EXPECT_TRUE(b_.record->SaveToDB(b_.db.get(), TDataSetList{}, nullptr));
        TdmPat third;
        auto thirdDb = attach();
        auto now = openPatient(thirdDb.get(), &third, key_);
        const TDiagnosenStruct& stored = static_cast<TPatient&>(*now).padAkt->Diagnosen;
        EXPECT_TRUE(stored.Flag(anamnese::Vorhofflimmern));
        EXPECT_TRUE(stored.Flag(anamnese::COPD));
        EXPECT_EQ(stored.Int(anamnese::NYHA), 2);
        EXPECT_EQ(static_cast<TPatient&>(*b_.record).padAkt->Diagnosen.Int(anamnese::NYHA), 2);
        if (d.sameEntry) {
            ASSERT_EQ(boxes_.count(), 1);
            const QString box = boxes_.last().text;
            EXPECT_TRUE(box.contains(QStringLiteral("NYHA"))) << box.toStdString();
            EXPECT_TRUE(box.contains(QStringLiteral("Muster"))) << box.toStdString();
            EXPECT_FALSE(box.contains(key_));
        } else {
            EXPECT_EQ(boxes_.count(), 0) << boxes_.last().text.toStdString();
        }
    }
}

// Two workstations, each with its own complete component, keep an examination open and write it back
// through the component's update operations, which commit in the component's own transaction.
class ConcurrentUpdate : public StorageBackendTest {
protected:
    void SetUp() override {
        StorageBackendTest::SetUp();
        if (HasFatalFailure() || IsSkipped())
            return;
        ext_->SetbAktiv(true);
        ASSERT_TRUE(ext_->bAktiv);
        for (auto* desk : {&c_, &d_}) {
            *desk = std::make_unique<TExtDBKomplett>();
            configureComponent(**desk, name_, QStringLiteral("EKG"), password_);
            // Connected like a workstation that has the examination open.
            (*desk)->SetbAktiv(true);
            ASSERT_TRUE((*desk)->bAktiv);
        }
    }
    void TearDown() override {
        c_.reset();
        d_.reset();
        StorageBackendTest::TearDown();
    }

    std::unique_ptr<TExtDBKomplett> c_;
    std::unique_ptr<TExtDBKomplett> d_;
};

// A findings value: the one first stored, the one desk C sets, and how it reads.
struct FindingsField {
    const char* name;
    QVariant initial;
    QVariant fromC;
};

// Yes/no values come back as numbers.
std::string shown(const QVariant& v) {
    return (v.typeId() == QMetaType::Bool ? QString::number(v.toBool()) : v.toString()).toStdString();
}

const FindingsField kFindingsFields[] = {
    {"Pathologisch", false, true},
    {"Befundet", false, true},
    {"BefundetDurch", QStringLiteral("Dr. Weiß"), QStringLiteral("Dr. Cramer")},
};

// The examination kinds written back through the update dispatcher.
struct UpdateKind {
    const char* name;
    std::function<std::unique_ptr<TUntersuchung>(TdmPat*)> make;
    std::function<std::unique_ptr<TUntersuchung>(TExtDBKomplett&, const QString&)> load;
    std::function<TUParAusw*(TUntersuchung&)> findings;
};

const UpdateKind kUpdateKinds[] = {
    {"resting ECG", [](TdmPat* dm) -> std::unique_ptr<TUntersuchung> { return makeEkg(dm); },
     [](TExtDBKomplett& ext, const QString& key) -> std::unique_ptr<TUntersuchung> {
         return std::unique_ptr<TUntersuchung>(ext.LadeRuheEKG(key, nullptr));
     },
     [](TUntersuchung& u) { return static_cast<TRuheEKG&>(u).uparAusw; }},
    {"stress ECG",
     [](TdmPat* dm) -> std::unique_ptr<TUntersuchung> {
         auto u = std::make_unique<TBelastungsEKG>(QStringLiteral("PAT1"), dm);
         u->uparAufn->EsName(QStringLiteral("UBeginn"))->vWert = wallClock(QDate(2021, 2, 3), QTime(9, 30));
         u->uparAusw->EsName(QStringLiteral("BefundetDurch"))->vWert = QStringLiteral("Dr. Weiß");
         setContent(u->blobSignal->Inhalt, "SIGNAL");
         return u;
     },
     [](TExtDBKomplett& ext, const QString& key) -> std::unique_ptr<TUntersuchung> {
         return std::unique_ptr<TUntersuchung>(ext.LadeBelastungsEKG(key, nullptr));
     },
     [](TUntersuchung& u) { return static_cast<TBelastungsEKG&>(u).uparAusw; }},
};

// Desk C sets a findings value and keeps the examination open; desk D sets it back; C then saves only
// a new findings text: D's value stays, and no box is shown. Each desk's second save in a row goes
// through as well.
TEST_P(ConcurrentUpdate, AnExaminationKeptOpenAfterItsUpdateKeepsTheOtherDesksLaterCorrection) {
    for (const UpdateKind& kind : kUpdateKinds) {
        for (const FindingsField& f : kFindingsFields) {
            SCOPED_TRACE(std::string(kind.name) + " / " + f.name);
            boxes_.clear();
            QString key;
            {
                auto u = kind.make(ext_->GetdmPat());
                wert(*kind.findings(*u), f.name) = f.initial;
                auto pat = patient();
                TLastProfil lp;
                key = ext_->SpeichereUntersuchung(u.get(), pat.get(), &lp);
            }
            ASSERT_FALSE(key.isEmpty()) << boxes_.last().text.toStdString();

            auto atC = kind.load(*c_, key);
            ASSERT_NE(atC, nullptr);
            wert(*kind.findings(*atC), f.name) = f.fromC;
            ASSERT_TRUE(c_->UpdateUntersuchung(atC.get())) << boxes_.last().text.toStdString();

            auto atD = kind.load(*d_, key);
            ASSERT_NE(atD, nullptr);
            EXPECT_EQ(shown(wert(*kind.findings(*atD), f.name)), shown(f.fromC));
            wert(*kind.findings(*atD), f.name) = f.initial;
            ASSERT_TRUE(d_->UpdateUntersuchung(atD.get())) << boxes_.last().text.toStdString();

            setContent(kind.findings(*atC)->EsName(QStringLiteral("Befund")), "Sinusrhythmus, unauffällig");
            ASSERT_TRUE(c_->UpdateUntersuchung(atC.get())) << boxes_.last().text.toStdString();
            EXPECT_EQ(boxes_.count(), 0) << boxes_.last().text.toStdString();

            auto now = kind.load(*ext_, key);
            ASSERT_NE(now, nullptr);
            EXPECT_EQ(shown(wert(*kind.findings(*now), f.name)), shown(f.initial));
            EXPECT_EQ(content(kind.findings(*now)->EsName(QStringLiteral("Befund"))),
                      QByteArray("Sinusrhythmus, unauffällig"));

            // D saves twice in a row without reading between.
            wert(*kind.findings(*atD), "BefundetDurch") = QStringLiteral("Dr. Dorn");
            ASSERT_TRUE(d_->UpdateUntersuchung(atD.get())) << boxes_.last().text.toStdString();
            wert(*kind.findings(*atD), "Pathologisch") = true;
            ASSERT_TRUE(d_->UpdateUntersuchung(atD.get())) << boxes_.last().text.toStdString();
            now = kind.load(*ext_, key);
            EXPECT_EQ(wert(*kind.findings(*now), "BefundetDurch").toString(), QStringLiteral("Dr. Dorn"));
            EXPECT_TRUE(wert(*kind.findings(*now), "Pathologisch").toBool());
            EXPECT_EQ(content(kind.findings(*now)->EsName(QStringLiteral("Befund"))),
                      QByteArray("Sinusrhythmus, unauffällig"));
            EXPECT_EQ(boxes_.count(), 0) << boxes_.last().text.toStdString();
        }
    }
}

#ifndef ORV_STORAGE_SERVER
INSTANTIATE_TEST_SUITE_P(On, ConcurrentSave, ::testing::Values(Backend::Embedded), backendName);
INSTANTIATE_TEST_SUITE_P(On, ConcurrentUpdate, ::testing::Values(Backend::Embedded), backendName);
#else
INSTANTIATE_TEST_SUITE_P(On, ConcurrentSave, ::testing::Values(Backend::Server), backendName);
INSTANTIATE_TEST_SUITE_P(On, ConcurrentUpdate, ::testing::Values(Backend::Server), backendName);
#endif

} // namespace
} // namespace orv::test::concurrentsavetest
