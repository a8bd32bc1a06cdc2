// The content of a training evaluation built from sessions stored through the session record: the exact
// bytes of two sessions against a golden file, the period bounds, the kind list, the Borg coding and the
// derived values; and the HL7 summary read from such content.
#include "db/edcBlobDaten.h"
#include "platform/DateTime.h"
#include "platform/Registry.h"
#include "tests/db/SchemaTestSupport.h"
#include "tests/records/ExamTestSupport.h"
#include "training/edcRehaTraining.h"
#include "training/edcRTAuswertung.h"
#include "training/edcRTAuswPar.h"
#include "training/edcUTrEDat.h"
#include "training/edcUTrKDat.h"
#include "training/RTAInhalt.h"

#include <QDateTime>
#include <QFile>

#include <cstring>
#include <optional>

namespace orv::test::rtauswertunginhalttest {
namespace {

QVariant& value(TDBObject& r, const char* name) {
    return r.EsName(QLatin1String(name))->vWert;
}

QDateTime at(int d, int m, int y, int h = 0, int min = 0, int s = 0) {
    return wallClock(QDate(y, m, d), QTime(h, min, s));
}

QByteArray inhalt(TRTAuswertung& a) {
    TEigenschaft* e = a.RTADat->EsName(QStringLiteral("Inhalt"));
    e->stAkt->seek(0);
    const QByteArray bytes = e->stAkt->readAll();
    e->stAkt->seek(0);
    return bytes;
}

void setInhalt(TRTAuswertung& a, const QByteArray& bytes) {
    TEigenschaft* e = a.RTADat->EsName(QStringLiteral("Inhalt"));
    e->Clear();
    e->stAkt->seek(0);
    e->stAkt->write(bytes);
    e->stAkt->seek(0);
}

_TRTAKopf kopfOf(const QByteArray& bytes) {
    _TRTAKopf k{};
    std::memcpy(&k, bytes.constData(), std::min<size_t>(sizeof k, size_t(bytes.size())));
    return k;
}

_TRTATraining sitzungOf(const QByteArray& bytes, int i) {
    _TRTATraining t{};
    std::memcpy(&t, bytes.constData() + sizeof(_TRTAKopf) + i * sizeof(_TRTATraining), sizeof t);
    return t;
}

// Every plain property to zero of its type, so that a session holds only what a test gives it.
void zero(TDBObject& r) {
    for (int i = 0; i < r.elEigenschaften->Count(); ++i) {
        TEigenschaft* e = r.elEigenschaften->Objects(i);
        if (e->bBlob || e->asName == QLatin1String("Ereignis"))
            continue;
        switch (e->vWert.typeId()) {
        case QMetaType::Double:
            e->vWert = 0.0;
            break;
        case QMetaType::Float:
            e->vWert = 0.0f;
            break;
        case QMetaType::Bool:
            e->vWert = false;
            break;
        case QMetaType::QDateTime:
            e->vWert = wallClock(tDateTimeEpoch(), QTime(0, 0));
            break;
        case QMetaType::QString:
            e->vWert =
                e->asFeldName.startsWith(QLatin1String("n")) ? QVariant(qint32(0)) : QVariant(QString());
            break;
        default:
            e->vWert = qint32(0);
        }
    }
}

// A session as the tests describe it: start and kind, the edited results' Borg value and phase ends
// (days), the weight; `more` sets whatever else the test looks at.
struct Sitzung {
    QString patSur = QStringLiteral("PAT1");
    QDateTime beginn;
    QString art = QStringLiteral("TRBFKL");
    int borg = 12;
    double gewicht = 75.5;
    double a2Ende = 0.125;
    double tEnde = 0.140625;
    std::function<void(TRehaTraining&)> more;
};

class RTAuswertungInhaltDb : public ExamDatabaseTest {
protected:
    QString store(const Sitzung& s) {
        TRehaTraining t(s.patSur, dm_.get());
        t.edbUntersuchung = &progress_;
        zero(*t.utrKDat);
        zero(*t.utrEDat);
        zero(*t.utrEdEDat);
        for (TDBObject* teil : t.Teile()) {
            value(*teil, "SWName") = QStringLiteral("Moltra");
            value(*teil, "SWVersion") = QStringLiteral("5.1.2");
        }
        value(*t.utrKDat, "Ergometertyp") = QStringLiteral("Ergo");
        value(*t.utrKDat, "Trainingsbeginn") = s.beginn;
        value(*t.utrKDat, "Trainingsart") = s.art;
        value(*t.utrKDat, "AktGewicht") = s.gewicht;
        value(*t.utrEdEDat, "Borg") = s.borg;
        value(*t.utrEdEDat, "A2Ende") = s.a2Ende;
        value(*t.utrEdEDat, "TEnde") = s.tEnde;
        // The measured results are not the ones evaluated: the edited copy is.
        value(*t.utrEDat, "MaxLast") = 999;
        value(*t.utrEDat, "Borg") = 15;
        if (s.more)
            s.more(t);
        const QString key = t.InsertIntoDBSur(db_.get(), TDataSetList{}, nullptr);
        EXPECT_FALSE(key.isEmpty()) << boxes_.last().text.toStdString();
        return key;
    }

    std::unique_ptr<TRTAuswertung> evaluation(const QString& patSur = QStringLiteral("PAT1")) {
        auto a = std::make_unique<TRTAuswertung>(QStringLiteral("Muster, Erika"), patSur, dm_.get());
        value(*a->RTAPar, "ABeginn") = at(1, 3, 2021);
        value(*a->RTAPar, "AEnde") = at(12, 3, 2021, 23, 59, 59);
        value(*a->RTAPar, "RTArten") = QStringLiteral("'TRBFKL', 'TRBFRE2'");
        return a;
    }

    // Starts of the sessions in the content, as stored.
    static std::vector<QDateTime> starts(const QByteArray& bytes) {
        std::vector<QDateTime> result;
        const _TRTAKopf k = kopfOf(bytes);
        for (int i = 0; i < k.nAnzahl; ++i)
            result.push_back(fromTDateTime(sitzungOf(bytes, i).dtTrainingsBeginn));
        return result;
    }
};

// Two sessions of every kind of field, stored in reverse order, among sessions of another patient, of
// another kind and outside the period: the content is exactly the golden file.
TEST_F(RTAuswertungInhaltDb, TwoSessionsGiveTheGoldenBytes) {
    Sitzung b;
    b.beginn = at(5, 3, 2021, 8, 0, 0);
    b.art = QStringLiteral("TRBFRE2");
    b.borg = 103;
    b.gewicht = 80.0;
    b.a2Ende = 0.25;
    b.tEnde = 0.265625;
    b.more = [](TRehaTraining& t) {
        value(*t.utrKDat, "Trainingsende") = at(5, 3, 2021, 8, 30, 0);
        value(*t.utrKDat, "Trainingsdauer") = 10.5;
        value(*t.utrKDat, "Rampe") = 20;
        value(*t.utrKDat, "Ergometertyp") =
            QStringLiteral("Langer Ergometername mit genau fünfzig Zeichen! :)");
        value(*t.utrEdEDat, "MaxLast") = 100;
        value(*t.utrEdEDat, "BelastungsPuls") = 121;
        value(*t.utrEdEDat, "Energieverbrauch") = 300.25f;
        value(*t.utrEdEDat, "IntFrei15") = 1515;
        value(*t.utrEdEDat, "DoubleFrei15") = 15.5;
    };
    ASSERT_FALSE(store(b).isEmpty());
    Sitzung a;
    a.beginn = at(3, 3, 2021, 10, 15, 0);
    a.more = [](TRehaTraining& t) {
        value(*t.utrKDat, "Trainingsende") = at(3, 3, 2021, 10, 45, 30);
        value(*t.utrKDat, "Trainingsdauer") = 20.0;
        value(*t.utrKDat, "AktGroesse") = 1.75;
        value(*t.utrKDat, "Diabetikertyp") = QStringLiteral("II");
        value(*t.utrKDat, "Anfangslast") = 30;
        value(*t.utrKDat, "Ergometertyp") = QStringLiteral("Ergometer Größe");
        value(*t.utrKDat, "IDEWirktest") = true;
        value(*t.utrKDat, "LBA1M") = 2.5f;
        value(*t.utrKDat, "LBPSSMaxVkmh") = 6.5f;
        value(*t.utrKDat, "HFBestimmung") = 2;
        value(*t.utrKDat, "GeraeteTyp") = QStringLiteral("Stepper");
        value(*t.utrKDat, "StairRelLastRed") = 7;
        value(*t.utrEdEDat, "MaxLast") = 110;
        value(*t.utrEdEDat, "MaxPuls") = 140;
        value(*t.utrEdEDat, "RuhePuls") = 70;
        value(*t.utrEdEDat, "BelastungsPuls") = 120;
        value(*t.utrEdEDat, "LastDurchschnitt") = 85;
        value(*t.utrEdEDat, "IntFrei1") = 11;
        value(*t.utrEdEDat, "IntFrei2") = 12;
        value(*t.utrEdEDat, "Energieverbrauch") = 250.5f;
        value(*t.utrEdEDat, "A1Ende") = 0.0625;
        value(*t.utrEdEDat, "HF90") = 130.5f;
        value(*t.utrEdEDat, "BefundetDurch") = QStringLiteral("Dr. Ärztin");
        value(*t.utrEdEDat, "BefundetAm") = at(6, 3, 2021, 12, 0, 0);
        value(*t.utrEdEDat, "Befundet") = true;
        value(*t.utrEdEDat, "Pathologisch") = true;
    };
    ASSERT_FALSE(store(a).isEmpty());
    // Left out: another kind, before the period, another patient.
    Sitzung other = a;
    other.more = nullptr;
    other.art = QStringLiteral("TRBFPSS");
    ASSERT_FALSE(store(other).isEmpty());
    other.art = QStringLiteral("TRBFKL");
    other.beginn = at(28, 2, 2021, 23, 59, 59);
    ASSERT_FALSE(store(other).isEmpty());
    exec({QStringLiteral(
        "insert into TBPATIENT_ (VCSURROGAT_, VCNAME_, VCGESCHLECHT_) values ('PAT2', 'B', 'M')")});
    other.patSur = QStringLiteral("PAT2");
    other.beginn = a.beginn;
    ASSERT_FALSE(store(other).isEmpty());

    auto rta = evaluation();
    ASSERT_TRUE(rta->DatenZusammenstellen(db_.get(), nullptr)) << boxes_.last().text.toStdString();
    EXPECT_EQ(boxes_.count(), 0);
    EXPECT_FALSE(rta->bNeu);
    const QByteArray bytes = inhalt(*rta);

    QFile golden(QStringLiteral(ORV_TEST_DATA_DIR "/training/rta-inhalt-zwei-sitzungen.bin"));
    ASSERT_TRUE(golden.open(QIODevice::ReadOnly)) << golden.fileName().toStdString();
    EXPECT_EQ(bytes.toHex().toStdString(), golden.readAll().toHex().toStdString());

    // The same, read through the layout.
    ASSERT_EQ(bytes.size(), 68 + 2 * 952);
    const _TRTAKopf k = kopfOf(bytes);
    EXPECT_EQ(k.nAnzahl, 2);
    EXPECT_EQ(k.nBorgSkalen, 3); // 12 classic, 103 modified
    EXPECT_EQ(starts(bytes), (std::vector<QDateTime>{a.beginn, b.beginn}));
    const _TRTATraining t1 = sitzungOf(bytes, 0);
    EXPECT_EQ(t1.fBorg, 12.0f);
    EXPECT_EQ(t1.nMaxLast, 110);
    EXPECT_EQ(t1.nMaxLast2, 110);
    EXPECT_DOUBLE_EQ(t1.fPhasenDauer, 0.015625);
    EXPECT_FLOAT_EQ(t1.fEnergieProKg, float(250.5 / (0.015625 * 86400) / 75.5));
    EXPECT_STREQ(t1.acErgometerTyp, "Ergometer Gr\xF6\xDF"
                                    "e");
    const _TRTATraining t2 = sitzungOf(bytes, 1);
    EXPECT_EQ(t2.fBorg, 2.0f);
    EXPECT_EQ(t2.bBorgModifiziert, 1);
    EXPECT_EQ(t2.nBorgSkala, 1);
    EXPECT_EQ(std::strlen(t2.acErgometerTyp), 49u);
}

// The period runs from midnight of the first day to midnight after the last day, that midnight
// included; a patient key with a quote is bound like any other.
TEST_F(RTAuswertungInhaltDb, PeriodBoundsAndAPatientKeyWithAQuote) {
    exec({QStringLiteral(
        "insert into TBPATIENT_ (VCSURROGAT_, VCNAME_, VCGESCHLECHT_) values ('PA''T3', 'Q', 'W')")});
    const QString pat = QStringLiteral("PA'T3");
    const QDateTime in[] = {at(1, 3, 2021, 0, 0, 0), at(13, 3, 2021, 0, 0, 0), at(7, 3, 2021, 12, 0, 0)};
    const QDateTime out[] = {at(28, 2, 2021, 23, 59, 59), at(13, 3, 2021, 0, 0, 1)};
    for (const QDateTime& when : in) {
        Sitzung s;
        s.patSur = pat;
        s.beginn = when;
        ASSERT_FALSE(store(s).isEmpty());
    }
    for (const QDateTime& when : out) {
        Sitzung s;
        s.patSur = pat;
        s.beginn = when;
        ASSERT_FALSE(store(s).isEmpty());
    }
    auto rta = evaluation(pat);
    ASSERT_TRUE(rta->DatenZusammenstellen(db_.get(), nullptr)) << boxes_.last().text.toStdString();
    EXPECT_EQ(starts(inhalt(*rta)), (std::vector<QDateTime>{in[0], in[2], in[1]}));
}

// Weight 0 or a training phase without length: no energy per kilogram. The Borg codings outside the
// scales give -1 and set no header bit.
TEST_F(RTAuswertungInhaltDb, EnergyPerKilogramNeedsWeightAndPhase) {
    Sitzung noWeight;
    noWeight.beginn = at(2, 3, 2021, 9);
    noWeight.gewicht = 0;
    noWeight.borg = 221;
    Sitzung noPhase;
    noPhase.beginn = at(3, 3, 2021, 9);
    noPhase.tEnde = noPhase.a2Ende;
    noPhase.borg = 5;
    Sitzung offset200;
    offset200.beginn = at(4, 3, 2021, 9);
    offset200.borg = 207;
    for (Sitzung* s : {&noWeight, &noPhase, &offset200}) {
        s->more = [](TRehaTraining& t) { value(*t.utrEdEDat, "Energieverbrauch") = 100.0f; };
        ASSERT_FALSE(store(*s).isEmpty());
    }
    auto rta = evaluation();
    ASSERT_TRUE(rta->DatenZusammenstellen(db_.get(), nullptr));
    const QByteArray bytes = inhalt(*rta);
    EXPECT_EQ(kopfOf(bytes).nAnzahl, 3);
    EXPECT_EQ(kopfOf(bytes).nBorgSkalen, 4);
    EXPECT_EQ(sitzungOf(bytes, 0).fEnergieProKg, -1.0f);
    EXPECT_EQ(sitzungOf(bytes, 0).fBorg, -1.0f);
    EXPECT_EQ(sitzungOf(bytes, 1).fEnergieProKg, -1.0f);
    EXPECT_EQ(sitzungOf(bytes, 1).fPhasenDauer, 0.0);
    EXPECT_GT(sitzungOf(bytes, 2).fEnergieProKg, 0.0f);
    EXPECT_EQ(sitzungOf(bytes, 2).fBorg, 7.0f);
    EXPECT_EQ(sitzungOf(bytes, 2).nBorgSkala, 2);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(sitzungOf(bytes, i).bAktiv, 1) << i;
}

// No session: exactly the header with count 0 and no Borg bit; bytes of an older, longer content stay
// behind it. Without a database the header is written and the build fails.
TEST_F(RTAuswertungInhaltDb, NoSessionGivesTheBareHeader) {
    auto rta = evaluation();
    ASSERT_TRUE(rta->DatenZusammenstellen(db_.get(), nullptr));
    QByteArray bytes = inhalt(*rta);
    ASSERT_EQ(bytes.size(), 68);
    EXPECT_EQ(kopfOf(bytes).nVersion, 5);
    EXPECT_EQ(kopfOf(bytes).nVersion2, 5);
    EXPECT_EQ(kopfOf(bytes).nAnzahl, 0);
    EXPECT_EQ(kopfOf(bytes).nBorgSkalen, 0);
    EXPECT_EQ(QByteArray(kopfOf(bytes).acKennung), QByteArray("RTA002.WMF,L"));
    EXPECT_EQ(bytes.mid(12, 52), QByteArray("RTA002.WMF,L") + QByteArray(40, '\0'));

    auto offline = evaluation();
    setInhalt(*offline, QByteArray(100, '\x7f'));
    EXPECT_FALSE(offline->DatenZusammenstellen(nullptr, nullptr));
    bytes = inhalt(*offline);
    EXPECT_EQ(bytes.left(68), inhalt(*rta));
    EXPECT_EQ(bytes.mid(68), QByteArray(32, '\x7f'));
    EXPECT_TRUE(offline->bNeu);
    EXPECT_EQ(boxes_.count(), 0);
}

// The kinds are bound one by one: a kind text that tries to widen the statement selects nothing and
// fails nothing; the text itself is kept as it was.
TEST_F(RTAuswertungInhaltDb, HostileKindTextSelectsNothing) {
    Sitzung s;
    s.beginn = at(3, 3, 2021, 9);
    ASSERT_FALSE(store(s).isEmpty());
    const QString hostile[] = {
        QStringLiteral("'X') or (1=1"),
        QStringLiteral("'TRBFKL'') or (''1''=''1'"),
        QStringLiteral("'X'); delete from TBPATIENT_; --"),
        QStringLiteral("TRBF KL"),
        QString(),
    };
    for (const QString& text : hostile) {
        auto rta = evaluation();
        value(*rta->RTAPar, "RTArten") = text;
        ASSERT_TRUE(rta->DatenZusammenstellen(db_.get(), nullptr)) << text.toStdString();
        EXPECT_EQ(kopfOf(inhalt(*rta)).nAnzahl, 0) << text.toStdString();
        EXPECT_EQ(value(*rta->RTAPar, "RTArten").toString(), text);
    }
    EXPECT_EQ(boxes_.count(), 0);
    EXPECT_EQ(count(QStringLiteral("select count(*) from TBPATIENT_")), 1);
    // Both stored forms of the list select the session.
    for (const char* text : {"TRBFPSS,TRBFKL", "'TRBFKL'", " 'TRBFRE2' , 'TRBFKL' "}) {
        auto rta = evaluation();
        value(*rta->RTAPar, "RTArten") = QLatin1String(text);
        ASSERT_TRUE(rta->DatenZusammenstellen(db_.get(), nullptr));
        EXPECT_EQ(kopfOf(inhalt(*rta)).nAnzahl, 1) << text;
    }
}

TEST(RTAuswertungInhalt, KindTextsSplitIntoCheckedCodes) {
    const struct {
        const char* text;
        QStringList codes;
    } cases[] = {
        {"'TRBFKL', 'TRBFRE2'", {QStringLiteral("TRBFKL"), QStringLiteral("TRBFRE2")}},
        {"TRBFPSS,TRBFRE,TRBFKL",
         {QStringLiteral("TRBFPSS"), QStringLiteral("TRBFRE"), QStringLiteral("TRBFKL")}},
        {"  'TRBF_X1'  ,TRBFKL,TRBFKL", {QStringLiteral("TRBF_X1"), QStringLiteral("TRBFKL")}},
        {"'TRBFKL' or 1=1", {}},
        {"'TRBFKL'', ''X'", {}},
        {"TRBFKL;drop", {}},
        {"", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(RTArtenCodes(QLatin1String(c.text)), c.codes) << c.text;
}

TEST(RTAuswertungInhalt, BorgCodingsDecode) {
    const struct {
        int stored;
        float borg;
        int modified, scale, bit;
    } cases[] = {
        {5, -1, 0, 0, 0},     {6, 6, 0, 0, 1},    {20, 20, 0, 0, 1},  {21, -1, 0, 0, 0},  {100, 0, 1, 1, 2},
        {101, 0.5f, 1, 1, 2}, {111, 10, 1, 1, 2}, {112, -1, 0, 0, 0}, {206, -1, 0, 0, 0}, {207, 7, 0, 2, 4},
        {220, 20, 0, 2, 4},   {221, -1, 0, 0, 0}, {-1, -1, 0, 0, 0},
    };
    for (const auto& c : cases) {
        const BorgWert w = BorgDekodieren(c.stored);
        EXPECT_EQ(w.fBorg, c.borg) << c.stored;
        EXPECT_EQ(w.bModifiziert, c.modified != 0) << c.stored;
        EXPECT_EQ(w.nSkala, c.scale) << c.stored;
        EXPECT_EQ(w.nBit, c.bit) << c.stored;
    }
}

// Content for the HL7 summary: a header counting `anzahl` and the given sessions behind it.
struct HL7Sitzung {
    QDateTime beginn;
    double dauer = 30;
    const char* art = "TRBFKL";
    int maxLast = 0, durchschnitt = 0, rampe = 0, puls = 0, frei1 = 0, frei2 = 0;
};

QByteArray hl7Inhalt(const std::vector<HL7Sitzung>& sitzungen, std::optional<int> anzahl = {},
                     int version = 5) {
    _TRTAKopf k{};
    k.nVersion = version;
    k.nVersion2 = version;
    k.nAnzahl = anzahl.value_or(int(sitzungen.size()));
    QByteArray bytes(reinterpret_cast<const char*>(&k), sizeof k);
    for (const HL7Sitzung& s : sitzungen) {
        _TRTATraining t{};
        t.dtTrainingsBeginn = toTDateTime(s.beginn);
        t.fTrainingsDauer = s.dauer;
        std::strncpy(t.acTrainingsArt, s.art, sizeof t.acTrainingsArt - 1);
        t.nMaxLast = s.maxLast;
        t.nLastDurchschnitt = s.durchschnitt;
        t.nRampe = s.rampe;
        t.nBelastungsPuls = s.puls;
        t.nFrei1 = s.frei1;
        t.nFrei2 = s.frei2;
        bytes.append(reinterpret_cast<const char*>(&t), sizeof t);
    }
    return bytes;
}

class RTAuswertungHL7 : public ::testing::Test {
protected:
    // The summary of the content; fails the test when the call does.
    _TWendmoorHL7Result fill(const QByteArray& bytes) {
        TRTAuswertung a(QString(), QStringLiteral("PAT1"), nullptr);
        setInhalt(a, bytes);
        _TWendmoorHL7Result r{};
        _TWendmoorHL7Result* p = &r;
        EXPECT_TRUE(a.FillWendmoorHL7Result(p));
        EXPECT_EQ(p, &r);
        return r;
    }
    void setBounds(int ku, int ko, int lu, int lo) {
        Registry reg(RegRoot::LocalMachine);
        ASSERT_TRUE(reg.openKey(QStringLiteral("\\SOFTWARE\\Orvelle\\HL7\\RTAService"), true));
        reg.writeInteger(QStringLiteral("nKU"), ku);
        reg.writeInteger(QStringLiteral("nKO"), ko);
        reg.writeInteger(QStringLiteral("nLU"), lu);
        reg.writeInteger(QStringLiteral("nLO"), lo);
    }
    static void expectInitial(const _TWendmoorHL7Result& r) {
        EXPECT_EQ(r.dtErstesTraining, 0.0);
        EXPECT_EQ(r.dtLetztesTraining, 0.0);
        EXPECT_EQ(r.nAnzahlBereichK, 0);
        EXPECT_EQ(r.nAnzahlBereichL, 0);
        for (std::int32_t v :
             {r.nErsterBelastungsPuls, r.nErstesIntFrei1, r.nErstesIntFrei2, r.nErsteLastDurchschnitt,
              r.nLetzterBelastungsPuls, r.nLetztesIntFrei1, r.nLetztesIntFrei2, r.nLetzteLastDurchschnitt,
              r.nReserviert312, r.nErsteMaxLast, r.nErsteUntereLast, r.nLetzteMaxLast, r.nLetzteUntereLast})
            EXPECT_EQ(v, -1);
        EXPECT_EQ(r.nReserviert332, 0);
        EXPECT_EQ(QByteArray(r.acReserviert, sizeof r.acReserviert), QByteArray(256, '\0'));
    }
    ScopedConfigFolder config_;
};

// No session, content of another version, no content at all: the initial record, and true. A null
// pointer gets a record the caller owns.
TEST_F(RTAuswertungHL7, WithoutSessionsTheRecordKeepsItsInitialValues) {
    expectInitial(fill(hl7Inhalt({})));
    expectInitial(fill(hl7Inhalt({{at(1, 3, 2021, 9), 10}}, {}, 4)));
    expectInitial(fill(QByteArray()));

    TRTAuswertung a(QString(), QStringLiteral("PAT1"), nullptr);
    setInhalt(a, hl7Inhalt({}));
    _TWendmoorHL7Result* p = nullptr;
    ASSERT_TRUE(a.FillWendmoorHL7Result(p));
    ASSERT_NE(p, nullptr);
    expectInitial(*p);
    delete p;
}

// Default bounds 9..11 and 17..19, written to the settings when missing; inclusive, compared as floating
// point; a duration in both ranges counts in K only.
TEST_F(RTAuswertungHL7, DurationRangesAreCounted) {
    std::vector<HL7Sitzung> s;
    for (double d : {8.9, 9.0, 10.0, 11.0, 11.5, 17.0, 19.0, 19.5})
        s.push_back({at(1, 3, 2021, 9), d});
    _TWendmoorHL7Result r = fill(hl7Inhalt(s));
    EXPECT_EQ(r.nAnzahlBereichK, 3);
    EXPECT_EQ(r.nAnzahlBereichL, 2);
    Registry reg(RegRoot::LocalMachine);
    ASSERT_TRUE(reg.openKey(QStringLiteral("\\SOFTWARE\\Orvelle\\HL7\\RTAService"), false));
    qint32 v = 0;
    EXPECT_EQ(reg.readSetting(QStringLiteral("nLO"), &v), SettingRead::Read);
    EXPECT_EQ(v, 19);

    setBounds(10, 20, 15, 25);
    r = fill(hl7Inhalt({{at(1, 3, 2021, 9), 18}, {at(2, 3, 2021, 9), 21}}));
    EXPECT_EQ(r.nAnzahlBereichK, 1);
    EXPECT_EQ(r.nAnzahlBereichL, 1);
}

// First and last by start, whatever the order of the records; equal starts replace; "TRBFRE2" carries
// maximum and lower load, the other kinds the average load, and a side keeps the fields of the other
// kind from an earlier session.
TEST_F(RTAuswertungHL7, FirstAndLastSessionsByStart) {
    _TWendmoorHL7Result r = fill(hl7Inhalt({
        {at(2, 3, 2021, 9), 30, "TRBFKL", 0, 50, 0, 101, 1, 2},
        {at(3, 3, 2021, 9), 30, "TRBFRE2", 100, 77, 20, 102, 3, 4},
        {at(4, 3, 2021, 9), 30, "TRBFKL", 0, 60, 0, 103, 5, 6},
    }));
    EXPECT_EQ(fromTDateTime(r.dtErstesTraining), at(2, 3, 2021, 9));
    EXPECT_EQ(r.nErsteLastDurchschnitt, 50);
    EXPECT_EQ(r.nErsteMaxLast, -1);
    EXPECT_EQ(r.nErsterBelastungsPuls, 101);
    EXPECT_EQ(r.nErstesIntFrei1, 1);
    EXPECT_EQ(r.nErstesIntFrei2, 2);
    EXPECT_EQ(fromTDateTime(r.dtLetztesTraining), at(4, 3, 2021, 9));
    EXPECT_EQ(r.nLetzteLastDurchschnitt, 60);
    EXPECT_EQ(r.nLetzteMaxLast, 100);
    EXPECT_EQ(r.nLetzteUntereLast, 80);
    EXPECT_EQ(r.nLetzterBelastungsPuls, 103);
    EXPECT_EQ(r.nLetztesIntFrei2, 6);

    // Out of order, an equal start replacing the first, a lower load truncated (99 x 70 x 0.01 = 69.3).
    r = fill(hl7Inhalt({
        {at(5, 3, 2021, 9), 30, "TRBFKL", 0, 70, 0, 110},
        {at(1, 3, 2021, 9), 30, "TRBFKL", 0, 40, 0, 111},
        {at(1, 3, 2021, 9), 30, "TRBFRE2", 99, 0, 30, 112},
        {at(3, 3, 2021, 9), 30, "TRBFKL", 0, 55, 0, 113},
    }));
    EXPECT_EQ(fromTDateTime(r.dtErstesTraining), at(1, 3, 2021, 9));
    EXPECT_EQ(r.nErsterBelastungsPuls, 112);
    EXPECT_EQ(r.nErsteMaxLast, 99);
    EXPECT_EQ(r.nErsteUntereLast, 69);
    EXPECT_EQ(r.nErsteLastDurchschnitt, 40);
    EXPECT_EQ(fromTDateTime(r.dtLetztesTraining), at(5, 3, 2021, 9));
    EXPECT_EQ(r.nLetzterBelastungsPuls, 110);
    EXPECT_EQ(r.nLetzteLastDurchschnitt, 70);
}

// A count beyond the records present or below zero reads only the whole records there.
TEST_F(RTAuswertungHL7, DamagedCountReadsOnlyWholeRecords) {
    const std::vector<HL7Sitzung> s{{at(1, 3, 2021, 9), 10}, {at(2, 3, 2021, 9), 18}};
    _TWendmoorHL7Result r = fill(hl7Inhalt(s, 0x7fffffff));
    EXPECT_EQ(r.nAnzahlBereichK + r.nAnzahlBereichL, 2);
    EXPECT_EQ(fromTDateTime(r.dtLetztesTraining), at(2, 3, 2021, 9));
    r = fill(hl7Inhalt(s, -5));
    expectInitial(r);
    r = fill(hl7Inhalt(s).left(68 + 952 + 500));
    EXPECT_EQ(r.nAnzahlBereichK, 1);
    EXPECT_EQ(fromTDateTime(r.dtLetztesTraining), at(1, 3, 2021, 9));
}

} // namespace
} // namespace orv::test::rtauswertunginhalttest
