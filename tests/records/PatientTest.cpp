// The patient record: its columns and names, age, rhythm tag and display name, and its storage with
// the two companion rows on fresh embedded databases.
#include "db/extdb.h"
#include "fb/Statement.h"
#include "fb/StatementCache.h"
#include "fb/Transaction.h"
#include "platform/DateTime.h"
#include "platform/StringTable.h"
#include "platform/Win1252.h"
#include "records/edcPatADat.h"
#include "records/edcPatient.h"
#include "tests/db/SchemaTestSupport.h"
#include "tests/records/ExamTestSupport.h"
#include "training/edcpattrkdat.h"

#include <QBuffer>
#include <QRegularExpression>

#include <unistd.h>

namespace orv::test::patienttest {
namespace {

// The training library's key data as the patient makes them; bFehler makes their write fail the way a
// failing companion does (its own box, false).
class TrKDatStandIn : public TPatTrKDat {
public:
    explicit TrKDatStandIn(TPatient* owner) : TPatTrKDat(owner) {}
    // Both switches are tested before the inherited step, so a test can break the write exactly
    // here. The death comes first and uses _exit, which runs no destructors: no transaction object
    // gets the chance to roll back or commit in an orderly way, as with a real kill. The exit code
    // 57 is what the parent test compares with, so the two must stay equal.
    bool BeforeWrite(fb::Attachment* db, fb::Transaction* tr) override {
        if (bSterben)
            _exit(57);
        if (bFehler)
            throw Error(QStringLiteral("Trainingskenndaten nicht speicherbar"));
        return TPatTrKDat::BeforeWrite(db, tr);
    }
    // The exception leaves before the inherited read has done anything. bSterben is not looked at
    // here, so a patient can still be read after that switch is set.
    bool BeforeRead(fb::Attachment* db, fb::Transaction* tr) override {
        if (bFehlerLesen)
            throw Error(QStringLiteral("Trainingskenndaten nicht lesbar"));
        return TPatTrKDat::BeforeRead(db, tr);
    }
    // The switches are looked at again on each call, so a test can set one between two operations
    // on the same object: let an insert fail, clear the switch, and insert again.
    bool bFehler = false;
    bool bFehlerLesen = false;
    bool bSterben = false; // the program dies while the patient's transaction is open
};

// Registers the stand-in for the lifetime of the object.
class StandInRegistered {
public:
    // The creator is global and a patient asks for it while he is being constructed, so this
    // object has to exist before the TPatient. The casts of ptkdAkt to TrKDatStandIn in the tests
    // below hold only for patients made while it was registered.
    StandInRegistered() {
        SetPatTrKDatCreator([](TPatient* owner) { return std::make_unique<TrKDatStandIn>(owner); });
    }
    // Puts back an empty creator, not the one that was there before. Two of these objects must
    // therefore not overlap: the first to go would also take away the registration of the other.
    ~StandInRegistered() { SetPatTrKDatCreator({}); }
};

// Returns a reference into the property itself, so it serves both for setting and for checking a
// value. It is valid as long as the record lives. A name the record does not know ends in the
// exception of EsName.
QVariant& wert(TDBObject& r, const char* name) {
    return r.EsName(QLatin1String(name))->vWert;
}

// Fills the six values that the table in the next test marks as mandatory, and nothing else. What
// a test wants different it overwrites afterwards. The weight of 64.5 can be represented exactly
// in binary, so a query may compare it with "=".
void fillPatient(TPatient& p, const QString& name) {
    wert(p, "Name") = name;
    wert(p, "Vorname") = QStringLiteral("Eva");
    wert(p, "Geschlecht") = QStringLiteral("W");
    wert(p, "GebDatum") = wallClock(QDate(1961, 5, 2), QTime(0, 0));
    wert(p, "AktGewicht") = 64.5;
    wert(p, "AktGroesse") = 171.0;
}

TEST(Patient, PropertiesColumnsCaptionsAndMandatoryFlagsInOrder) {
    ScopedConfigFolder config;
    TPatient p(awEKG, nullptr, false);
    // The order counts, because the loop compares by index. A column is not always the prefixed
    // name: Zuweiser is stored in vcZuweiserSur_, DatumLetzteU in dtLetzteUntersuchung_, and
    // Diabetikertyp has a capital T in its column. The caption differs from the name in one place,
    // GebDatum with "Geburtsdatum".
    const struct {
        const char* name;
        const char* column;
        const char* caption;
        bool mandatory;
    } expected[] = {
        {"ExtID", "vcExtID_", "ExtID", false},
        {"IntID", "vcIntID_", "IntID", false},
        {"Name", "vcName_", "Name", true},
        {"Vorname", "vcVorname_", "Vorname", true},
        {"GebName", "vcGebName_", "GebName", false},
        {"Geschlecht", "vcGeschlecht_", "Geschlecht", true},
        {"GebDatum", "dtGebDatum_", "Geburtsdatum", true},
        {"AktAlter", "nAktAlter_", "AktAlter", false},
        {"Geburtsort", "vcGeburtsort_", "Geburtsort", false},
        {"PLZ", "vcPLZ_", "PLZ", false},
        {"Wohnort", "vcWohnort_", "Wohnort", false},
        {"Strasse", "vcStrasse_", "Strasse", false},
        {"Telefon", "vcTelefon_", "Telefon", false},
        {"Fax", "vcFax_", "Fax", false},
        {"Ethnik", "vcEthnik_", "Ethnik", false},
        {"Muttersprache", "vcMuttersprache_", "Muttersprache", false},
        {"VersicherungsNr", "vcVersicherungsNr_", "VersicherungsNr", false},
        {"KassenNr", "vcKassenNr_", "KassenNr", false},
        {"Kasse", "vcKasse_", "Kasse", false},
        {"VStatus", "vcVStatus_", "VStatus", false},
        {"AktGewicht", "fAktGewicht_", "AktGewicht", true},
        {"AktGroesse", "fAktGroesse_", "AktGroesse", true},
        {"Bemerkung", "vcBemerkung_", "Bemerkung", false},
        {"Diabetikertyp", "vcDiabetikerTyp_", "Diabetikertyp", false},
        {"Medikation", "blMedikation_", "Medikation", false},
        {"Diagnose", "blDiagnose_", "Diagnose", false},
        {"IDEP", "fIDEP_", "IDEP", false},
        {"DatumLetzteU", "dtLetzteUntersuchung_", "DatumLetzteU", false},
        {"Zuweiser", "vcZuweiserSur_", "Zuweiser", false},
        {"Aufnahme", "dtAufnahme_", "Aufnahme", false},
        {"Entlassung", "dtEntlassung_", "Entlassung", false},
        {"Auftragsnummer", "vcAuftragsNummer_", "Auftragsnummer", false},
        {"Bemerkung2", "vcBemerkung2_", "Bemerkung2", false},
    };
    // Has to be an ASSERT: with another count the loop below would index past the end of the list
    // or of the table.
    ASSERT_EQ(p.elEigenschaften->Count(), 33);
    for (int i = 0; i < 33; ++i) {
        const TEigenschaft* e = p.elEigenschaften->Objects(i);
        EXPECT_EQ(e->asName, QLatin1String(expected[i].name)) << i;
        EXPECT_EQ(e->asFeldName, QLatin1String(expected[i].column)) << i;
        EXPECT_EQ(e->asParameterName, QLatin1String(expected[i].column)) << i;
        EXPECT_EQ(e->asBezeichner, QLatin1String(expected[i].caption)) << i;
        EXPECT_EQ(e->bMussFeld, expected[i].mandatory) << i;
    }
    EXPECT_EQ(p.asTabellenname, QStringLiteral("tbPatient_"));
    // NEWSUR is the key of a record that has no row yet. Later tests look for it again after a
    // failed insert and after MakeNew.
    EXPECT_EQ(keyText(p.esPK.get()), QStringLiteral("NEWSUR"));
    EXPECT_TRUE(p.bNeu);
    // Names without regard to case, as the editors ask for them.
    EXPECT_EQ(p.EsName(QStringLiteral("IDEp")), p.EsName(QStringLiteral("IDEP")));
    // An empty variant also converts to 0.0, so this shows that no weight is preset, not which of
    // the two forms the value has.
    EXPECT_EQ(wert(p, "AktGewicht").toDouble(), 0.0);
    // The anamnesis companion is made by the patient himself, even without a data module; the
    // training key data need a registered creator.
    EXPECT_NE(p.padAkt, nullptr);
    EXPECT_EQ(p.ptkdAkt, nullptr); // no creator registered
}

// Every value of a patient a box can name has a caption as his window's labels give it, also before any
// window showed it (a patient a host program saved): no internal name such as "AktGewicht" in a box.
TEST(Patient, EveryValueHasTheCaptionOfItsWindowLabelBeforeAnyWindowShowedIt) {
    ScopedConfigFolder config;
    // Recognises an internal name in two ways: a small letter directly before a capital one, as
    // the "tG" in "AktGewicht", or a caption made of four or more capitals and nothing else, as
    // "IDEP". "PLZ" has three capitals and passes, and so does "Akt. Gewicht", where a full stop
    // and a blank stand between the words.
    const QRegularExpression internalName(QStringLiteral("[a-zäöüß][A-Z]|^[A-Z]{4,}$"));
    // One human and one veterinary kind, since the veterinary patient knows some of his properties
    // under other names.
    for (const TAnwendung kind : {awReha, awVetEKG}) {
        TPatient p(kind, nullptr, false);
        for (int i = 0; i < p.elEigenschaften->Count(); ++i) {
            const TEigenschaft* e = p.elEigenschaften->Objects(i);
            const QString caption = p.captionOf(*e);
            EXPECT_FALSE(caption.isEmpty()) << e->asName.toStdString();
            EXPECT_FALSE(internalName.match(caption).hasMatch())
                << e->asName.toStdString() << ": " << caption.toStdString();
        }
        // captionOf does not simply return asBezeichner, which for this property is still
        // "AktGewicht" in a newly made patient, as the first test shows.
        EXPECT_EQ(p.captionOf(*p.EsName(QStringLiteral("AktGewicht"))), QStringLiteral("Akt. Gewicht"));
    }
}

TEST(Patient, CompanionsForEveryDefinedKindAndTheRegisteredCreator) {
    ScopedConfigFolder config;
    // The loop goes one past the last kind with companions: 0 to 4 have them, 5 has neither, even
    // with a creator registered.
    for (int kind = 0; kind <= 5; ++kind) {
        TPatient ohne(static_cast<TAnwendung>(kind), nullptr, false);
        EXPECT_EQ(ohne.ptkdAkt, nullptr) << kind;
        EXPECT_EQ(ohne.padAkt != nullptr, kind < 5) << kind;
        // Declared before the second patient, so it is registered when he is constructed and
        // destroyed only after him.
        StandInRegistered standIn;
        TPatient mit(static_cast<TAnwendung>(kind), nullptr, false);
        EXPECT_EQ(mit.ptkdAkt != nullptr, kind < 5) << kind;
        if (mit.padAkt) {
            EXPECT_EQ(mit.padAkt->patOwner, &mit);
        }
    }
    // The last pass has ended, so its destructor must have cleared the global creator; otherwise
    // it would leak into the tests that follow.
    EXPECT_FALSE(PatTrKDatCreatorRegistered());
}

TEST(Patient, VeterinaryNamesAndDisplayNames) {
    ScopedConfigFolder config;
    TPatient vet(awVetEKG, nullptr, false);
    // These comparisons are between pointers. The animal's names are further names for the
    // existing properties, not properties of their own, so a value set under one name is read
    // under the other and goes to the same column.
    EXPECT_EQ(vet.EsName(QStringLiteral("Tiername")), vet.EsName(QStringLiteral("GebName")));
    EXPECT_EQ(vet.EsName(QStringLiteral("tierart")), vet.EsName(QStringLiteral("Geburtsort")));
    // For the veterinary kind this property also becomes mandatory, while its column and its
    // asBezeichner stay those of Diabetikertyp. Nothing changes in the table when the field is
    // used for another purpose.
    TEigenschaft* position = vet.EsName(QStringLiteral("Position"));
    EXPECT_EQ(position, vet.EsName(QStringLiteral("Diabetikertyp")));
    EXPECT_TRUE(position->bMussFeld);
    EXPECT_EQ(position->asFeldName, QStringLiteral("vcDiabetikerTyp_"));
    EXPECT_EQ(position->asBezeichner, QStringLiteral("Diabetikertyp"));
    EXPECT_EQ(vet.EsName(QStringLiteral("Tiername"))->asFeldName, QStringLiteral("vcGebName_"));

    TPatient mensch(awEKG, nullptr, false);
    // The further names exist for the veterinary kind alone. With a human patient the lookup
    // throws and does not return a null pointer, so code shared by the kinds must check the kind
    // before it asks.
    EXPECT_THROW(mensch.EsName(QStringLiteral("Tiername")), EEigenschaftNichtGefunden);
    EXPECT_FALSE(mensch.EsName(QStringLiteral("Diabetikertyp"))->bMussFeld);

    // Three forms are expected: "Name, Vorname" in general, the GebName in front with the person
    // in brackets for the veterinary kind, and the bare Name for the emergency patient, who takes
    // precedence over the veterinary form. Kind 7 is no defined kind: there the emergency flag has
    // no effect and the general form is used.
    const struct {
        int kind;
        bool notfall;
        const char* anzeige;
    } cases[] = {
        {awKeine, false, "Muster, Eva"},
        {awEKG, false, "Muster, Eva"},
        {awReha, false, "Muster, Eva"},
        {awEKGHL7, false, "Muster, Eva"},
        {awVetEKG, false, "Bello (Muster, Eva)"},
        {awEKG, true, "Muster"},
        {awVetEKG, true, "Muster"},
        {7, false, "Muster, Eva"},
        {7, true, "Muster, Eva"},
    };
    for (const auto& c : cases) {
        TPatient p(static_cast<TAnwendung>(c.kind), nullptr, false);
        wert(p, "Name") = QStringLiteral("Muster");
        wert(p, "Vorname") = QStringLiteral("Eva");
        // Set for each kind, so that the table also proves that the human kinds leave the GebName
        // out of the display name.
        wert(p, "GebName") = QStringLiteral("Bello");
        p.bNotfall = c.notfall;
        EXPECT_EQ(p.GetasAnzeigeName(), QLatin1String(c.anzeige)) << c.kind << " " << c.notfall;
    }
}

TEST(Patient, CalculateAgeCountsWholeYears) {
    // The expected ages are the difference of the years, less one if month and day of the
    // reference date come before those of the birth. 14 March 2024 gives 24 - 1 = 23 and the day
    // after gives 24. The rule also holds before the birth: 16 March 1999 gives -1, since its
    // month and day are already past 15 March. The result is not cut off at 0.
    const QDate geburt(2000, 3, 15);
    const struct {
        QDate bezug;
        int alter;
    } cases[] = {
        {QDate(2024, 3, 14), 23},  {QDate(2024, 3, 15), 24}, {QDate(2000, 3, 15), 0},
        {QDate(2024, 2, 28), 23},  {QDate(2024, 4, 1), 24},  {QDate(1999, 3, 16), -1},
        {QDate(1990, 3, 15), -10},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TPatient::CalculateAge(geburt, c.bezug), c.alter) << c.bezug.toString().toStdString();
    // Times of day play no part.
    EXPECT_EQ(TPatient::CalculateAge(toTDateTime(geburt, QTime(23, 0)),
                                     toTDateTime(QDate(2024, 3, 15), QTime(1, 0))),
              24);
    // Born on 29 February: the birthday of a common year is reached on 1 March.
    EXPECT_EQ(TPatient::CalculateAge(QDate(2000, 2, 29), QDate(2023, 2, 28)), 22);
    // Year difference 23, and 1 March comes after 29 February, so nothing is taken off. One day
    // earlier the same difference is reduced to 22.
    EXPECT_EQ(TPatient::CalculateAge(QDate(2000, 2, 29), QDate(2023, 3, 1)), 23);
}

TEST(Patient, RhythmTagInTheDiagnoseText) {
    ScopedConfigFolder config;
    // The rhythm has no column of its own; it is kept as a tagged number inside the free text of
    // the diagnosis. Setting it replaces just what stands between an opening tag and a closing tag
    // behind it, so "A" and "B" in the first case stay where they are. Codes may differ in length,
    // as -1 and 2 do, and no digit or sign of the old code may remain.
    const struct {
        const char* vorher;
        int code;
        const char* nachher;
    } setzen[] = {
        {"A<Rhythmus>1</Rhythmus>B", 3, "A<Rhythmus>3</Rhythmus>B"},
        {"", 3, "<Rhythmus>3</Rhythmus>"},
        {"<Rhythmus>2</Rhythmus>", -1, "<Rhythmus>-1</Rhythmus>"},
        {"<Rhythmus>-1</Rhythmus>", 2, "<Rhythmus>2</Rhythmus>"},
        // No complete tag pair: the tag goes first, nothing of the text is lost.
        {"Befund", 1, "<Rhythmus>1</Rhythmus>Befund"},
        {"x<Rhythmus>2", 1, "<Rhythmus>1</Rhythmus>x<Rhythmus>2"},
        {"</Rhythmus>y<Rhythmus>", 2, "<Rhythmus>2</Rhythmus></Rhythmus>y<Rhythmus>"},
    };
    for (const auto& c : setzen) {
        TPatient p(awEKG, nullptr, false);
        p.asDiagnose = QString::fromUtf8(c.vorher);
        p.SetnRhythmus(c.code);
        EXPECT_EQ(p.asDiagnose, QString::fromUtf8(c.nachher)) << c.vorher;
        // Reading back matters most for the incomplete texts. In
        // "<Rhythmus>1</Rhythmus>x<Rhythmus>2" two opening tags stand in the text, and the reader
        // must take the first complete pair. That is why the new tag is put in front and not at
        // the end.
        EXPECT_EQ(p.GetnRhythmus(), c.code) << c.vorher;
    }
    // Reading never fails: without a complete pair in the right order, or with something between
    // the tags that is no number, the code is 0. A caller can therefore not tell a missing tag
    // from an unreadable one.
    const struct {
        const char* text;
        int code;
    } lesen[] = {
        {"", 0},
        {"ohne Tags", 0},
        {"<Rhythmus>x</Rhythmus>", 0},
        {"<Rhythmus></Rhythmus>", 0},
        {"a<Rhythmus>2</Rhythmus>b", 2},
        {"</Rhythmus><Rhythmus>3", 0},
        {"<Rhythmus>3", 0},
    };
    for (const auto& c : lesen) {
        TPatient p(awEKG, nullptr, false);
        p.asDiagnose = QString::fromUtf8(c.text);
        EXPECT_EQ(p.GetnRhythmus(), c.code) << c.text;
    }
}

TEST(Patient, DiagnoseTextIsWrittenAsWindows1252WithoutTerminatorAndReadUpToAZeroByte) {
    ScopedConfigFolder config;
    TPatient p(awEKG, nullptr, false);
    TEigenschaft* blob = p.EsName(QStringLiteral("Diagnose"));
    // The two letters at the end are one byte each in Windows-1252 but two in UTF-8, so a wrong
    // encoding shows in the comparison below.
    p.asDiagnose = QStringLiteral("Herzinsuffizienz, Zustand nach Ablation \u00e4\u00df");
    // BeforeWrite is the step that moves asDiagnose into the blob's stream. It works here without
    // attachment and transaction, so the conversion can be checked with no database at all.
    ASSERT_TRUE(p.BeforeWrite(nullptr, nullptr));
    // Writing leaves the stream at its end; without going back, readAll would return nothing.
    blob->stAkt->seek(0);
    // The whole stream is compared, so a zero byte appended as terminator would be noticed.
    EXPECT_EQ(blob->stAkt->readAll(), toWin1252(p.asDiagnose));
    // A shorter text leaves nothing of the longer one.
    p.asDiagnose = QStringLiteral("<Rhythmus>2</Rhythmus>");
    ASSERT_TRUE(p.BeforeWrite(nullptr, nullptr));
    blob->stAkt->seek(0);
    EXPECT_EQ(blob->stAkt->readAll(), QByteArray("<Rhythmus>2</Rhythmus>"));

    // Empties the stream first. Otherwise the 11 bytes written next would lie over the start of
    // the 22 bytes of the tag and leave the rest behind them.
    blob->Clear();
    // The length has to be given, since the constructor would otherwise stop at the zero byte. 6
    // letters, the zero and 4 more letters make 11; the text read is expected to end after the
    // first 6.
    blob->stAkt->write(QByteArray("Vorhof\0Rest", 11));
    blob->stAkt->seek(0);
    // An invalid variant stands for a NULL column here. AfterRead is to turn it into an empty
    // text, so that code reading the referrer always meets a text.
    wert(p, "Zuweiser") = QVariant();
    ASSERT_TRUE(p.AfterRead(nullptr, nullptr));
    EXPECT_EQ(p.asDiagnose, QStringLiteral("Vorhof"));
    EXPECT_EQ(wert(p, "Zuweiser"), QVariant(QString()));
}

TEST(Patient, MakeNewMarksThePatientAndItsCompanionsNew) {
    ScopedConfigFolder config;
    StandInRegistered standIn;
    TPatient p(awReha, nullptr, false);
    // Brings the three records into the state of stored ones, with a key and not new, so that the
    // resetting can be seen. The casts give the list a single element type, which a range-for over
    // a braced list requires.
    for (TDBObject* r :
         {static_cast<TDBObject*>(&p), p.ptkdAkt.get(), static_cast<TDBObject*>(p.padAkt.get())}) {
        r->esPK->vWert = QStringLiteral("K1");
        r->bNeu = false;
    }
    wert(p, "Name") = QStringLiteral("Muster");
    // Resets the key and the flag and leaves the values alone. The next insert would thus write
    // the same person once more under new keys.
    p.MakeNew();
    for (TDBObject* r :
         {static_cast<TDBObject*>(&p), p.ptkdAkt.get(), static_cast<TDBObject*>(p.padAkt.get())}) {
        EXPECT_EQ(keyText(r->esPK.get()), QStringLiteral("NEWSUR"));
        EXPECT_TRUE(r->bNeu);
    }
    EXPECT_EQ(wert(p, "Name"), QVariant(QStringLiteral("Muster")));
}

// ---------------------------------------------------------------------------------------------------
// Storage

class PatientDb : public ExamDatabaseTest {
protected:
    // Companion rows refer to their patient by VCPATSUR_; their own key is VCSURROGAT_. The count
    // is therefore taken by the patient's key and shows doubled companions as 2.
    qint64 rows(const char* table, const QString& patSur) const {
        return count(QStringLiteral("select count(*) from %1 where VCPATSUR_ = '%2'")
                         .arg(QLatin1String(table), patSur));
    }
    // Sees what has been committed: in the test with the caller's transaction this gives 0 for a
    // row already written and 1 after the commit.
    qint64 patientRows(const QString& key) const {
        return count(QStringLiteral("select count(*) from TBPATIENT_ where VCSURROGAT_ = '%1'").arg(key));
    }
};

TEST_F(PatientDb, InsertOfEveryKindWritesTheRowAndItsCompanionsUnderThreeKeys) {
    // Without an attachment the insert gives an empty key and does not crash. An empty key is the
    // sign of failure throughout, so callers must check it before they use it.
    EXPECT_TRUE(TPatient(awEKG, dm_.get(), false).InsertIntoDBSur(nullptr, {}, nullptr).isEmpty());
    for (int kind = 0; kind <= 4; ++kind) {
        for (const bool mitCreator : {true, false}) {
            // Held by pointer because half of the passes must run without a creator. It is
            // released at the end of the pass, after the patients declared behind it.
            std::unique_ptr<StandInRegistered> standIn;
            if (mitCreator)
                standIn = std::make_unique<StandInRegistered>();
            TPatient p(static_cast<TAnwendung>(kind), dm_.get(), false);
            fillPatient(p, QStringLiteral("Kind%1").arg(kind));
            // Set while the patient is still new and has no row. The rhythm waits in asDiagnose
            // until the insert writes the blob.
            p.SetnRhythmus(1);
            const QString key = p.InsertIntoDBSur(db_.get(), {}, nullptr);
            ASSERT_FALSE(key.isEmpty()) << kind << " " << boxes_.last().text.toStdString();
            // After a successful insert the object itself carries the returned key and is no
            // longer new, so a following save updates this row and does not add a second one.
            EXPECT_EQ(keyText(p.esPK.get()), key);
            EXPECT_FALSE(p.bNeu);
            EXPECT_EQ(patientRows(key), 1);
            EXPECT_EQ(rows("TBPATTRADAT_", key), 1);
            EXPECT_EQ(rows("TBPATTRKDAT_", key), mitCreator ? 1 : 0);
            const QString adatKey = keyText(p.padAkt->esPK.get());
            EXPECT_EQ(
                one(QStringLiteral("select VCSURROGAT_ from TBPATTRADAT_ where VCPATSUR_ = '%1'").arg(key)),
                adatKey);
            // The companions have keys of their own and do not borrow the patient's. The link is
            // VCPATSUR_ alone.
            EXPECT_NE(adatKey, key);
            if (mitCreator) {
                const QString kdatKey = keyText(p.ptkdAkt->esPK.get());
                EXPECT_EQ(one(QStringLiteral("select VCSURROGAT_ from TBPATTRKDAT_ where VCPATSUR_ = '%1'")
                                  .arg(key)),
                          kdatKey);
                EXPECT_NE(kdatKey, key);
                EXPECT_NE(kdatKey, adatKey);
            }
            // The rhythm chosen before the insert is stored with it.
            TPatient back(static_cast<TAnwendung>(kind), dm_.get(), false);
            // The way to load a patient: put the key into esPK, then call ReadFromDB.
            back.esPK->vWert = key;
            ASSERT_TRUE(back.ReadFromDB(db_.get(), nullptr));
            EXPECT_EQ(back.GetnRhythmus(), 1);
            EXPECT_EQ(wert(back, "Name"), QVariant(QStringLiteral("Kind%1").arg(kind)));
            // The same anamnesis key as after the insert: reading found the stored companion and
            // did not make another.
            EXPECT_EQ(keyText(back.padAkt->esPK.get()), adatKey);
        }
    }
    // A kind without companions writes the patient row alone.
    StandInRegistered standIn;
    TPatient ohne(static_cast<TAnwendung>(5), dm_.get(), false);
    fillPatient(ohne, QStringLiteral("Ohne"));
    const QString key = ohne.InsertIntoDBSur(db_.get(), {}, nullptr);
    ASSERT_FALSE(key.isEmpty());
    EXPECT_EQ(rows("TBPATTRADAT_", key) + rows("TBPATTRKDAT_", key), 0);
    // Counts over the whole test, so the refused insert without attachment at its start must not
    // have shown a box either.
    EXPECT_EQ(boxes_.count(), 0);
}

// A patient's insert is kept prepared on the attachment like every other record's: a second patient
// prepares it no more, and each stores his own values, none left over from the one before (a weight the
// first had and the second has not is stored empty).
TEST_F(PatientDb, ASecondPatientTakesHisInsertFromTheCacheAndStoresOnlyHisOwnValues) {
    StandInRegistered standIn;
    // With a single row per insert the counters below are exact: one statement reused, none
    // prepared. Companions would add statements of their own.
    const auto anwendung = static_cast<TAnwendung>(5); // the patient row alone, no companions
    TPatient first(anwendung, dm_.get(), false);
    fillPatient(first, QStringLiteral("Erste"));
    ASSERT_FALSE(first.InsertIntoDBSur(db_.get(), {}, nullptr).isEmpty()) << boxes_.last().text.toStdString();
    // Taken after the first insert, which is the one that may still have to prepare the statement.
    const fb::StatementCache::Counts before = db_->statementCache().counts();

    TPatient second(anwendung, dm_.get(), false);
    fillPatient(second, QStringLiteral("Zweite"));
    // fillPatient has just set 64.5, the value the first patient stored as well. Emptying it makes
    // a leftover parameter visible: the row would then hold 64.5 where NULL is expected.
    wert(second, "AktGewicht") = QVariant();
    const QString key = second.InsertIntoDBSur(db_.get(), {}, nullptr);
    ASSERT_FALSE(key.isEmpty()) << boxes_.last().text.toStdString();
    EXPECT_EQ(db_->statementCache().counts().prepared, before.prepared);
    EXPECT_EQ(db_->statementCache().counts().reused, before.reused + 1);
    EXPECT_EQ(one(QStringLiteral("select VCNAME_ from TBPATIENT_ where VCSURROGAT_ = '%1'").arg(key)),
              QStringLiteral("Zweite"));
    // Asks for NULL and not for 0, since an unknown weight must not turn into a number.
    EXPECT_EQ(count(QStringLiteral("select count(*) from TBPATIENT_ where VCSURROGAT_ = '%1' and %2 is null")
                        .arg(key, second.EsName(QStringLiteral("AktGewicht"))->asFeldName)),
              1);
    // The first patient's row is looked at again to show that the second insert left it untouched.
    EXPECT_EQ(
        count(QStringLiteral("select count(*) from TBPATIENT_ where VCSURROGAT_ = '%1' and %2 = 64.5")
                  .arg(keyText(first.esPK.get()), first.EsName(QStringLiteral("AktGewicht"))->asFeldName)),
        1);
    EXPECT_EQ(boxes_.count(), 0);
}

TEST_F(PatientDb, ACompanionThatCannotBeStoredLeavesNoPatientRow) {
    StandInRegistered standIn;
    // The fixture already contains patients, so the count is compared with the one before and not
    // with zero.
    const qint64 vorher = count(QStringLiteral("select count(*) from TBPATIENT_"));
    {
        // Own transaction: rolled back, keys as before, one box (the companion's).
        TPatient p(awReha, dm_.get(), false);
        fillPatient(p, QStringLiteral("Fehler"));
        static_cast<TrKDatStandIn*>(p.ptkdAkt.get())->bFehler = true;
        // The patient row and the companions share one transaction. With none passed in, the
        // insert opens its own and has to undo the whole of it when a companion fails.
        EXPECT_TRUE(p.InsertIntoDBSur(db_.get(), {}, nullptr).isEmpty());
        EXPECT_EQ(count(QStringLiteral("select count(*) from TBPATIENT_")), vorher);
        EXPECT_EQ(count(QStringLiteral("select count(*) from TBPATTRADAT_")), 0);
        // The keys must go back too. If the object kept a key whose row was rolled back, and bNeu
        // were false, the next save would try to update a row that does not exist.
        EXPECT_EQ(keyText(p.esPK.get()), QStringLiteral("NEWSUR"));
        EXPECT_EQ(keyText(p.padAkt->esPK.get()), QStringLiteral("NEWSUR"));
        EXPECT_TRUE(p.bNeu);
        EXPECT_EQ(boxes_.count(), 1);
        EXPECT_EQ(boxes_.last().text, QStringLiteral("Trainingskenndaten nicht speicherbar"));
        // Once the companion can be stored, the same object inserts all three.
        static_cast<TrKDatStandIn*>(p.ptkdAkt.get())->bFehler = false;
        // The same object is used again without MakeNew, which works because the failure left its
        // keys and flags as they were.
        const QString key = p.InsertIntoDBSur(db_.get(), {}, nullptr);
        ASSERT_FALSE(key.isEmpty());
        EXPECT_EQ(rows("TBPATTRKDAT_", key) + rows("TBPATTRADAT_", key), 2);
    }
    {
        // Caller's transaction: the empty key tells the caller to roll back; nothing is committed.
        TPatient p(awReha, dm_.get(), false);
        fillPatient(p, QStringLiteral("Aufrufer"));
        static_cast<TrKDatStandIn*>(p.ptkdAkt.get())->bFehler = true;
        fb::Transaction tr(db_.get());
        tr.start();
        EXPECT_TRUE(p.InsertIntoDBSur(db_.get(), {}, &tr).isEmpty());
        // The failed insert does not end a transaction it did not start. The caller may have other
        // work in it and decides about the whole.
        EXPECT_TRUE(tr.active());
        tr.rollback();
        EXPECT_EQ(count(QStringLiteral("select count(*) from TBPATIENT_ where VCNAME_ = 'Aufrufer'")), 0);
    }
    {
        // A caller's transaction is neither committed nor ended by a successful insert.
        TPatient p(awReha, dm_.get(), false);
        fillPatient(p, QStringLiteral("Offen"));
        fb::Transaction tr(db_.get());
        tr.start();
        const QString key = p.InsertIntoDBSur(db_.get(), {}, &tr);
        ASSERT_FALSE(key.isEmpty());
        EXPECT_TRUE(tr.active());
        // The insert has succeeded and the object has its key, but the row is not yet committed.
        // If the caller rolls back, that key refers to nothing.
        EXPECT_EQ(patientRows(key), 0); // not visible to another connection yet
        tr.commit();
        EXPECT_EQ(patientRows(key), 1);
        EXPECT_EQ(rows("TBPATTRKDAT_", key) + rows("TBPATTRADAT_", key), 2);
    }
}

TEST_F(PatientDb, ReadingAStoredPatientCreatesMissingCompanionsOnce) {
    // The stored age of 99 contradicts the birth date on purpose, so that an age taken from the
    // column would be noticed. The diagnosis carries text in front of the tag, to show that
    // reading the rhythm takes nothing away from it.
    exec({QStringLiteral("update TBPATIENT_ set DTGEBDATUM_ = '2000-03-15', NAKTALTER_ = 99, "
                         "BLDIAGNOSE_ = 'alt<Rhythmus>3</Rhythmus>' where VCSURROGAT_ = 'PAT1'")});
    StandInRegistered standIn;
    TPatient p(awEKG, dm_.get(), false);
    p.esPK->vWert = QStringLiteral("PAT1");
    // A read that also writes: the patient of the fixture has no companion rows, and with no
    // transaction passed in they are created and committed within this call.
    ASSERT_TRUE(p.ReadFromDB(db_.get(), nullptr)) << boxes_.last().text.toStdString();
    EXPECT_FALSE(p.bNeu);
    EXPECT_FALSE(p.bNotfall); // no database component
    EXPECT_EQ(rows("TBPATTRADAT_", QStringLiteral("PAT1")), 1);
    EXPECT_EQ(rows("TBPATTRKDAT_", QStringLiteral("PAT1")), 1);
    const QString adatKey = keyText(p.padAkt->esPK.get());
    EXPECT_EQ(one(QStringLiteral("select VCSURROGAT_ from TBPATTRADAT_ where VCPATSUR_ = 'PAT1'")), adatKey);
    // The freshly created companion already counts as stored, so a later update writes to this
    // row.
    EXPECT_FALSE(p.padAkt->bNeu);
    // Age from the birth date and today, whatever the column holds; NULL Zuweiser reads as empty text.
    EXPECT_EQ(wert(p, "AktAlter").toInt(), TPatient::CalculateAge(QDate(2000, 3, 15), QDate::currentDate()));
    EXPECT_EQ(wert(p, "Zuweiser"), QVariant(QString()));
    EXPECT_EQ(p.GetnRhythmus(), 3);
    EXPECT_EQ(p.asDiagnose, QStringLiteral("alt<Rhythmus>3</Rhythmus>"));

    // Read again: the companions are found, none is added.
    TPatient again(awEKG, dm_.get(), false);
    // A second object, so that the companion key can only come from the database and not from what
    // the first one remembered.
    again.esPK->vWert = QStringLiteral("PAT1");
    ASSERT_TRUE(again.ReadFromDB(db_.get(), nullptr));
    EXPECT_EQ(keyText(again.padAkt->esPK.get()), adatKey);
    EXPECT_EQ(rows("TBPATTRADAT_", QStringLiteral("PAT1")), 1);
    EXPECT_EQ(rows("TBPATTRKDAT_", QStringLiteral("PAT1")), 1);

    // An empty Diagnose blob after a non-empty one reads as an empty text.
    exec({QStringLiteral("update TBPATIENT_ set BLDIAGNOSE_ = NULL where VCSURROGAT_ = 'PAT1'")});
    // The object is reused on purpose. It still holds the text with rhythm 3 from the read before,
    // which would remain if a NULL blob were simply skipped.
    ASSERT_TRUE(again.ReadFromDB(db_.get(), nullptr));
    EXPECT_EQ(again.asDiagnose, QString());
    EXPECT_EQ(again.GetnRhythmus(), 0);
    // A patient without birth date has age 0, not the age of the date zero.
    exec({QStringLiteral("update TBPATIENT_ set DTGEBDATUM_ = NULL where VCSURROGAT_ = 'PAT1'")});
    ASSERT_TRUE(again.ReadFromDB(db_.get(), nullptr));
    EXPECT_EQ(wert(again, "AktAlter").toInt(), 0);
    EXPECT_EQ(boxes_.count(), 0);
}

TEST_F(PatientDb, AKeyWithoutRowCreatesNothingAndLeavesThePatientNew) {
    StandInRegistered standIn;
    TPatient p(awEKG, dm_.get(), false);
    wert(p, "Name") = QStringLiteral("Ungespeichert");
    p.SetnRhythmus(2);
    // No key was set, so the object asks for NEWSUR and finds no row. That is not an error: the
    // call returns true, and bNeu is what tells the caller that nothing was loaded.
    ASSERT_TRUE(p.ReadFromDB(db_.get(), nullptr));
    EXPECT_TRUE(p.bNeu);
    // What was entered before stays, both the plain value and the rhythm inside the diagnosis. A
    // read without a row must not empty a form that is being filled in.
    EXPECT_EQ(wert(p, "Name"), QVariant(QStringLiteral("Ungespeichert")));
    EXPECT_EQ(p.GetnRhythmus(), 2);
    EXPECT_EQ(keyText(p.padAkt->esPK.get()), QStringLiteral("NEWSUR"));
    // Companions are created for a patient who has a row. Made here they would refer to a patient
    // who does not exist.
    EXPECT_EQ(count(QStringLiteral("select count(*) from TBPATTRADAT_")), 0);
    EXPECT_EQ(count(QStringLiteral("select count(*) from TBPATTRKDAT_")), 0);
    EXPECT_EQ(boxes_.count(), 0);
}

TEST_F(PatientDb, UpdateWritesThePatientAndBothCompanionsOrNothing) {
    StandInRegistered standIn;
    TPatient p(awReha, dm_.get(), false);
    fillPatient(p, QStringLiteral("Vorher"));
    // Starts with the code of two characters. The update to 2 is shorter, so a blob that is not
    // emptied first would end in a leftover character.
    p.SetnRhythmus(-1);
    const QString key = p.InsertIntoDBSur(db_.get(), {}, nullptr);
    ASSERT_FALSE(key.isEmpty());

    // One change in each of the three records, followed by a single save on the patient, which has
    // to carry all of them to the database.
    wert(p, "Telefon") = QStringLiteral("0761 123");
    p.SetnRhythmus(2);
    wert(*p.ptkdAkt, "GeraeteTyp") = QStringLiteral("K-7");
    p.padAkt->BEKG.SetInt(anamnese::MaxLast, 125);
    ASSERT_TRUE(p.SaveToDB(db_.get(), TDataSetList{}, nullptr)) << boxes_.last().text.toStdString();
    // The Diagnose blob holds exactly the tags and the digit.
    EXPECT_EQ(
        one(QStringLiteral("select cast(BLDIAGNOSE_ as varchar(100)) from TBPATIENT_ where VCSURROGAT_ = "
                           "'%1'")
                .arg(key)),
        QStringLiteral("<Rhythmus>2</Rhythmus>"));
    EXPECT_EQ(one(QStringLiteral("select VCGERAETETYP_ from TBPATTRKDAT_ where VCPATSUR_ = '%1'").arg(key)),
              QStringLiteral("K-7"));
    TPatient back(awReha, dm_.get(), false);
    // Reads through a second object, so the checks see the stored rows and not the values still
    // held by p.
    back.esPK->vWert = key;
    ASSERT_TRUE(back.ReadFromDB(db_.get(), nullptr));
    EXPECT_EQ(back.padAkt->BEKG.Int(anamnese::MaxLast), 125);
    EXPECT_EQ(wert(back, "Telefon"), QVariant(QStringLiteral("0761 123")));

    // A companion that fails makes the update fail and leaves all three rows as they were.
    wert(p, "Telefon") = QStringLiteral("0000");
    p.padAkt->BEKG.SetInt(anamnese::MaxLast, 1);
    static_cast<TrKDatStandIn*>(p.ptkdAkt.get())->bFehler = true;
    // The training key data fail after the patient row has been written. The old telephone number
    // and the 125 read below prove that this row was rolled back and the anamnesis unchanged,
    // though p itself still holds the new values.
    EXPECT_FALSE(p.UpdateInDB(db_.get(), {}, nullptr));
    EXPECT_EQ(one(QStringLiteral("select VCTELEFON_ from TBPATIENT_ where VCSURROGAT_ = '%1'").arg(key)),
              QStringLiteral("0761 123"));
    ASSERT_TRUE(back.ReadFromDB(db_.get(), nullptr));
    EXPECT_EQ(back.padAkt->BEKG.Int(anamnese::MaxLast), 125);
    EXPECT_EQ(boxes_.count(), 1);

    // Deleting removes the patient row; the schema removes what depends on it. The delete asks the
    // database component for the emergency patient's key.
    TExtDB ext;
    // The data module dm_ has no database component, so it is set on the record itself. Without it
    // the delete would be refused, as the test about deleting shows.
    back.SetedbAkt(&ext);
    ASSERT_TRUE(back.DeleteFromDB(db_.get(), TDataSetList{}, nullptr));
    EXPECT_EQ(patientRows(key), 0);
    EXPECT_EQ(rows("TBPATTRKDAT_", key) + rows("TBPATTRADAT_", key), 0);
}

// Three desks on one patient. A reads him; B saves his medication, C saves it again, in turn until the
// engine hands the blob the id A read once more; A then saves its own medication. It must not overwrite
// what the others saved: refused with the box naming the field, C's text stays. Seen now, A's next save
// goes through.
TEST_F(PatientDb, AMedicationTwoOtherDesksSavedSinceItWasReadIsNotOverwritten) {
    StandInRegistered standIn;
    // Clear comes first, since a shorter text written over a longer one would keep the longer
    // one's end.
    auto setMedikation = [](TPatient& p, const QByteArray& text) {
        TEigenschaft* e = p.EsName(QStringLiteral("Medikation"));
        e->Clear();
        e->stAkt->write(text);
    };
    // Returns the id under which the row refers to its blob, not the text, and an empty array if
    // there is no row. The id is held in a variable of its own because the statement is closed and
    // the transaction ended before it is returned.
    auto medikationId = [&](fb::Attachment* desk, const QString& key) {
        fb::Transaction tr(desk, fb::Transaction::readOnlyCommittedParams());
        fb::Statement st(desk, &tr);
        st.setSql(QStringLiteral("select BLMEDIKATION_ from TBPATIENT_ where VCSURROGAT_ = :k"));
        st.param(QStringLiteral("k")).setString(key);
        st.execute();
        const QByteArray id = st.next() ? st.field(0).blobId() : QByteArray();
        st.close();
        tr.commit();
        return id;
    };
    // Each desk is an attachment of its own to the same database, as separate workstations would
    // have.
    auto deskB = attach();
    auto deskC = attach();
    TPatient p(awReha, dm_.get(), false);
    fillPatient(p, QStringLiteral("Muster"));
    setMedikation(p, "Ramipril 2,5 mg");
    const QString key = p.InsertIntoDBSur(db_.get(), {}, nullptr);
    ASSERT_FALSE(key.isEmpty());
    setMedikation(p, "Ramipril 5 mg");
    // A record is not bound to the attachment it was inserted through: the same object now saves
    // through desk B.
    ASSERT_TRUE(p.SaveToDB(deskB.get(), TDataSetList{}, nullptr)) << boxes_.last().text.toStdString();

    TPatient a(awReha, dm_.get(), false);
    a.esPK->vWert = key;
    ASSERT_TRUE(a.ReadFromDB(db_.get(), nullptr));
    // Fetched right after A's read with no save in between, so it is the id A has seen.
    const QByteArray idReadHere = medikationId(db_.get(), key);
    QByteArray savedThere;
    bool idCameBack = false;
    // Even turns belong to desk B, odd ones to desk C. The number of turns is limited, so the loop
    // ends even if the id never comes back.
    for (int turn = 0; turn < 12 && !idCameBack; ++turn) {
        fb::Attachment* desk = turn % 2 == 0 ? deskB.get() : deskC.get();
        // The text differs from turn to turn, so the final check can tell that exactly the last
        // save survived and not an earlier one.
        savedThere = turn == 0 ? QByteArray("Ramipril abgesetzt")
                               : "Ramipril abgesetzt (Husten) " + QByteArray::number(turn);
        // A new object reads the row before each save. It knows the present state, so these saves
        // are not refused as A's will be.
        TPatient other(awReha, dm_.get(), false);
        other.esPK->vWert = key;
        ASSERT_TRUE(other.ReadFromDB(desk, nullptr));
        setMedikation(other, savedThere);
        ASSERT_TRUE(other.SaveToDB(desk, TDataSetList{}, nullptr)) << boxes_.last().text.toStdString();
        // Compared from the second turn on, when both desks have saved at least once. The id then
        // equals the one A read although the text behind it is another: comparing ids alone would
        // take the blob for unchanged.
        idCameBack = turn >= 1 && medikationId(desk, key) == idReadHere;
    }
    // If the id did not return within the 12 turns, the case in question was never set up. The
    // test then fails here instead of passing without having checked it.
    EXPECT_TRUE(idCameBack);

    setMedikation(a, "Ramipril 10 mg");
    EXPECT_FALSE(a.SaveToDB(db_.get(), TDataSetList{}, nullptr));
    ASSERT_EQ(boxes_.count(), 1);
    EXPECT_TRUE(boxes_.last().text.contains(QStringLiteral("an anderer Stelle geändert")))
        << boxes_.last().text.toStdString();
    // The box is meant for staff and must not show the internal key of the patient.
    EXPECT_FALSE(boxes_.last().text.contains(key)) << boxes_.last().text.toStdString();
    EXPECT_EQ(one(QStringLiteral("select cast(BLMEDIKATION_ as varchar(100)) from TBPATIENT_ where "
                                 "VCSURROGAT_ = '%1'")
                      .arg(key)),
              QString::fromLatin1(savedThere));

    setMedikation(a, "Ramipril 10 mg");
    // There is no ReadFromDB in between. The refused save has itself taken note of the stored
    // blob, so the same text is now accepted as a deliberate replacement of what desk B or C
    // wrote.
    ASSERT_TRUE(a.SaveToDB(db_.get(), TDataSetList{}, nullptr)) << boxes_.last().text.toStdString();
    EXPECT_EQ(one(QStringLiteral("select cast(BLMEDIKATION_ as varchar(100)) from TBPATIENT_ where "
                                 "VCSURROGAT_ = '%1'")
                      .arg(key)),
              QStringLiteral("Ramipril 10 mg"));
}

TEST_F(PatientDb, ACompanionThatCannotBeReadOrCreatedFailsTheRead) {
    StandInRegistered standIn;
    {
        // Creating the missing companion rows of PAT1 fails at the second: nothing of it stays.
        TPatient p(awEKG, dm_.get(), false);
        p.esPK->vWert = QStringLiteral("PAT1");
        TPatADat* adat = p.padAkt.get();
        // The anamnesis row cannot be written: its table does not exist.
        adat->asTabellenname = QStringLiteral("tbGibtEsNicht_");
        // The new table name takes effect only when the SQL texts are built again from it.
        adat->BuildQuerySQL();
        EXPECT_FALSE(p.ReadFromDB(db_.get(), nullptr));
        // The training key row must not stay behind on its own: both companions are created
        // together or not at all.
        EXPECT_EQ(rows("TBPATTRKDAT_", QStringLiteral("PAT1")), 0);
        EXPECT_EQ(boxes_.count(), 1);
    }
    {
        TPatient p(awEKG, dm_.get(), false);
        p.esPK->vWert = QStringLiteral("PAT1");
        // Reads once without a fault, which creates the companion rows. The failure below
        // therefore comes from reading an existing row and not from creating one.
        ASSERT_TRUE(p.ReadFromDB(db_.get(), nullptr));
        static_cast<TrKDatStandIn*>(p.ptkdAkt.get())->bFehlerLesen = true;
        EXPECT_FALSE(p.ReadFromDB(db_.get(), nullptr));
        // The box of the block above is counted too, so this block added exactly one.
        EXPECT_EQ(boxes_.count(), 2);
        EXPECT_EQ(boxes_.last().text, QStringLiteral("Trainingskenndaten nicht lesbar"));
    }
}

TEST_F(PatientDb, TheEmergencyPatientIsKnownByTheDataModulesDatabaseComponent) {
    TExtDB ext;
    // Takes the component's own data module instead of dm_. Through it the patient, and his
    // companion as well, find the owner without SetedbAkt.
    TPatient p(awEKG, ext.GetdmPat(), false);
    p.esPK->vWert = QStringLiteral("PAT1");
    ASSERT_TRUE(p.ReadFromDB(db_.get(), nullptr));
    EXPECT_FALSE(p.bNotfall);
    EXPECT_EQ(p.GetasAnzeigeName(), QStringLiteral("Muster, Erika"));
    EXPECT_EQ(p.GetedbOwner(), &ext);
    EXPECT_EQ(p.padAkt->GetedbOwner(), &ext);

    const QString notfall = ext.GetPKNotfall(db_.get());
    ASSERT_FALSE(notfall.isEmpty());
    TPatient n(awEKG, ext.GetdmPat(), false);
    n.esPK->vWert = notfall;
    // Reading compares the key with that of the emergency patient and sets bNotfall; nobody sets
    // the flag by hand here.
    ASSERT_TRUE(n.ReadFromDB(db_.get(), nullptr));
    EXPECT_TRUE(n.bNotfall);
    // Compared with the stored name and not with a fixed text: for the emergency patient no comma
    // and first name follow.
    EXPECT_EQ(n.GetasAnzeigeName(), wert(n, "Name").toString());
    // Without a data module there is no component and no referrer list.
    EXPECT_EQ(TPatient(awEKG, nullptr, false).GetzalAkt(), nullptr);
}

// Every delete of a patient comes through the record. It never takes the emergency patient (the
// database would delete the emergency ECGs not yet assigned with him), and takes none while his key
// cannot be read, for then any patient might be him.
TEST_F(PatientDb, DeleteNeverTakesTheEmergencyPatientNorAnyWhileHisKeyIsUnknown) {
    TExtDB ext;
    const QString notfall = ext.GetPKNotfall(db_.get());
    ASSERT_FALSE(notfall.isEmpty());
    struct Fall {
        const char* name;
        bool komponente; // the record knows the database component (the data module here has none)
        QString key;
        QString box; // empty: deleted
    };
    const QString unbekannt = QStringLiteral("Der Notfall-Patient kann nicht ermittelt werden. Der Patient "
                                             "wird nicht gelöscht, denn er könnte der Notfall-Patient sein.");
    // PAT1 stands first and last. The first attempt must be refused and leave the row, or the last
    // case would have nothing to delete. The blanks behind the emergency key check that the
    // comparison ignores them: a plain comparison of texts would take that key for another
    // patient's and let him be deleted.
    const Fall faelle[] = {
        {"no component to ask", false, QStringLiteral("PAT1"), unbekannt},
        {"no component, emergency patient", false, notfall, unbekannt},
        {"emergency patient", true, notfall, LoadStr(15503)},
        {"emergency patient, trailing blanks", true, notfall + QStringLiteral("  "), LoadStr(15503)},
        {"another patient", true, QStringLiteral("PAT1"), QString()},
    };
    for (const Fall& c : faelle) {
        SCOPED_TRACE(c.name);
        boxes_.clear();
        TPatient p(awEKG, dm_.get(), false);
        if (c.komponente)
            p.SetedbAkt(&ext);
        // Only the key is set and nothing is read, so bNotfall has never been determined. The
        // protection must therefore compare keys at the moment of deleting and cannot rely on the
        // flag.
        p.esPK->vWert = c.key;
        // The cast picks the overload that takes a single DataSet; the update test above deletes
        // through the one with a list.
        const bool geloescht = p.DeleteFromDB(db_.get(), static_cast<DataSet*>(nullptr), nullptr);
        EXPECT_EQ(geloescht, c.box.isEmpty());
        // Trimmed so that the count looks for the key as it is stored, also in the case with
        // blanks.
        EXPECT_EQ(patientRows(c.key.trimmed()), c.box.isEmpty() ? 0 : 1);
        if (c.box.isEmpty()) {
            EXPECT_EQ(boxes_.count(), 0);
        } else {
            ASSERT_EQ(boxes_.count(), 1);
            EXPECT_EQ(boxes_.last().text, c.box);
        }
    }
    EXPECT_EQ(patientRows(notfall), 1);
}

// Anamnesis blobs another program wrote, or that were damaged, survive a patient update byte for byte
// and are only replaced once the sheet changes their record.
TEST_F(PatientDb, UnreadableAnamnesisBlobsSurviveAPatientUpdateUntilChanged) {
    // Lowest byte first, whatever the byte order of the machine: 1 becomes 01 00 00 00 and
    // 0x7FFFFFFF becomes FF FF FF 7F. The conversion to unsigned comes before the shift, so a
    // negative number does not drag its sign along; -1 gives four times FF.
    auto le32 = [](qint32 v) {
        QByteArray b(4, '\0');
        for (int i = 0; i < 4; ++i)
            b[i] = static_cast<char>((static_cast<quint32>(v) >> (8 * i)) & 0xFF);
        return b;
    };
    // Four blobs the program cannot take over. The first four bytes are the version: echo carries
    // 2, the other three carry 1 but do not fit that version. The bekg blob, for example, has 4 +
    // 16 = 20 bytes, while the program itself writes 32 further below.
    const QByteArray diagnosen = le32(1) + QByteArray(68, '\x05') + le32(-1) + QByteArray("Rest");
    const QByteArray medikamente = le32(1) + QByteArray(12, '\x01') + le32(0x7FFFFFFF) + QByteArray("abc");
    const QByteArray echo = le32(2) + QByteArray(40, '\x07');
    const QByteArray bekg = le32(1) + QByteArray(16, '\x02');

    TPatient p(awEKG, dm_.get(), false);
    p.esPK->vWert = QStringLiteral("PAT1");
    ASSERT_TRUE(p.ReadFromDB(db_.get(), nullptr)); // creates the anamnesis row
    const QString adatKey = keyText(p.padAkt->esPK.get());
    {
        // Written past the record through a separate connection, as another program would do it.
        // The commit is needed before p can read these bytes.
        auto db = attach();
        fb::Transaction tr(db.get());
        tr.start();
        fb::Statement st(db.get(), &tr);
        st.setSql(QStringLiteral("update TBPATTRADAT_ set BLDIAGDIVERS_ = :d, BLMEDIKDIVERS_ = :m, "
                                 "BLECHODIVERS_ = :e, BLBEKGDIVERS_ = :b where VCSURROGAT_ = :k"));
        st.param(QStringLiteral("d")).setBlob(diagnosen);
        st.param(QStringLiteral("m")).setBlob(medikamente);
        st.param(QStringLiteral("e")).setBlob(echo);
        st.param(QStringLiteral("b")).setBlob(bekg);
        st.param(QStringLiteral("k")).setString(adatKey);
        st.execute();
        tr.commit();
    }
    // Opens a new connection for each look, so it returns what is committed, byte for byte and
    // without the record's own interpretation.
    auto stored = [&](const char* column) {
        auto db = attach();
        fb::Transaction tr(db.get());
        tr.start();
        fb::Statement st(db.get(), &tr);
        st.setSql(
            QStringLiteral("select %1 from TBPATTRADAT_ where VCSURROGAT_ = :k").arg(QLatin1String(column)));
        st.param(QStringLiteral("k")).setString(adatKey);
        st.execute();
        // EXPECT and not ASSERT, because ASSERT returns without a value and this lambda has to
        // return the bytes.
        EXPECT_TRUE(st.next());
        QBuffer out;
        out.open(QIODevice::WriteOnly);
        st.field(0).readBlob(out);
        return out.data();
    };

    boxes_.clear();
    ASSERT_TRUE(p.ReadFromDB(db_.get(), nullptr));
    // One box naming the three damaged records; another version gives none.
    ASSERT_EQ(boxes_.count(), 1);
    // Two line breaks, as three lines have between them, one for each damaged record.
    EXPECT_EQ(boxes_.last().text.count(QLatin1Char('\n')), 2) << boxes_.last().text.toStdString();
    // The filling bytes of 5 did not find their way into the field. An unreadable record shows
    // empty values and not chance ones.
    EXPECT_EQ(p.padAkt->Diagnosen.Int(anamnese::NYHA), 0);

    // A change that has nothing to do with the anamnesis. The update passes through the companion
    // all the same, and it must hand back the original bytes instead of its empty values.
    wert(p, "Telefon") = QStringLiteral("0761 555");
    ASSERT_TRUE(p.UpdateInDB(db_.get(), {}, nullptr));
    EXPECT_EQ(stored("BLDIAGDIVERS_"), diagnosen);
    EXPECT_EQ(stored("BLMEDIKDIVERS_"), medikamente);
    EXPECT_EQ(stored("BLECHODIVERS_"), echo);
    EXPECT_EQ(stored("BLBEKGDIVERS_"), bekg);

    // Read again and change one field of each record, as the sheet does: written as version 1.
    ASSERT_TRUE(p.ReadFromDB(db_.get(), nullptr));
    // Setting a single field is enough to give up the preserved bytes: from then on the whole
    // record is written in the program's own form, and what the old blob held is lost.
    p.padAkt->Diagnosen.SetInt(anamnese::NYHA, 2);
    p.padAkt->Medikamente.SetFlag(anamnese::Nitrate, true);
    p.padAkt->Echo.SetInt(anamnese::EF, 55);
    p.padAkt->BEKG.SetInt(anamnese::MaxHF, 140);
    ASSERT_TRUE(p.UpdateInDB(db_.get(), {}, nullptr));
    // The sizes are fixed per record and include the four bytes of the version. Two blobs grow, 80
    // to 104 and 20 to 32 bytes, and two shrink, 23 to 20 and 44 to 24, so a remainder of the old
    // bytes would show in the size.
    const struct {
        const char* column;
        int size;
    } neu[] = {{"BLDIAGDIVERS_", 104}, {"BLMEDIKDIVERS_", 20}, {"BLECHODIVERS_", 24}, {"BLBEKGDIVERS_", 32}};
    for (const auto& n : neu) {
        const QByteArray b = stored(n.column);
        EXPECT_EQ(b.size(), n.size) << n.column;
        EXPECT_EQ(b.left(4), le32(1)) << n.column;
    }
    TPatient back(awEKG, dm_.get(), false);
    back.esPK->vWert = QStringLiteral("PAT1");
    ASSERT_TRUE(back.ReadFromDB(db_.get(), nullptr));
    EXPECT_EQ(back.padAkt->Diagnosen.Int(anamnese::NYHA), 2);
    EXPECT_TRUE(back.padAkt->Medikamente.Flag(anamnese::Nitrate));
    EXPECT_EQ(back.padAkt->Echo.Int(anamnese::EF), 55);
    EXPECT_EQ(back.padAkt->BEKG.Int(anamnese::MaxHF), 140);
}

// A name the column cannot hold (longer than its 50 characters, or with a control character a paste can
// carry) is refused before the database with the length or the character, naming the value as staff see
// it: one box, never the engine's words, and no patient row nor companion. Exactly the column is stored.
TEST_F(PatientDb, ANameTheColumnCannotHoldIsRefusedInStaffsWordsAndNoPatientIsStored) {
    StandInRegistered standIn;
    // The limit is counted in characters, also for the 300 umlauts. The control characters are
    // named by their code, 0 for the NUL and 7 for the bell. The last case has exactly 50
    // characters and marks the border: it is stored, and in full.
    const struct {
        const char* what;
        const char* value;
        QString text;
        const char* said; // nullptr: stored
    } cases[] = {
        {"one past the column", "Name", QString(51, QLatin1Char('x')),
         "\u201EName\u201C ist 51 Zeichen lang; gespeichert werden können höchstens 50 Zeichen."},
        {"far too long", "Vorname", QString(300, QChar(0xE4)),
         "\u201EVorname\u201C ist 300 Zeichen lang; gespeichert werden können höchstens 50 Zeichen."},
        {"a NUL inside", "Name", QStringLiteral("Mül") + QChar(0) + QStringLiteral("ler"),
         "\u201EName\u201C enthält ein Steuerzeichen (Code 0)"},
        {"a bell", "Name", QStringLiteral("M") + QChar(7) + QStringLiteral("eier"),
         "\u201EName\u201C enthält ein Steuerzeichen (Code 7)"},
        {"exactly the column", "Name", QString(50, QLatin1Char('y')), nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        boxes_.clear();
        // Counted anew for each case, so the expected numbers do not depend on the order of the
        // cases or on rows stored by an earlier one.
        const qint64 before = count(QStringLiteral("select count(*) from TBPATIENT_"));
        const qint64 companionsBefore = count(QStringLiteral("select count(*) from TBPATTRADAT_")) +
                                        count(QStringLiteral("select count(*) from TBPATTRKDAT_"));
        TPatient p(awReha, dm_.get(), false);
        fillPatient(p, QStringLiteral("Muster"));
        // Overwrites one of the valid values from fillPatient, so that exactly one value can be
        // the reason for the refusal.
        wert(p, c.value) = c.text;
        const QString key = p.InsertIntoDBSur(db_.get(), {}, nullptr);
        if (c.said == nullptr) {
            ASSERT_FALSE(key.isEmpty()) << boxes_.last().text.toStdString();
            EXPECT_EQ(boxes_.count(), 0);
            EXPECT_EQ(one(QStringLiteral("select VCNAME_ from TBPATIENT_ where VCSURROGAT_ = '%1'").arg(key)),
                      c.text);
            continue;
        }
        EXPECT_TRUE(key.isEmpty());
        EXPECT_TRUE(p.bNeu);
        ASSERT_EQ(boxes_.count(), 1);
        const QString box = boxes_.last().text;
        // Searches for the sentence instead of comparing the whole box, which may say more around
        // it.
        EXPECT_TRUE(box.contains(QString::fromUtf8(c.said))) << box.toStdString();
        // Words of the engine's own messages and the names of table and column. None may reach
        // staff, whatever the case of the letters.
        for (const char* never : {"truncation", "string", "Dynamic SQL", "VCNAME_", "vcName_", "TBPATIENT_"})
            EXPECT_FALSE(box.contains(QLatin1String(never), Qt::CaseInsensitive)) << box.toStdString();
        EXPECT_EQ(count(QStringLiteral("select count(*) from TBPATIENT_")), before);
        EXPECT_EQ(count(QStringLiteral("select count(*) from TBPATTRADAT_")) +
                      count(QStringLiteral("select count(*) from TBPATTRKDAT_")),
                  companionsBefore);
    }
}

// Killed while a patient is written (the patient row is written, its companions not yet), the program
// leaves the database as it was: no new patient, no changed one, no companion row.
TEST_F(PatientDb, KilledInTheMiddleOfAnInsertOrUpdateLeavesNothing) {
    {
        StandInRegistered standIn;
        TPatient p(awReha, dm_.get(), false);
        fillPatient(p, QStringLiteral("Vorher"));
        ASSERT_FALSE(p.InsertIntoDBSur(db_.get(), {}, nullptr).isEmpty());
        // The key was generated, and the child process cannot know it. It is replaced by the fixed
        // PAT2, and the two companion rows are pointed to it as well.
        exec({QStringLiteral("update TBPATIENT_ set VCSURROGAT_ = 'PAT2' where VCNAME_ = 'Vorher'"),
              QStringLiteral("update TBPATTRKDAT_ set VCPATSUR_ = 'PAT2' where VCPATSUR_ <> 'PAT1'"),
              QStringLiteral("update TBPATTRADAT_ set VCPATSUR_ = 'PAT2' where VCPATSUR_ <> 'PAT1'")});
    }
    for (const char* modus : {"insert", "update"}) {
        const ChildTestRun child =
            runKillChild(QStringLiteral("PatientChild.WritesAndDies"),
                         {{QStringLiteral("ORV_PATIENT_KILL_MODE"), QLatin1String(modus)}});
        ASSERT_TRUE(child.finished);
        // 57 proves that the child died at the chosen place in the write. A failed check or a
        // crash elsewhere would end with another code and must not pass as a successful kill.
        EXPECT_EQ(child.exitCode, 57) << modus << child.output;
    }
    EXPECT_EQ(count(QStringLiteral("select count(*) from TBPATIENT_ where VCNAME_ = 'Getoetet'")), 0);
    // The patient was stored without a telephone number, so an empty text means that the child's
    // "0761 999" never became valid.
    EXPECT_EQ(one(QStringLiteral("select VCTELEFON_ from TBPATIENT_ where VCSURROGAT_ = 'PAT2'")), QString());
    // The single row left in each companion table belongs to PAT2. A second one would come from
    // the killed insert.
    EXPECT_EQ(count(QStringLiteral("select count(*) from TBPATTRKDAT_")), 1);
    EXPECT_EQ(count(QStringLiteral("select count(*) from TBPATTRADAT_")), 1);
}

// Runs only as the child of the test above.
using PatientChild = ExamKillChild;
TEST_F(PatientChild, WritesAndDies) {
    StandInRegistered standIn;
    TPatient p(awReha, dm_.get(), false);
    // The parent passes the way of writing in this environment variable; anything other than
    // "update" leads to the insert.
    if (qgetenv("ORV_PATIENT_KILL_MODE") == "update") {
        p.esPK->vWert = QStringLiteral("PAT2");
        ASSERT_TRUE(p.ReadFromDB(db_.get(), nullptr));
        wert(p, "Telefon") = QStringLiteral("0761 999");
        // Armed after the read, immediately before the write that is to be interrupted. The
        // results of the two writes are not checked, because neither call is expected to return.
        static_cast<TrKDatStandIn*>(p.ptkdAkt.get())->bSterben = true;
        p.UpdateInDB(db_.get(), {}, nullptr);
    } else {
        fillPatient(p, QStringLiteral("Getoetet"));
        static_cast<TrKDatStandIn*>(p.ptkdAkt.get())->bSterben = true;
        p.InsertIntoDBSur(db_.get(), {}, nullptr);
    }
    // Reached only if the process is still alive. Without this line a write that left out the
    // training key data would end the child as a passed test.
    FAIL() << "the write did not reach the training key data";
}

} // namespace
} // namespace orv::test::patienttest
