// The content of a training evaluation: the patient's sessions of the period and kinds, one fixed
// record per session behind a fixed header; and the HL7 summary read back from it.
#include "db/edcBlobDaten.h"
#include "db/edcEigenschaft.h"
#include "db/extdb.h"
#include "fb/Statement.h"
#include "fb/Transaction.h"
#include "platform/BinaryStream.h"
#include "platform/DateTime.h"
#include "platform/MemoryDataSet.h"
#include "platform/MessageService.h"
#include "platform/Registry.h"
#include "platform/StringTable.h"
#include "platform/Win1252.h"
#include "training/edcRTAuswertung.h"
#include "training/edcRTAuswPar.h"
#include "training/RTAInhalt.h"
#include "training/RTAuswWindows.h"

#include <QIODevice>
#include <QRegularExpression>

#include <cstring>
#include <type_traits>

namespace orv {

namespace {

// How one selected column lands in the session record.
enum class Ablage { Double, Float, Int32, Flag, Text };

// One selected column and its place in the session record. The position of an entry in kSpalten is
// also the index of its column in the query result.
struct Spalte {
    const char* name; // the column as the select list names it
    std::size_t offset;
    Ablage ablage;
    std::size_t laenge; // field width (texts: at most laenge - 1 characters)
};

// Derives the storage kind from the type of the record field, so the table cannot name a kind that
// contradicts the field. Each array type counts as text.
template <typename T> constexpr Ablage ablageOf() {
    if constexpr (std::is_array_v<T>)
        return Ablage::Text;
    else if constexpr (std::is_same_v<T, double>)
        return Ablage::Double;
    else if constexpr (std::is_same_v<T, float>)
        return Ablage::Float;
    else if constexpr (std::is_same_v<T, std::uint8_t>)
        return Ablage::Flag;
    else {
        // A field of a type not handled above stops the build here instead of being filled with
        // the wrong width.
        static_assert(std::is_same_v<T, std::int32_t>);
        return Ablage::Int32;
    }
}

// Offset, kind and width all come from the same field, so a change of the record layout carries
// over by itself; only the column name has to be kept right by hand.
#define RTA_SPALTE(column, field)                                                                            \
    Spalte {                                                                                                 \
        column, offsetof(_TRTATraining, field), ablageOf<decltype(_TRTATraining::field)>(),                  \
            sizeof(_TRTATraining::field)                                                                     \
    }
// The same for one element of an array field: e.NFREI6_ has index 2 and lands two element sizes
// behind the start of nFrei4bis15. The reference is stripped because decltype of a subscript
// yields a reference type, which ablageOf would reject.
#define RTA_FREI(column, field, i)                                                                           \
    Spalte {                                                                                                 \
        column, offsetof(_TRTATraining, field) + (i) * sizeof(_TRTATraining::field[0]),                      \
            ablageOf<std::remove_cvref_t<decltype(_TRTATraining::field[0])>>(),                              \
            sizeof(_TRTATraining::field[0])                                                                  \
    }

// The record's columns in select order. fPhasenDauer, fBorg and its scale, fEnergieProKg and bAktiv are
// derived after the row is in place.
const Spalte kSpalten[] = {
    RTA_SPALTE("k.DTTRAININGSBEGINN_", dtTrainingsBeginn),
    RTA_SPALTE("k.DTTRAININGSENDE_", dtTrainingsEnde),
    RTA_SPALTE("k.FTRAININGSDAUER_", fTrainingsDauer),
    RTA_SPALTE("e.FENERGIEVERBRAUCH_", fEnergieVerbrauch),
    RTA_SPALTE("k.VCTRAININGSART_", acTrainingsArt),
    RTA_SPALTE("e.NMAXLAST_", nMaxLast),
    RTA_SPALTE("e.NMAXPULS_", nMaxPuls),
    RTA_SPALTE("e.NRUHEPULS_", nRuhePuls),
    RTA_SPALTE("e.NBELASTUNGSPULS_", nBelastungsPuls),
    RTA_SPALTE("e.NERHOLUNGSPULS_", nErholungsPuls),
    RTA_SPALTE("e.NLASTDURCHSCHNITT_", nLastDurchschnitt),
    RTA_SPALTE("e.NHFDURCHSCHNITT_", nHFDurchschnitt),
    RTA_SPALTE("e.NSYSTOLEDURCHSCHNITT_", nSystoleDurchschnitt),
    RTA_SPALTE("e.NDIASTOLEDURCHSCHNITT_", nDiastoleDurchschnitt),
    RTA_SPALTE("e.NFREI1_", nFrei1),
    RTA_SPALTE("e.NFREI2_", nFrei2),
    RTA_SPALTE("e.NRUHESYSTOLE_", nRuheSystole),
    RTA_SPALTE("e.NRUHEDIASTOLE_", nRuheDiastole),
    RTA_SPALTE("e.NERHOLUNGSSYSTOLE_", nErholungsSystole),
    RTA_SPALTE("e.NERHOLUNGSDIASTOLE_", nErholungsDiastole),
    RTA_SPALTE("e.NFREI3_", nFrei3),
    RTA_SPALTE("k.NANFANGSLAST_", nAnfangsLast),
    RTA_SPALTE("k.NLASTANSTIEG_", nLastAnstieg),
    RTA_SPALTE("k.NINTERVALL1_", nIntervall1),
    RTA_SPALTE("k.NINTERVALL2_", nIntervall2),
    RTA_SPALTE("k.NRAMPE_", nRampe),
    RTA_SPALTE("k.FBDMINTERVALL_", fBDMIntervall),
    RTA_SPALTE("k.NAGHF_", nAGHF),
    RTA_SPALTE("k.NAGSYSTOLE_", nAGSystole),
    RTA_SPALTE("k.NAGDIASTOLE_", nAGDiastole),
    RTA_SPALTE("k.FEKGVORSCHUB_", fEKGVorschub),
    RTA_SPALTE("k.FEKGABTASTRATE_", fEKGAbtastrate),
    RTA_SPALTE("k.FEKGVERSTAERKUNG_", fEKGVerstaerkung),
    RTA_SPALTE("k.VCERGOMETERTYP_", acErgometerTyp),
    RTA_SPALTE("k.VCDIABETIKERTYP_", acDiabetikerTyp),
    RTA_SPALTE("k.BIDEWIRKTEST_", bIDEWirkTest),
    RTA_SPALTE("k.FAKIDE_", fAkIDE),
    RTA_SPALTE("k.FIDEP_", fIDEP),
    RTA_SPALTE("k.NTRLASTANSTIEG_", nTrLastAnstieg),
    RTA_SPALTE("k.FAKTGROESSE_", fAktGroesse),
    RTA_SPALTE("k.NAGLAST_", nAGLast),
    RTA_SPALTE("k.FLBA1STEIGUNG_", fLBA1Steigung),
    RTA_SPALTE("k.FLBA1GESCHWINDIGKEIT_", fLBA1Geschwindigkeit),
    RTA_SPALTE("k.FLBA1VKMH_", fLBA1VKMH),
    RTA_SPALTE("k.FLBA2STEIGUNGSANSTIEG_", fLBA2SteigungsAnstieg),
    RTA_SPALTE("k.FLBA2GESCHWANSTIEG_", fLBA2GeschwAnstieg),
    RTA_SPALTE("k.FLBA2DVKMH_", fLBA2DVKMH),
    RTA_SPALTE("k.FLBTPSTEIGUNG_", fLBTPSteigung),
    RTA_SPALTE("k.FLBTPGESCHWINDIGKEIT_", fLBTPGeschwindigkeit),
    RTA_SPALTE("k.FLBTPVKMH_", fLBTPVKMH),
    RTA_SPALTE("k.NLBPSSZIELHFMIN_", nLBPSSZielHFMin),
    RTA_SPALTE("k.NLBPSSZIELHFMAX_", nLBPSSZielHFMax),
    RTA_SPALTE("k.FLBPSSMAXGESCHWINDIGKEIT_", fLBPSSMaxGeschwindigkeit),
    RTA_SPALTE("k.FLBPSSMAXVKMH_", fLBPSSMaxVKMH),
    RTA_SPALTE("k.NHFBESTIMMUNG_", nHFBestimmung),
    RTA_SPALTE("k.NA2ANSTIEGSZEIT_", nA2AnstiegsZeit),
    RTA_SPALTE("k.NA2ANSTIEGSMODUS_", nA2AnstiegsModus),
    RTA_SPALTE("k.NUNTERESLASTNIVEAU_", nUnteresLastNiveau),
    RTA_SPALTE("k.NUNTERESLASTNIVEAUMODUS_", nUnteresLastNiveauModus),
    RTA_SPALTE("k.NTANSTIEGSZEIT_", nTAnstiegsZeit),
    RTA_SPALTE("k.NTANSTIEGSMODUS_", nTAnstiegsModus),
    RTA_SPALTE("k.VCGERAETETYP_", acGeraeteTyp),
    RTA_SPALTE("k.FSTAIRANFANGSGANG_", fStairAnfangsGang),
    RTA_SPALTE("k.FSTAIRGANGANSTIEG_", fStairGangAnstieg),
    RTA_SPALTE("k.FSTAIRTRAININGSGANG_", fStairTrainingsGang),
    RTA_SPALTE("k.NSTAIRRELLASTRED_", nStairRelLastRed),
    RTA_SPALTE("e.DA2ENDE_", dA2Ende),
    RTA_SPALTE("e.DTENDE_", dTEnde),
    RTA_SPALTE("e.NTRAININGSBEGINNLAST_", nTrainingsBeginnLast),
    RTA_SPALTE("e.NTRAININGSENDELAST_", nTrainingsEndeLast),
    RTA_SPALTE("e.NMINLAST_", nMinLast),
    RTA_SPALTE("e.NMAXLAST_", nMaxLast2),
    RTA_SPALTE("e.NMINPULS_", nMinPuls),
    RTA_SPALTE("e.DA1ENDE_", dA1Ende),
    RTA_SPALTE("e.DE1ENDE_", dE1Ende),
    RTA_SPALTE("e.DE2ENDE_", dE2Ende),
    RTA_SPALTE("e.NEDBELASTUNGSPULS_", nEdBelastungsPuls),
    RTA_SPALTE("e.FIDEP_", fEdIDEP),
    RTA_SPALTE("e.FHF90_", fHF90),
    RTA_SPALTE("e.FHF90ADJUST_", fHF90Adjust),
    RTA_SPALTE("e.FIDEM_", fIDEM),
    RTA_SPALTE("e.FIDEC_", fIDEC),
    RTA_SPALTE("e.NOUP1_", nOUP1),
    RTA_SPALTE("e.NOUPMAX_", nOUPMax),
    RTA_SPALTE("e.NUUP_", nUUP),
    RTA_SPALTE("e.NTMAXLASTOBEN_", nTMaxLastOben),
    RTA_SPALTE("e.FHF25_", fHF25),
    RTA_SPALTE("e.FHF50_", fHF50),
    RTA_SPALTE("e.FHF75_", fHF75),
    RTA_SPALTE("e.VCBEFUNDETDURCH_", acBefundetDurch),
    RTA_SPALTE("e.DTBEFUNDZEIT_", dtBefundZeit),
    RTA_SPALTE("e.BBEFUNDET_", bBefundet),
    RTA_SPALTE("e.BXDTEXP_", bXDTExp),
    RTA_SPALTE("e.BPATHOLOGISCH_", bPathologisch),
    RTA_FREI("e.NFREI4_", nFrei4bis15, 0),
    RTA_FREI("e.NFREI5_", nFrei4bis15, 1),
    RTA_FREI("e.NFREI6_", nFrei4bis15, 2),
    RTA_FREI("e.NFREI7_", nFrei4bis15, 3),
    RTA_FREI("e.NFREI8_", nFrei4bis15, 4),
    RTA_FREI("e.NFREI9_", nFrei4bis15, 5),
    RTA_FREI("e.NFREI10_", nFrei4bis15, 6),
    RTA_FREI("e.NFREI11_", nFrei4bis15, 7),
    RTA_FREI("e.NFREI12_", nFrei4bis15, 8),
    RTA_FREI("e.NFREI13_", nFrei4bis15, 9),
    RTA_FREI("e.NFREI14_", nFrei4bis15, 10),
    RTA_FREI("e.NFREI15_", nFrei4bis15, 11),
    RTA_FREI("e.DFREI1_", dFrei1bis15, 0),
    RTA_FREI("e.DFREI2_", dFrei1bis15, 1),
    RTA_FREI("e.DFREI3_", dFrei1bis15, 2),
    RTA_FREI("e.DFREI4_", dFrei1bis15, 3),
    RTA_FREI("e.DFREI5_", dFrei1bis15, 4),
    RTA_FREI("e.DFREI6_", dFrei1bis15, 5),
    RTA_FREI("e.DFREI7_", dFrei1bis15, 6),
    RTA_FREI("e.DFREI8_", dFrei1bis15, 7),
    RTA_FREI("e.DFREI9_", dFrei1bis15, 8),
    RTA_FREI("e.DFREI10_", dFrei1bis15, 9),
    RTA_FREI("e.DFREI11_", dFrei1bis15, 10),
    RTA_FREI("e.DFREI12_", dFrei1bis15, 11),
    RTA_FREI("e.DFREI13_", dFrei1bis15, 12),
    RTA_FREI("e.DFREI14_", dFrei1bis15, 13),
    RTA_FREI("e.DFREI15_", dFrei1bis15, 14),
};
// Counts the table columns only. The extra columns come directly behind them, so a new entry in
// kSpalten moves their indexes along automatically.
constexpr int kSpaltenAnzahl = static_cast<int>(std::size(kSpalten));
// Behind the record's columns: what the derived fields need and the record does not hold.
constexpr int kSpalteGewicht = kSpaltenAnzahl;
// Weight, Borg value and energy must keep the order in which RTASitzungsAbfrage appends them to
// the select list.
constexpr int kSpalteBorg = kSpaltenAnzahl + 1;
constexpr int kSpalteEnergie = kSpaltenAnzahl + 2;

#undef RTA_SPALTE
#undef RTA_FREI

const QString kKeyHL7 = QStringLiteral("\\SOFTWARE\\Orvelle\\HL7\\RTAService");

// Copies bytes, so the target needs no alignment. The size follows from T, which is why callers
// convert to the exact type of the field first; a wider type would overwrite the neighbouring
// field.
template <typename T> void put(char* record, std::size_t offset, T value) {
    std::memcpy(record + offset, &value, sizeof value);
}

// Expects a record set to zero beforehand: a null text is skipped, and the end mark of a text is
// the zero byte left behind it.
void fillColumn(char* record, const Spalte& s, const fb::Field& f) {
    switch (s.ablage) {
    case Ablage::Double:
        put(record, s.offset, f.asTDateTime()); // timestamps as days since 30.12.1899, numbers as they are
        break;
    case Ablage::Float:
        put(record, s.offset, static_cast<float>(f.asDouble()));
        break;
    case Ablage::Int32:
        put(record, s.offset, f.asInteger());
        break;
    case Ablage::Flag:
        // Any non-zero number becomes 1, so the stored flag is 0 or 1.
        put(record, s.offset, static_cast<std::uint8_t>(f.asInteger() != 0 ? 1 : 0));
        break;
    case Ablage::Text: {
        if (f.isNull())
            break;
        // Converted before measuring, because Windows-1252 takes one byte per character and the
        // field width counts bytes. A longer text is cut: a field of 10 bytes keeps 9 characters
        // and a closing zero.
        const QByteArray text = toWin1252(f.asString());
        std::memcpy(record + s.offset, text.constData(),
                    std::min<std::size_t>(static_cast<std::size_t>(text.size()), s.laenge - 1));
        break;
    }
    }
}

// A short write counts as a failure just like the -1 that QIODevice returns on error, since half a
// record would shift everything behind it.
void writeAll(QIODevice* stream, const void* data, qint64 size) {
    if (stream->write(static_cast<const char*>(data), size) != size)
        throw StreamError(QStringLiteral("Der Inhalt der Auswertung kann nicht geschrieben werden: %1")
                              .arg(stream->errorString()));
}

// Hands out the stream held by the property "Inhalt"; it remains the property's and must not be
// deleted by the caller. Its position is wherever the last user left it, so callers seek to 0
// first. Throws when the sub-record, the property or the stream is absent.
QIODevice* inhaltStream(TBlobDaten* blob) {
    TEigenschaft* e = blob ? blob->EsName(QStringLiteral("Inhalt")) : nullptr;
    if (!e || !e->stAkt)
        throw Error(QStringLiteral("Die Auswertung hat keinen Inhalt."));
    return e->stAkt;
}

// Lower and upper bounds, both inclusive, of the two duration ranges K and L that
// FillWendmoorHL7Result counts sessions in.
struct HL7Grenzen {
    qint32 nKU = 0, nKO = 0, nLU = 0, nLO = 0;
};

// Reads the bounds from the registry and returns all zeros when the key cannot be opened.
HL7Grenzen leseHL7Grenzen() {
    HL7Grenzen g;
    Registry reg(RegRoot::LocalMachine, RegWrite::Default);
    if (!reg.openKey(kKeyHL7, true))
        return g;
    // A missing setting is written with its default, so that it can be found and changed in the
    // registry afterwards. Any other read result writes nothing.
    const auto one = [&](const char* name, qint32 def) {
        qint32 v = def;
        if (reg.readSetting(QLatin1String(name), &v) == SettingRead::Missing)
            reg.writeInteger(QLatin1String(name), def);
        return v;
    };
    // With the defaults a duration of 10 falls in K and 18 in L, while 14 falls in neither.
    g.nKU = one("nKU", 9);
    g.nKO = one("nKO", 11);
    g.nLU = one("nLU", 17);
    g.nLO = one("nLO", 19);
    return g;
}

} // namespace

// Splits the stored Borg number into value and scale. The three number ranges do not overlap, so
// the number alone tells the scale. The last item is a bit of its own per scale (1, 2 or 4), which
// DatenZusammenstellen collects in the header.
BorgWert BorgDekodieren(std::int32_t b) {
    // A table is needed because the steps are uneven: 100 gives 0, 101 gives 0.5, 102 gives 1 and
    // 111 gives 10.
    static constexpr float kModifiziert[12] = {0.0f, 0.5f, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    if (b >= 100 && b <= 111)
        return {kModifiziert[b - 100], true, 1, 2};
    if (b >= 6 && b <= 20)
        return {static_cast<float>(b), false, 0, 1};
    // The value is stored with 200 added: 213 gives 13.
    if (b >= 207 && b <= 220)
        return {static_cast<float>(b - 200), false, 2, 4};
    // Every other number gives -1 and bit 0, so it leaves the header's set of scales unchanged.
    return {-1.0f, false, 0, 0};
}

// Accepts the quoted and the plain form alike and keeps the order of first appearance: 'TRBFRE2',
// ABC,'TRBFRE2' gives TRBFRE2 and ABC. The result may be empty.
QStringList RTArtenCodes(const QString& rtArten) {
    static const QRegularExpression kCode(QStringLiteral("^[A-Za-z0-9_]+$"));
    QStringList codes;
    for (QString entry : rtArten.split(QLatin1Char(','))) {
        entry = entry.trimmed();
        // A lone quote mark is both start and end of its entry; the size test keeps it from
        // passing as a pair.
        if (entry.size() >= 2 && entry.startsWith(QLatin1Char('\'')) && entry.endsWith(QLatin1Char('\'')))
            entry = entry.mid(1, entry.size() - 2).trimmed();
        // The pattern needs at least one character, so empty entries from doubled or trailing
        // commas drop out here, as do entries with blanks or punctuation inside.
        if (kCode.match(entry).hasMatch() && !codes.contains(entry))
            codes << entry;
    }
    return codes;
}

// Builds the text from the column table and the number of kinds only; the values are bound later.
// Two kinds give "in (:ART0, :ART1)". nArten must be at least 1, since an empty list is not valid
// SQL. The inner join leaves out sessions without a matching 'URTRAINEDEDAT' row.
QString RTASitzungsAbfrage(int nArten) {
    QStringList spalten;
    for (const Spalte& s : kSpalten)
        spalten << QLatin1String(s.name);
    // These follow the table columns in the order that kSpalteGewicht, kSpalteBorg and
    // kSpalteEnergie expect.
    spalten << QStringLiteral("k.FAKTGEWICHT_") << QStringLiteral("e.NBORG_")
            << QStringLiteral("e.FENERGIEVERBRAUCH_");
    QStringList arten;
    for (int i = 0; i < nArten; ++i)
        arten << QStringLiteral(":ART%1").arg(i);
    return QStringLiteral("Select ") + spalten.join(QStringLiteral(", ")) +
           QStringLiteral("\nfrom tbutrkdat_ k inner join tbutredat_ e       on k.vcPatEreignisSur_ = "
                          "e.vcPatEreignisSur_ and e.vcEreignis_='URTRAINEDEDAT'\n"
                          "where e.vcPatSur_ = :PATSUR and k.dtTrainingsbeginn_ between :VON and :BIS and "
                          "k.vcTrainingsart_ in (") +
           arten.join(QStringLiteral(", ")) + QStringLiteral(")\norder by k.DTTRAININGSBEGINN_");
}

// The counterpart of RTASitzungsAbfrage: arten must have as many entries as the nArten the text
// was built with, because the parameters are found by the same numbered names. Both dates are
// bound as midnight.
void RTASitzungsAbfrageBinden(fb::Statement& st, const QString& patSur, const QDate& von, const QDate& bis,
                              const QStringList& arten) {
    st.param(QStringLiteral("PATSUR")).setString(patSur);
    st.param(QStringLiteral("VON")).setDateTime(wallClock(von));
    st.param(QStringLiteral("BIS")).setDateTime(wallClock(bis));
    for (int i = 0; i < arten.size(); ++i)
        st.param(QStringLiteral("ART%1").arg(i)).setString(arten.at(i));
}

bool TRTAuswertung::DatenZusammenstellen(fb::Attachment* db, fb::Transaction* tr) {
    // Zeroed as a whole, so the count and the set of scales start at 0 and the identifier copied
    // below ends in a zero byte.
    _TRTAKopf kopf{};
    kopf.nVersion = kRTAVersion;
    kopf.nVersion2 = kRTAVersion;
    std::strncpy(kopf.acKennung, kRTAKennung, sizeof kopf.acKennung - 1);

    QIODevice* stream = nullptr;
    try {
        stream = inhaltStream(RTADat);
        stream->seek(0);
        // Written before the database is touched. It reserves the header's place, and because its
        // count is 0, records already written are not read when the query fails midway.
        writeAll(stream, &kopf, sizeof kopf);
    } catch (const std::exception& e) {
        showMessage(messageOf(e), LoadStr(15101), MB_OK | MB_ICONERROR);
        return false;
    }
    if (!db)
        return false;

    OperationTransaction tx(*this, db, tr);
    try {
        tx.startAny();
        const QStringList arten = RTArtenCodes(RTAPar->EsName(QStringLiteral("RTArten"))->vWert.toString());
        // Without a usable kind there is nothing to query; the content is then a header counting
        // 0, and that is a success.
        if (!arten.isEmpty()) {
            const QDate von = RTAPar->EsName(QStringLiteral("ABeginn"))->vWert.toDateTime().date();
            // The day after the last one, so that sessions of the whole last day are found: an end
            // of 5 May 23:59:59 gives 6 May 00:00 as the upper bound.
            const QDate bis = RTAPar->EsName(QStringLiteral("AEnde"))->vWert.toDateTime().date().addDays(1);
            fb::Statement st(db, tx.get());
            st.setSql(RTASitzungsAbfrage(static_cast<int>(arten.size())));
            st.prepare();
            RTASitzungsAbfrageBinden(st, FKPatient->vWert.toString(), von, bis, arten);
            st.execute();
            char record[sizeof(_TRTATraining)];
            while (st.next()) {
                // Cleared for each session, since fillColumn leaves bytes behind a text untouched:
                // after "ABCDE" a following "XY" would otherwise read "XYCDE".
                std::memset(record, 0, sizeof record);
                for (int i = 0; i < kSpaltenAnzahl; ++i)
                    fillColumn(record, kSpalten[i], st.field(i));
                auto* t = reinterpret_cast<_TRTATraining*>(record);
                // A difference of two timestamps and therefore in days: from 10:05 to 10:35 gives
                // 30/1440, about 0.0208.
                t->fPhasenDauer = t->dTEnde - t->dA2Ende;
                const BorgWert borg = BorgDekodieren(st.field(kSpalteBorg).asInteger());
                t->fBorg = borg.fBorg;
                t->bBorgModifiziert = borg.bModifiziert ? 1 : 0;
                t->nBorgSkala = borg.nSkala;
                // Collects the scales that occur: sessions with bits 1 and 2 leave 3 in the
                // header.
                kopf.nBorgSkalen |= borg.nBit;
                const double gewicht = st.field(kSpalteGewicht).asDouble();
                // Energy per second of the training phase and per unit of weight; the factor 86400
                // turns days into seconds. An energy of 180000 over 1800 seconds at weight 80
                // gives 1.25. Without a positive weight and phase the result is -1, which also
                // avoids a division by zero.
                t->fEnergieProKg = gewicht > 0 && t->fPhasenDauer > 0
                                       ? static_cast<float>(st.field(kSpalteEnergie).asDouble() /
                                                            (t->fPhasenDauer * 86400.0) / gewicht)
                                       : -1.0f;
                // Each rebuild marks all sessions active again.
                t->bAktiv = 1;
                // Counted in memory only; the stream learns the number when the header is written
                // again after the loop.
                ++kopf.nAnzahl;
                writeAll(stream, record, sizeof record);
            }
            st.close();
        }
        // Back to the start to replace the first header with the one that now holds the count and
        // the scales. The size is the same, so the first record is not touched.
        stream->seek(0);
        writeAll(stream, &kopf, sizeof kopf);
        // A transaction passed in by the caller is left open for the caller to commit.
        if (tx.own())
            tx.commit();
        bNeu = false;
        return true;
    } catch (const std::exception& e) {
        tx.rollback();
        showMessage(failureText(e, db, DbVorgang::Speichern, shownEvaluation()), LoadStr(15101),
                    MB_OK | MB_ICONERROR);
        return false;
    }
}

// Fills the window's table from the content, one row per session, and shows it modally. Errors are
// reported in a box and return the same value as content of another version, so a caller cannot
// tell the two apart.
int TRTAuswertung::Auswahl() {
    constexpr int kAbbrechen = 2;
    try {
        std::unique_ptr<TfmRTAusw> fm = createTfmRTAusw();
        if (!fm)
            throw Error(QStringLiteral("Die Trainingsauswahl ist in diesem Programm nicht verfügbar."));
        MemoryDataSet& ds = fm->GetjvmdRTA();
        if (!ds.active())
            ds.open();
        // Emptied before the version check, so rows already in the table do not mix with this
        // evaluation's.
        ds.emptyTable();
        QIODevice* stream = inhaltStream(RTADat);
        stream->seek(0);
        BinaryReader reader(stream);
        // Content of the version this system writes, with the layout above; anything else is not shown.
        if (reader.remaining() < qint64(sizeof(_TRTAKopf)) || reader.readInt32() != kRTAVersion)
            return kAbbrechen;
        // The version check consumed the first four bytes; the header is read again from the start
        // as a whole.
        stream->seek(0);
        _TRTAKopf kopf;
        reader.readRaw(reinterpret_cast<char*>(&kopf), sizeof kopf);
        const qint64 vorhanden = reader.remaining() / qint64(sizeof(_TRTATraining));
        // The count is held between 0 and the whole records present: a count of 12 with data for
        // ten and a half records gives 10, and -3 gives 0.
        const qint64 n = std::min<qint64>(std::max<qint32>(kopf.nAnzahl, 0), vorhanden);
        // May stay null; the rows are then shown without the training kind.
        TExtDB* edb = edbAkt ? edbAkt->extDB() : nullptr;
        _TRTATraining t;
        for (qint64 i = 0; i < n; ++i) {
            reader.readRaw(reinterpret_cast<char*>(&t), sizeof t);
            const QDateTime beginn = fromTDateTime(t.dtTrainingsBeginn);
            const QDateTime ende = fromTDateTime(t.dtTrainingsEnde);
            ds.append();
            ds.setFieldValue(QStringLiteral("Nummer"), qint64(i + 1));
            ds.setFieldValue(QStringLiteral("Datum"), beginn.date().toString(QStringLiteral("dd.MM.yyyy")));
            ds.setFieldValue(QStringLiteral("Uhrzeit"), beginn.time().toString(QStringLiteral("hh:mm:ss")) +
                                                            QLatin1Char('-') +
                                                            ende.time().toString(QStringLiteral("hh:mm:ss")));
            // The phase is stored in days and shown in minutes, the training duration as stored:
            // 30 minutes and 35 give "30,0 / 35". The replacement turns the decimal point into the
            // German comma.
            ds.setFieldValue(QStringLiteral("Trainingsphasendauer"),
                             QString::asprintf("%3.1f / %2.0f", t.fPhasenDauer * 1440.0, t.fTrainingsDauer)
                                 .replace(QLatin1Char('.'), QLatin1Char(',')));
            // The length is bounded by the field size, so a text that fills its field without a
            // closing zero is not read past its end.
            if (edb)
                ds.setFieldValue(QStringLiteral("Trainingsart"),
                                 edb->GetText(fromWin1252(QByteArray(
                                                  t.acTrainingsArt,
                                                  int(qstrnlen(t.acTrainingsArt, sizeof t.acTrainingsArt)))),
                                              false, QString()));
            ds.setFieldValue(QStringLiteral("Aktiv"), t.bAktiv != 0);
            ds.post();
        }
        // Appending leaves the table on the last row; the window should open on the first.
        ds.first();
        return fm->ShowModal();
    } catch (const std::exception& e) {
        showError(messageOf(e));
        return kAbbrechen;
    }
}

// Reads the content in one pass: counts sessions by duration and keeps the values of the earliest
// and the latest one. A record allocated here stays with the caller even when the result is false.
bool TRTAuswertung::FillWendmoorHL7Result(_TWendmoorHL7Result*& rec) {
    if (!rec)
        rec = new _TWendmoorHL7Result;
    const HL7Grenzen g = leseHL7Grenzen();
    try {
        // Resets a record passed in as well, so nothing of an earlier summary remains. Counters
        // and dates start at 0, while the values listed below start at -1, which sets a missing
        // value apart from a measured 0.
        std::memset(rec, 0, sizeof *rec);
        for (std::int32_t* f :
             {&rec->nErsterBelastungsPuls, &rec->nErstesIntFrei1, &rec->nErstesIntFrei2,
              &rec->nErsteLastDurchschnitt, &rec->nLetzterBelastungsPuls, &rec->nLetztesIntFrei1,
              &rec->nLetztesIntFrei2, &rec->nLetzteLastDurchschnitt, &rec->nReserviert312,
              &rec->nErsteMaxLast, &rec->nErsteUntereLast, &rec->nLetzteMaxLast, &rec->nLetzteUntereLast})
            *f = -1;

        QIODevice* stream = inhaltStream(RTADat);
        stream->seek(0);
        BinaryReader reader(stream);
        // The size is tested first, so content shorter than a version number is not read at all.
        if (reader.remaining() < 4 || reader.readInt32() != kRTAVersion)
            return true;
        stream->seek(0);
        _TRTAKopf kopf;
        reader.readRaw(reinterpret_cast<char*>(&kopf), sizeof kopf);
        // Only the whole records the content holds: a damaged count reads no further than the data.
        const qint64 vorhanden = reader.remaining() / static_cast<qint64>(sizeof(_TRTATraining));
        const qint64 n = std::min<qint64>(std::max<qint32>(kopf.nAnzahl, 0), vorhanden);

        // Fills one end of the summary, first or last, through references to its fields. The kind
        // decides which load is written: maximum and lower load for TRBFRE2, the average for the
        // others.
        const auto seite = [](const _TRTATraining& t, std::int32_t& puls, std::int32_t& frei1,
                              std::int32_t& frei2, std::int32_t& durchschnitt, std::int32_t& maxLast,
                              std::int32_t& untereLast) {
            if (std::strncmp(t.acTrainingsArt, "TRBFRE2", sizeof t.acTrainingsArt) == 0) {
                maxLast = t.nMaxLast;
                // The lower load lies nRampe percent below the maximum, with the fraction cut off:
                // 80 with 25 gives 60, and 75 with 30 gives 52 from 52.5.
                untereLast = static_cast<std::int32_t>(double(t.nMaxLast) * double(100 - t.nRampe) * 0.01);
            } else {
                durchschnitt = t.nLastDurchschnitt;
            }
            puls = t.nBelastungsPuls;
            frei1 = t.nFrei1;
            frei2 = t.nFrei2;
        };
        const auto erste = [&](const _TRTATraining& t) {
            rec->dtErstesTraining = t.dtTrainingsBeginn;
            seite(t, rec->nErsterBelastungsPuls, rec->nErstesIntFrei1, rec->nErstesIntFrei2,
                  rec->nErsteLastDurchschnitt, rec->nErsteMaxLast, rec->nErsteUntereLast);
        };
        const auto letzte = [&](const _TRTATraining& t) {
            rec->dtLetztesTraining = t.dtTrainingsBeginn;
            seite(t, rec->nLetzterBelastungsPuls, rec->nLetztesIntFrei1, rec->nLetztesIntFrei2,
                  rec->nLetzteLastDurchschnitt, rec->nLetzteMaxLast, rec->nLetzteUntereLast);
        };

        _TRTATraining t;
        for (qint64 i = 0; i < n; ++i) {
            reader.readRaw(reinterpret_cast<char*>(&t), sizeof t);
            const double d = t.fTrainingsDauer;
            // K is tested first, so a duration lying in both ranges counts only there. Fractions
            // count as they are: with the defaults 11.5 is outside K.
            if (g.nKU <= d && d <= g.nKO)
                ++rec->nAnzahlBereichK;
            else if (g.nLU <= d && d <= g.nLO)
                ++rec->nAnzahlBereichL;
            // The first record fills both ends, because the dates still hold 0 and give no usable
            // comparison. With a single session first and last are therefore the same.
            if (i == 0) {
                erste(t);
                letzte(t);
                continue;
            }
            // Compares the start times instead of relying on the order of the records. On equal
            // starts the later record wins, at either end.
            const double s = t.dtTrainingsBeginn;
            if (s <= rec->dtErstesTraining)
                erste(t);
            if (s >= rec->dtLetztesTraining)
                letzte(t);
        }
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

} // namespace orv
