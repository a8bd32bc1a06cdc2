/*
 * Moves a long-term blood-pressure examination between its working arrays and its database parts:
 * the readings blob, the recorder programming and the findings. After a read, AfterReadNeu unpacks
 * the blob into Messwerte, loads the stored statistics from the findings and then has the
 * day/night split and the histograms rebuilt. Before a write, BeforeWriteNeu goes the other way
 * and packs array and members into blob and findings. Insert, update, read and delete are handed
 * to the shared pattern, which works from the description in Art(). The flag bOhneMesswerte, set
 * after a successful read, decides whether a later write touches blob and findings members at all.
 */
#include "exams/edcLBDM.h"

#include "db/eddmPatient.h"
#include "db/VariantType.h"
#include "fb/FbError.h"

#include <QDataStream>
#include <QtEndian>

#include <algorithm>

namespace orv {

namespace {

constexpr int kStrLBDM = 15182;
constexpr int kKopf = 8; // int32 version, int32 count
// The positions here are the indexes of the evaluation's arrays: k picks the kind of value, p the
// phase, so werte[1][2].nMax belongs to DiasMaxGesamt. Reordering either list would store values
// under the wrong property.
const char* const kArten[] = {"Sys", "Dias", "Puls"};
const char* const kPhasen[] = {"Tag", "Nacht", "Gesamt"};

// Joins two to four ASCII pieces into a property name: "Anz", "Sys", "GrGw" and "Tag" give
// AnzSysGrGwTag. The result has to match a name that TLBDMParAusw declares.
QString name(const char* a, const char* b = "", const char* c = "", const char* d = "") {
    return QLatin1String(a) + QLatin1String(b) + QLatin1String(c) + QLatin1String(d);
}

bool leer(const QVariant& v) {
    return varIsEmptyOrNull(v) || (v.metaType().id() == QMetaType::QString && v.toString().isEmpty());
}

// A findings column without a value (a row written before the column existed) reads as 0.
double zahl(const TEigenschaft* e) {
    if (leer(e->vWert))
        return 0;
    // Text that is not a number raises an error naming the property instead of quietly turning
    // into 0, which would look like a real result.
    bool ok = false;
    const double d = e->vWert.toDouble(&ok);
    if (!ok)
        throw Error(
            QStringLiteral("Der Wert '%1' von %2 ist keine Zahl.").arg(e->vWert.toString(), e->asName));
    return d;
}

// The result counts days, with the time of day as the fraction: 06:00 alone becomes 0.25, a
// missing value 0. Anything that is not a date goes through zahl, so unreadable text raises an
// error here as well.
TDateTime zeit(const TEigenschaft* e) {
    const QVariant& v = e->vWert;
    if (leer(v))
        return 0;
    // A time of day alone is a time on day 0.
    if (varType(v) == varDate)
        return toTDateTime(wallClockFromVariant(v));
    return zahl(e);
}

QTime uhrzeit(TDateTime t) {
    return timeFromTDateTime(t);
}

} // namespace

// Built on the first call and then shared by all objects of the class, so nothing in it may depend
// on a single record.
const UntersuchungsArt& TLangzeitBlutdruckMessung::Art() {
    static const UntersuchungsArt art = [] {
        UntersuchungsArt a;
        a.asEreignis = QStringLiteral("ULBDM");
        a.nArtText = kStrLBDM;
        a.keyProcedure = [](TdmPat& dm) -> fb::StoredProcedure& { return dm.ibspGetLBDMSur; };
        a.teile = {
            {QStringLiteral("ULBDMPARAUFN"), QStringLiteral("VCLBDMPARAUFNSUR_"), false, 35},
            {QStringLiteral("ULBDMPARAUSW"), QStringLiteral("VCLBDMPARAUSWSUR_"), false, 55},
            {QStringLiteral("ULBDMDAT"), QStringLiteral("VCLBDMDATSUR_"), true, 75},
        };
        // The first number of each entry is the index into teile: a read takes the programming
        // (0), then the readings (2), then the findings (1).
        a.leseReihenfolge = {{0, 35, 55}, {2, 65}, {1, 80}};
        // The examination row and the recorder programming are never rewritten.
        a.updateMenge = {{1, 75}, {2, 95}};
        a.nInsertVorbereitetProzent = 15;
        a.nInsertKeysProzent = 18;
        a.nInsertStartProzent = 20;
        a.nInsertZeileProzent = 25;
        a.nInsertCommitProzent = 95;
        a.bUpdateNullVorDBCheck = true;
        return a;
    }();
    return art;
}

// AddTeil takes over ownership of each part; the members are plain pointers to them, and each part
// points back to this object. The indexes 0, 1 and 2 must keep to the order of teile in Art(),
// because they give each part its event name.
TLangzeitBlutdruckMessung::TLangzeitBlutdruckMessung(const QString& asPatSur, TdmPat* dmPat)
    : TUntersuchung(asPatSur, dmPat) {
    const UntersuchungsArt& art = Art();
    Ereignis->vWert = art.asEreignis;
    lbdmParAufn = AddTeil(std::make_unique<TLBDMParAufn>(), art.teile[0].asEreignis);
    lbdmParAufn->lbdmOwner = this;
    lbdmParAusw = AddTeil(std::make_unique<TLBDMParAusw>(), art.teile[1].asEreignis);
    lbdmParAusw->lbdmOwner = this;
    bdMessdaten = AddTeil(std::make_unique<TBlobDaten>(), art.teile[2].asEreignis);
    bdMessdaten->untAkt = this;
    ArraysLoeschen(true, true, true);
}

TLangzeitBlutdruckMessung::~TLangzeitBlutdruckMessung() = default;

bool TLangzeitBlutdruckMessung::InsertIntoDB(fb::Attachment* db, const TDataSetList& datasets,
                                             fb::Transaction* tr) {
    // An empty string from InsertIntoDBSur means that the insert did not succeed.
    return !InsertIntoDBSur(db, datasets, tr).isEmpty();
}
QString TLangzeitBlutdruckMessung::InsertIntoDBSur(fb::Attachment* db, const TDataSetList& datasets,
                                                   fb::Transaction* tr) {
    return PatternInsert(Art(), db, datasets, tr);
}
bool TLangzeitBlutdruckMessung::UpdateInDB(fb::Attachment* db, const TDataSetList& datasets,
                                           fb::Transaction* tr) {
    return PatternUpdate(Art(), db, datasets, tr);
}
bool TLangzeitBlutdruckMessung::ReadFromDB(fb::Attachment* db, fb::Transaction* tr) {
    // The flag follows bNurParameterLaden only after a successful read; a failed one leaves it as
    // it was.
    const bool ok = PatternRead(Art(), db, tr);
    if (ok)
        bOhneMesswerte = bNurParameterLaden;
    return ok;
}
bool TLangzeitBlutdruckMessung::DeleteFromDB(fb::Attachment* db, const TDataSetList& datasets,
                                             fb::Transaction* tr) {
    return PatternDelete(Art(), db, datasets, tr);
}
bool TLangzeitBlutdruckMessung::DeleteFromDB(fb::Attachment* db, DataSet* dataset, fb::Transaction* tr) {
    return PatternDelete(Art(), db, dataset, tr);
}
bool TLangzeitBlutdruckMessung::ChangeCreateUserDate(fb::Attachment* db, fb::Transaction* tr) {
    return PatternChangeCreateUserDate(db, tr);
}

// The order matters. Unpacking the blob clears the arrays and sets the phase starts only
// provisionally; VariablenFuellen then replaces them with the stored times. The split and the
// histograms come last, when both the readings and the final phase starts are in place.
bool TLangzeitBlutdruckMessung::AfterReadNeu(fb::Attachment*, fb::Transaction*) {
    MessdatenVomBlobInsArray();
    VariablenFuellen();
    MessdatenInTagNachtSplitten();
    HistogrammErzeugen();
    return true;
}

bool TLangzeitBlutdruckMessung::BeforeWriteNeu(fb::Attachment*, fb::Transaction*) {
    // Without its readings the record knows nothing the stored findings do not already say better.
    if (bOhneMesswerte)
        return true;
    // Neither step calculates anything: the statistics are stored as they stand in the members, so
    // after a change to the readings the evaluation has to run before the save.
    MessDatenVomArrayInBlob();
    VariablenLesen();
    return true;
}

void TLangzeitBlutdruckMessung::MessdatenVomBlobInsArray() {
    ArraysLoeschen(true, true, true);
    QByteArray bytes;
    // Without a stream the byte array stays empty, which leads to 0 readings and not to an error.
    // The stream is rewound afterwards for the next user.
    if (QIODevice* st = bdMessdaten->Inhalt->stAkt) {
        st->seek(0);
        bytes = st->readAll();
        st->seek(0);
    }
    // A blob too short to hold the number yields 0, so an empty or cut-off header reads as no
    // readings.
    auto int32At = [&bytes](int offset) -> qint32 {
        return bytes.size() >= offset + 4 ? qFromLittleEndian<qint32>(bytes.constData() + offset) : 0;
    };
    // The count is limited to the capacity and to the whole readings the blob holds.
    const qsizetype vorhanden = std::max<qsizetype>(0, (bytes.size() - kKopf) / TLBDMMesswert::kSize);
    // A blob of 272 bytes holds (272 - 8) / 88 = 3 whole readings; if its header says 5, 3 are
    // taken. A negative count becomes 0, and trailing bytes that do not fill a reading are
    // ignored.
    nAnzahlRoh = std::clamp<qint32>(int32At(4), 0, kMaxMesswerte);
    nAnzahlRoh = static_cast<int>(std::min<qsizetype>(nAnzahlRoh, vorhanden));
    for (int i = 0; i < nAnzahlRoh; ++i)
        std::memcpy(Messwerte[static_cast<size_t>(i)].raw.data(),
                    bytes.constData() + kKopf + static_cast<qsizetype>(i) * TLBDMMesswert::kSize,
                    TLBDMMesswert::kSize);

    dtProgTagPhaseStart = zeit(lbdmParAufn->EsName(QStringLiteral("Phase1Start")));
    dtProgNachtPhaseStart = zeit(lbdmParAufn->EsName(QStringLiteral("Phase2Start")));
    // 0 stands for not set: only then does the programmed start serve as the working one, so a
    // start already chosen survives.
    if (dtEdTagPhaseStart_ == 0)
        dtEdTagPhaseStart_ = dtProgTagPhaseStart;
    if (dtEdNachtPhaseStart_ == 0)
        dtEdNachtPhaseStart_ = dtProgNachtPhaseStart;

    // With no readings, start and end get the same current time, so the duration is 0.
    if (nAnzahlRoh == 0) {
        dtAnfangsZeitpunkt = dtEndeZeitpunkt = Jetzt();
    } else {
        dtAnfangsZeitpunkt = Messwerte[0].dtMesszeit();
        dtEndeZeitpunkt = Messwerte[static_cast<size_t>(nAnzahlRoh - 1)].dtMesszeit();
    }
}

void TLangzeitBlutdruckMessung::MessDatenVomArrayInBlob() {
    // The limit keeps the copy loop inside Messwerte. The buffer may start uninitialised because
    // header and loop fill every byte of it: 2 readings make 8 + 2 * 88 = 184 bytes.
    const int n = std::clamp(nAnzahlRoh, 0, kMaxMesswerte);
    QByteArray bytes(kKopf + n * TLBDMMesswert::kSize, Qt::Uninitialized);
    qToLittleEndian<qint32>(1, bytes.data());
    qToLittleEndian<qint32>(n, bytes.data() + 4);
    for (int i = 0; i < n; ++i)
        std::memcpy(bytes.data() + kKopf + i * TLBDMMesswert::kSize,
                    Messwerte[static_cast<size_t>(i)].raw.data(), TLBDMMesswert::kSize);
    TEigenschaft* inhalt = bdMessdaten->Inhalt;
    // The blob holds exactly this series: a longer earlier one leaves nothing behind.
    inhalt->Clear();
    // The stream is looked up only after Clear, and a missing one or a short write raises an
    // error, so incomplete readings do not go unnoticed into the database.
    if (inhalt->stAkt == nullptr)
        throw Error(QStringLiteral("Die Messwerte können nicht geschrieben werden: kein Inhalt."));
    inhalt->stAkt->seek(0);
    if (inhalt->stAkt->write(bytes) != bytes.size())
        throw Error(QStringLiteral("Die Messwerte können nicht geschrieben werden: %1")
                        .arg(inhalt->stAkt->errorString()));
    inhalt->stAkt->seek(0);
}

// Despite its name this copies from the members into the findings properties; VariablenFuellen is
// the reverse. A value added to one must be added to the other and declared in TLBDMParAusw, or it
// is lost between save and load.
void TLangzeitBlutdruckMessung::VariablenLesen() {
    TLBDMParAusw& a = *lbdmParAusw;
    auto set = [&a](const QString& n, const QVariant& v) { a.EsName(n)->vWert = v; };
    set(QStringLiteral("AnfangsZeitpunkt"), fromTDateTime(dtAnfangsZeitpunkt));
    set(QStringLiteral("EndeZeitpunkt"), fromTDateTime(dtEndeZeitpunkt));
    set(QStringLiteral("TagPhaseStart"), uhrzeit(dtEdTagPhaseStart_));
    set(QStringLiteral("NachtPhaseStart"), uhrzeit(dtEdNachtPhaseStart_));
    set(QStringLiteral("AnzahlRoh"), nAnzahlRoh);
    set(QStringLiteral("AnzahlTag"), nAnzahlTag);
    set(QStringLiteral("AnzahlNacht"), nAnzahlNacht);
    set(QStringLiteral("AnzahlGesamt"), nAnzahlGesamt);
    for (int k = 0; k < 3; ++k) {
        for (int p = 0; p < 3; ++p)
            set(name(kArten[k], "Min", kPhasen[p]), werte[k][p].nMin);
        for (int p = 0; p < 3; ++p)
            set(name(kArten[k], "Max", kPhasen[p]), werte[k][p].nMax);
        for (int p = 0; p < 3; ++p)
            set(name(kArten[k], "Mw", kPhasen[p]), werte[k][p].dMw);
        for (int p = 0; p < 3; ++p)
            set(name(kArten[k], "StdAbw", kPhasen[p]), werte[k][p].dStdAbw);
    }
    for (int k = 0; k < 3; ++k)
        for (int p = 0; p < 3; ++p)
            set(name(kArten[k], "Gw", kPhasen[p]), nGw[k][p]);
    for (int k = 0; k < 3; ++k)
        for (int p = 0; p < 3; ++p)
            set(name("Anz", kArten[k], "GrGw", kPhasen[p]), werte[k][p].nAnzGrGw);
    for (int k = 0; k < 3; ++k)
        for (int p = 0; p < 3; ++p)
            set(name("Proz", kArten[k], "GrGw", kPhasen[p]), werte[k][p].dProzGrGw);
    for (int k = 0; k < 3; ++k)
        set(name(kArten[k], "NachtZuTag"), dNachtZuTag[k]);
    // The order gives the first index of kor: 0 is systole against diastole, 1 systole against
    // pulse. VariablenFuellen repeats the same list.
    const char* paare[] = {"SysDias", "SysPuls"};
    for (int q = 0; q < 2; ++q)
        for (int p = 0; p < 3; ++p) {
            set(name(paare[q], "KorM", kPhasen[p]), kor[q][p].dKorM);
            set(name(paare[q], "KorB", kPhasen[p]), kor[q][p].dKorB);
            set(name(paare[q], "KorR", kPhasen[p]), kor[q][p].dKorR);
        }
}

// Takes the statistics from the findings without recalculating them. The stored AnfangsZeitpunkt
// and EndeZeitpunkt are not read back here. A missing column value becomes 0, while text that is
// no number ends the load with an error, leaving the members partly filled.
void TLangzeitBlutdruckMessung::VariablenFuellen() {
    AnfangUndEndeBestimmen();
    TLBDMParAusw& a = *lbdmParAusw;
    auto z = [&a](const QString& n) { return zahl(a.EsName(n)); };
    // Whole-number values pass through double as well, and a fraction would be cut off, not
    // rounded.
    auto i = [&z](const QString& n) { return static_cast<int>(z(n)); };
    dtEdTagPhaseStart_ = zeit(a.EsName(QStringLiteral("TagPhaseStart")));
    dtEdNachtPhaseStart_ = zeit(a.EsName(QStringLiteral("NachtPhaseStart")));
    // The stored AnzahlRoh is checked but not taken: the readings in use are those the blob held, so
    // a parameters-only load or a count that differs from the blob adds no phantom readings.
    (void)z(QStringLiteral("AnzahlRoh"));
    nAnzahlTag = i(QStringLiteral("AnzahlTag"));
    nAnzahlNacht = i(QStringLiteral("AnzahlNacht"));
    nAnzahlGesamt = i(QStringLiteral("AnzahlGesamt"));
    for (int k = 0; k < 3; ++k) {
        for (int p = 0; p < 3; ++p)
            werte[k][p].nMin = i(name(kArten[k], "Min", kPhasen[p]));
        for (int p = 0; p < 3; ++p)
            werte[k][p].nMax = i(name(kArten[k], "Max", kPhasen[p]));
        for (int p = 0; p < 3; ++p)
            werte[k][p].dMw = z(name(kArten[k], "Mw", kPhasen[p]));
        for (int p = 0; p < 3; ++p)
            werte[k][p].dStdAbw = z(name(kArten[k], "StdAbw", kPhasen[p]));
    }
    for (int k = 0; k < 3; ++k)
        for (int p = 0; p < 3; ++p)
            nGw[k][p] = i(name(kArten[k], "Gw", kPhasen[p]));
    for (int k = 0; k < 3; ++k)
        for (int p = 0; p < 3; ++p)
            werte[k][p].nAnzGrGw = i(name("Anz", kArten[k], "GrGw", kPhasen[p]));
    for (int k = 0; k < 3; ++k)
        for (int p = 0; p < 3; ++p)
            werte[k][p].dProzGrGw = z(name("Proz", kArten[k], "GrGw", kPhasen[p]));
    for (int k = 0; k < 3; ++k)
        dNachtZuTag[k] = z(name(kArten[k], "NachtZuTag"));
    const char* paare[] = {"SysDias", "SysPuls"};
    for (int q = 0; q < 2; ++q)
        for (int p = 0; p < 3; ++p) {
            kor[q][p].dKorM = z(name(paare[q], "KorM", kPhasen[p]));
            kor[q][p].dKorB = z(name(paare[q], "KorB", kPhasen[p]));
            kor[q][p].dKorR = z(name(paare[q], "KorR", kPhasen[p]));
        }
}

} // namespace orv
