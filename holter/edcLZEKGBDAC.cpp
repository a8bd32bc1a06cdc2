// The record's own beat detection: the raw recording read in overlapping chunks, the baseline removed,
// noisy stretches blanked, both channels fed to their detector components and every detected heart
// beat turned into a beat of the main list. Also the analysis parameters and range, the resets of
// the beat lists and the handlers through which a detector tells the record about its templates.

#include "holter/edcLZEKG.h"

#include "db/extdb.h"
#include "ecg/EKGAnal.h"
#include "ecg/SignalFilter.h"
#include "platform/DebugOutput.h"
#include "platform/MessageService.h"
#include "platform/Registry.h"
#include "platform/StringTable.h"

#include <QDateTime>
#include <QFile>
#include <QtEndian>
#include <QTextStream>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <limits>

namespace orv {

namespace {

constexpr int kStrAnalysiere = 15188;
constexpr int kLZEKGBDACStrLangzeitEKG = 15187;
constexpr int kSpalten = TEKGKomplexListList::kSpalten;
// Largest distance in samples at which a beat of the reference detector and one of the analysis
// detector are taken for the same heart beat.
constexpr int kMerge = 40;

// Class letter of a type code in the template handlers: as for new beats, but code 0 has none.
char handlerLetter(int code) {
    // The zero result means "no letter"; log lines pass it through printable, which turns it into
    // a blank, because a NUL byte has no place in a text line.
    return code == 0 ? char(0) : classLetterOfType(code);
}

char printable(char c) {
    return c == 0 ? ' ' : c;
}

// A beat of class 'A' standing for no analysed beat (filler outside the range, artefact marker).
TEKGKomplex* fuellBeat(int nPos, int h) {
    // The caller takes ownership by adding the beat to the main list. nRR stays 0 until a detected
    // beat follows, and class 'A' later selects how that interval is measured.
    auto* k = new TEKGKomplex();
    k->nPos = nPos;
    k->byTyp = 0;
    k->cKlasse = 'A';
    k->nTemplate = 0;
    k->byQuelle = 0;
    k->nRR = 0;
    k->nBegin = qint16(h);
    k->nEnd = qint16(h);
    return k;
}

// The analysed range must fit the header's 32-bit byte count.
bool analyseBytesPassen(qint64 bytes) {
    // Both callers ask this before they write to the header, so a refused range leaves the header
    // as it was. A negative count, from an end before the start, passes as long as it fits.
    if (bytes <= std::numeric_limits<qint32>::max() && bytes >= std::numeric_limits<qint32>::min())
        return true;
    showError(QStringLiteral("Der Analysebereich ist mit %1 Bytes zu groß.").arg(bytes));
    return false;
}

void logLine(QStringList& log, const QString& line) {
    log.append(line);
    debugOutput(line);
}

void setClass(TEKGKomplex* k, int code) {
    k->byTyp = quint8(code);
    k->cKlasse = handlerLetter(code);
}

// Every beat of src gets the class code and the template column; when dst is another list the beats
// move there and src starts empty.
void moveBeats(TEKGKomplexList*& src, TEKGKomplexList*& dst, int code, int column) {
    // If src and dst are the same list, the beats are only relabelled; adding them again would
    // lengthen the list while it is being walked.
    for (int i = 0; i < src->Count(); ++i) {
        TEKGKomplex* k = src->GetEKGKomplexe(i);
        setClass(k, code);
        k->nTemplate = quint16(column);
        if (src != dst)
            dst->Add(k);
    }
    if (src != dst) {
        // Only the list goes, since its beats are now in dst. src is a reference to the table
        // slot, so the slot gets the fresh empty list and keeps no dangling pointer.
        delete src;
        src = new TEKGKomplexList();
    }
}

// The source and destination lists of a combine or shift of templates (the move logged); none when the
// sender is not one of the five detectors, a column is out of range or a list is missing.
struct TemplateMove {
    // These point at the table slots, not at the lists, so that the handlers can put a new list
    // into a slot.
    TEKGKomplexList** src = nullptr;
    TEKGKomplexList** dst = nullptr;
};

TemplateMove templateMove(TLangzeitEKG& ekg, QObject* sender, const char* what, int DT, int ST, int DC,
                          int SC) {
    // A sender of another type gives null here, which EKGAnalyeKomp2Index answers with -1, so the
    // row check below covers that case too.
    auto* analyse = dynamic_cast<TEKGAnalyse*>(sender);
    const int row = ekg.EKGAnalyeKomp2Index(analyse);
    if (row < 0 || DT < 0 || DT >= kSpalten || ST < 0 || ST >= kSpalten)
        return {};
    // The table is stored flat, one row of kSpalten columns per detector: column 3 of the
    // reference detector (row 1) is entry kSpalten + 3.
    TEKGKomplexList*& src = ekg.lekgkAnalyseTemplate[size_t(row * kSpalten + ST)];
    TEKGKomplexList*& dst = ekg.lekgkAnalyseTemplate[size_t(row * kSpalten + DT)];
    if (src == nullptr || dst == nullptr)
        return {};
    // Logged before the move, so the two counts in the line are those of the lists as they stood
    // beforehand.
    if (ekg.slLog && ekg.bLZEKGDebug && (ekg.nLogLevel & 1))
        logLine(
            *ekg.slLog,
            QString::asprintf(
                "EA: %02i; %s -  TC: %2i; DT: %02i (%i); ST: %02i (%i);  DC: %02i; DC: %c, SC: %02i; SC: %c",
                row, what, int(analyse->GetTypesCount()), DT, dst->Count(), ST, src->Count(), DC,
                printable(handlerLetter(DC)), SC, printable(handlerLetter(SC))));
    return {&src, &dst};
}

// Both filters are low-passes set up for 200 samples per second and three channels. BDAC uses the
// first two for the analysis and reference channels and passes 0 in the third.
void setUpFilter(TSignalFilter* f, float gain, float cutoff) {
    f->SetVerstaerkung(gain);
    f->SetftypFiltertyp(FT_TIEFPASS);
    f->SetfAbtastrate(200);
    f->SetfEpsilon(0.45f);
    f->SetfGrenzfrequenz(cutoff);
    f->SetnNumKanaele(3);
    f->bAktiv = true;
}

} // namespace

// ---------------------------------------------------------------------------------------------------
// Parameters and range

void TLangzeitEKG::SetzeAuswerteParameter(int nAnalyseKanal, int nReferenzKanal, double dVorzeitProzent) {
    SetnAnalyseKanal(nAnalyseKanal);
    SetnReferenzKanal(nReferenzKanal);
    SetdVorzeitProzent(dVorzeitProzent);
}

bool TLangzeitEKG::SetzeAnalyseParameter(int nGesamtBytes, int nTachykardieSchlaege, int nBradykardieSchlaege,
                                         int nTachykardieHF, int nBradykardieHF, int nVTachHFWert,
                                         int nSTachHF, double dPause1, double dPause2, double dPause3,
                                         bool bKeineSAusw, int nKanaele, int nAnalyseKanal,
                                         int nReferenzKanal, double dVVorzeit, double dSVorzeit,
                                         TEKGEreignisArten ereignisArten, int nStrMax, int nStrMaxST,
                                         int nStrMaxProInt, int nStrMaxGlBezProInt, int nStrMaxGlBez,
                                         int nStrMinAbstGlBez, int nBytes, int nStart, int nEnde) {
    // Samples per channel, or 0 if a divisor is not positive. 1,200,000 bytes with 3 channels of 2
    // bytes give 200,000 samples, the last one having index 199,999.
    const int n = nKanaele > 0 && nBytes > 0 ? nGesamtBytes / nKanaele / nBytes : 0;
    // An end of 0 means "up to the last sample".
    int ende = nEnde == 0 ? n - 1 : nEnde;
    // An end beyond the recording is cut to the last index with its sign kept. The 64-bit value
    // lets abs cope with the smallest int as well.
    if (std::abs(qint64(ende)) > n - 1)
        ende = ende < 0 ? -(n - 1) : n - 1;
    // The whole recording counts unless both limits are non-negative. From 1000 to 5000 with 3
    // channels of 2 bytes gives 4000 * 3 * 2 = 24,000 bytes, computed in 64 bits so that the size
    // check sees the true value.
    qint64 analyseBytes = nGesamtBytes;
    if (ende >= 0 && nStart >= 0)
        analyseBytes = (qint64(ende) - nStart) * nKanaele * RohHeaderV1.nBytesProPunkt;
    if (!analyseBytesPassen(analyseBytes))
        return false;

    _TLZEKGAnalyseHeaderV4& h = AnalyseHeaderV4;
    std::memcpy(h.acKennung, "RV24", 4);
    h.nHeaderLaenge = 192;
    h.nVersion = 4;
    // The beats follow directly after the header, so this offset equals the header length; the
    // same holds for the version 5 copy with 200.
    h.nKomplexeOffset = 192;
    // -1 marks sections that have no position yet.
    h.nEreignisseOffset = h.nStatistikOffset = h.nStatistikEditOffset = h.nStatistikTrendOffset =
        h.nHRVOffset = -1;
    h.nDatenBytes = nGesamtBytes;
    h.nAnalyseBytes = qint32(analyseBytes);
    h.nLimitStart = nStart;
    h.nLimitEnde = ende;
    // Stays 0 until BDAC has run through and sets it to 1.
    h.nAnalysiert = 0;
    h.nTachykardieSchlaege = nTachykardieSchlaege;
    h.nBradykardieSchlaege = nBradykardieSchlaege;
    h.nTachykardieHF = nTachykardieHF;
    h.nBradykardieHF = nBradykardieHF;
    h.nVTachHF = nVTachHFWert;
    h.nSTachHF = nSTachHF;
    h.dPause1Dauer = dPause1;
    h.dPause2Dauer = dPause2;
    h.dPause3Dauer = dPause3;
    h.bKeineSAusw = bKeineSAusw ? 1 : 0;
    h.nKanaele = nKanaele;
    h.nAnalyseKanal = nAnalyseKanal;
    h.nReferenzKanal = nReferenzKanal;
    h.dVVorzeitProzent = dVVorzeit;
    h.dSVorzeitProzent = dSVorzeit;
    // The size comes from the header field, so bytes() must supply at least that many bytes.
    std::memcpy(h.ereignisArten, ereignisArten.bytes().data(), sizeof h.ereignisArten);
    h.nStrMax = nStrMax;
    h.nStrMaxST = nStrMaxST;
    h.nStrMaxProInt = nStrMaxProInt;
    h.nStrMaxGlBezProInt = nStrMaxGlBezProInt;
    h.nStrMaxGlBez = nStrMaxGlBez;
    h.nStrMinAbstGlBez = nStrMinAbstGlBez;
    // Must come after the last assignment to h, because version 5 embeds a full copy of version 4
    // and changes only length, version and beat offset.
    if (bLZEKGStatOrgSave) {
        AnalyseHeaderV5.v4 = h;
        AnalyseHeaderV5.v4.nHeaderLaenge = 200;
        AnalyseHeaderV5.v4.nVersion = 5;
        AnalyseHeaderV5.v4.nKomplexeOffset = 200;
    }
    return true;
}

bool TLangzeitEKG::Abschneiden(int nStart, int nEnde) {
    // Same arithmetic as in SetzeAnalyseParameter, but the limits are stored as given, without
    // being cut to the recording. BDAC later reads a negative end as the last sample.
    const qint64 bytes = (qint64(nEnde) - nStart) * AnalyseHeaderV4.nKanaele * RohHeaderV1.nBytesProPunkt;
    if (!analyseBytesPassen(bytes))
        return false;
    AnalyseHeaderV4.nLimitStart = nStart;
    AnalyseHeaderV4.nLimitEnde = nEnde;
    AnalyseHeaderV4.nAnalyseBytes = qint32(bytes);
    return true;
}

void TLangzeitEKG::EreignisMarkerSetzen(int nVon, int nBis) {
    if (!ekgklHauptKomplexe)
        return;
    // nVon and nBis are indices into the main list, not sample positions, and both ends are
    // included. Limits outside the list are tolerated, and marks already set elsewhere stay.
    for (int i = std::max(nVon, 0); i <= nBis && i < ekgklHauptKomplexe->Count(); ++i)
        if (TEKGKomplex* k = ekgklHauptKomplexe->GetEKGKomplexe(i))
            k->bMarkiert = true;
}

// ---------------------------------------------------------------------------------------------------
// Resets

int TLangzeitEKG::KapazitaetProTag(double nProTag) const {
    // The two times are in days, so the difference is the recording's length in days: 1.5 days at
    // 1000 per day ask for 1500 entries.
    const double tage = RohHeaderV1.dtEnde - RohHeaderV1.dtBeginn;
    const double wunsch = tage * nProTag;
    if (!(wunsch > 0)) // also not-a-number
        return 0;
    // A list never holds more entries than the recording has samples.
    const double obergrenze = std::max(GetnGesamtSampleZahl(), 0);
    // The cap is applied while the value is still a double, so an absurd length in the header
    // cannot overflow the conversion to int.
    return int(std::trunc(std::min(wunsch, obergrenze)));
}

void TLangzeitEKG::ResetSonderKomplexListen() {
    for (auto* l : {&ekgklSonderV, &ekgklSonderS, &ekgklSonderU, &ekgklSonderN, &ekgklSonderP, &ekgklSonderA})
        if (*l)
            (*l)->Clear();
    auto templates = std::make_unique<TEKGKomplexListList>();
    templates->bFreeItems = true;
    for (int i = 0; i < 220; ++i) {
        auto* l = new TEKGKomplexList();
        // List 0 is sized for far more beats than the others: a two-day recording reserves 200,000
        // entries for it and 2000 for each other list, subject to the sample count.
        l->SetCapacity(KapazitaetProTag(i == 0 ? 100000 : 1000));
        templates->Add(l);
    }
    ekgkllTemplates = std::move(templates);
    // BDAC adds to these counters instead of setting them, so they have to be zeroed here before a
    // new run or the counts would pile up.
    nAnzahlTemplatesN = nAnzahlTemplatesV = nAnzahlTemplatesS = nAnzahlTemplatesU = 0;
    for (QString& s : asTemplateKlasse)
        s.clear();
}

void TLangzeitEKG::ResetHauptKomplexListe() {
    // The spikes' beats go with the old list; a spike must not keep pointing at one.
    if (pslPacerSpikes)
        pslPacerSpikes->forgetAllBeats();
    auto liste = std::make_unique<TEKGKomplexList>();
    liste->bFreeItems = true;
    liste->SetCapacity(KapazitaetProTag(100000));
    ekgklHauptKomplexe = std::move(liste); // the old list frees its beats
    // clear alone would keep the memory reserved; shrink_to_fit asks for it to be given back.
    pnKomplexRPos.clear();
    pnKomplexRPos.shrink_to_fit();
    pnKomplexWert.clear();
    pnKomplexWert.shrink_to_fit();
}

void TLangzeitEKG::ResetAlleKomplexEreignisListen() {
    // The main list comes last because replacing it frees its beats. It also leaves a new empty
    // main list, which BDAC needs to be there before it starts.
    ResetEreignisListen();
    ResetSonderKomplexListen();
    ResetHauptKomplexListe();
}

// ---------------------------------------------------------------------------------------------------
// Template handlers

int TLangzeitEKG::EKGAnalyeKomp2Index(TEKGAnalyse* analyse) const {
    TExtDB* edb = GetedbOwner();
    // The null test has to precede the comparison: an unset component would otherwise match a null
    // sender and yield a valid row.
    if (edb == nullptr || analyse == nullptr)
        return -1;
    // The order fixes the rows of lekgkAnalyseTemplate: 0 analysis, 1 reference, 2 to 4 the
    // plausibility components. BDAC files beats under rows 0 and 1, so reordering would mix up the
    // lists.
    const TEKGAnalyse* komponenten[] = {edb->ekgaEKGAnalyse.data(), edb->ekgaEKGAnalyseReferenz.data(),
                                        edb->ekgaPlaus1.data(), edb->ekgaPlaus2.data(),
                                        edb->ekgaPlaus3.data()};
    for (int i = 0; i < 5; ++i)
        if (komponenten[i] == analyse)
            return i;
    return -1;
}

void TLangzeitEKG::EKGAnalyseTemplComb(QObject* sender, int DT, int ST, int DC, int SC) {
    TemplateMove m = templateMove(*this, sender, "TCb", DT, ST, DC, SC);
    if (m.src == nullptr)
        return;
    // The target list keeps its own beats with their class; the source's beats are appended with
    // class DC and column DT.
    moveBeats(*m.src, *m.dst, DC, DT);
}

void TLangzeitEKG::EKGAnalyseTemplShift(QObject* sender, int DT, int ST, int DC, int SC) {
    TemplateMove m = templateMove(*this, sender, "TSh", DT, ST, DC, SC);
    if (m.src == nullptr)
        return;
    TEKGKomplexList*& src = *m.src;
    TEKGKomplexList*& dst = *m.dst;
    // This case must be caught before the delete below, which would otherwise destroy the very
    // list whose beats are to be moved.
    if (src == dst) { // moved onto itself: only the class changes
        for (int i = 0; i < src->Count(); ++i)
            setClass(src->GetEKGKomplexe(i), DC);
        return;
    }
    // A shift replaces the target, where a combine extends it. The beats of the dropped list
    // remain in the main list, which owns them.
    delete dst;
    dst = new TEKGKomplexList();
    moveBeats(src, dst, DC, DT);
}

void TLangzeitEKG::EKGAnalyseTemplClassSet(QObject* sender, int T, int CN) {
    auto* analyse = dynamic_cast<TEKGAnalyse*>(sender);
    const int row = EKGAnalyeKomp2Index(analyse);
    if (row < 0 || T < 0 || T >= kSpalten)
        return;
    TEKGKomplexList* list = lekgkAnalyseTemplate[size_t(row * kSpalten + T)];
    if (list == nullptr)
        return;
    // Start value for an empty list, logged as '-'. Otherwise alt ends up as the former code of
    // the list's last beat, so the log shows one old class even if the beats differed.
    int alt = 14;
    for (int i = 0; i < list->Count(); ++i) {
        TEKGKomplex* k = list->GetEKGKomplexe(i);
        alt = k->byTyp;
        setClass(k, CN);
    }
    if (slLog && bLZEKGDebug && (nLogLevel & 1)) {
        const char altLetter = alt == 14 ? '-' : printable(handlerLetter(alt));
        const QString line =
            QString::asprintf("EA: %02i; TCS -  TC: %2i; T: %02i (%i), CO: %02i; CO: %c;  CN: %02i; CN: %c",
                              row, int(analyse->GetTypesCount()), T, list->Count(), alt, altLetter, CN,
                              printable(handlerLetter(CN)));
        logLine(*slLog, line);
    }
}

// ---------------------------------------------------------------------------------------------------
// Beat detection

bool TLangzeitEKG::BDAC() {
    // 1. Sign of the analysis channel.
    try {
        Registry reg(RegRoot::LocalMachine, RegWrite::Default);
        if (reg.openKey(lzekg_keys::kBasis, true)) {
            // Three outcomes: a value read is taken over, a missing one becomes 1 and is written
            // back so that the setting exists next time, and any other result leaves the member
            // alone.
            qint32 v = 1;
            const SettingRead r = reg.readSetting(QStringLiteral("nLZEKGSignalVorz"), &v);
            if (r == SettingRead::Read)
                nLZEKGSignalVorz = v;
            else if (r == SettingRead::Missing) {
                nLZEKGSignalVorz = 1;
                reg.writeInteger(QStringLiteral("nLZEKGSignalVorz"), 1);
            }
            reg.closeKey();
        }
    } catch (const std::exception&) {
        // the member keeps its value
    }

    // 2.-4. The components of the database component.
    TExtDB* edb = GetedbOwner();
    if (edb == nullptr)
        return false;
    TEKGAnalyse* detA = edb->ekgaEKGAnalyse.data();
    TEKGAnalyse* detR = edb->ekgaEKGAnalyseReferenz.data();
    TSignalFilter* rausch = edb->sfLZEKGK.data();
    TSignalFilter* basis = edb->sfLZEKGTP.data();
    if (rausch == nullptr || basis == nullptr)
        return false;
    setUpFilter(rausch, 1.3f, float(nRauschGrenzFrequenz));
    // The cutoff is held in hundredths, so 50 becomes 0.5.
    setUpFilter(basis, 1.05f, float(nTPGrenzFrequenz100 * 0.01));
    if (detA == nullptr || detR == nullptr)
        return false;

    // 5.-8.
    const int a = GetnAnalyseKanal() - 1;
    // Channel numbers count from 1 in the header and from 0 in the sample buffer.
    const int r = GetnReferenzKanal() - 1;
    const int n = GetnKanalAnzahl();
    const int b = GetnBytesProPunkt();
    // The sample accessor below indexes the buffer without checks and knows only one or two bytes
    // per value, so anything else has to be turned away here.
    if (n <= 0 || (b != 1 && b != 2) || a < 0 || a >= n || r < 0 || r >= n)
        return false;
    // The lower bounds matter: a window of 0 would divide by zero, and a step D of 0 would keep
    // the loops over the chunk from advancing.
    const int W = std::max(nRauschBufferLen, 1);
    const int T = std::max(nTPPhasenVerschiebung, 0);
    const int D = std::max(nDSFaktor, 1);
    const size_t w = static_cast<size_t>(W);
    std::vector<float> rohA(w), filtA(w), rohR(w), filtR(w);
    std::vector<float> quadA(w), quadR(w); // each slot's squared difference
    float summeA = 0, summeR = 0, leistungA = 0, leistungR = 0;
    bRauschenA = bRauschenR = false;
    int sauberA = 0, sauberR = 0;
    QIODevice* st = bdSignal->Inhalt->stAkt;
    const qint64 datenStart = RohHeaderV1.nDatenOffset;
    // Overlap between chunks: enough for priming the noise window and for looking T samples ahead.
    // C adds it to the read size, so that a full chunk brings nLZEKGReadBufferSize new samples.
    const int L = std::max(W, T);
    const int C = nLZEKGReadBufferSize + L;
    std::vector<unsigned char> puffer(size_t(C) * size_t(n) * size_t(b));

    // 9. A beat pending from an earlier run is never emitted into this one.
    detA->ResBDAC();
    detR->ResBDAC();
    bdacA = {};
    bdacR = {};
    nAktSamplePos = 0;
    nSignalRing.fill(0);
    nSignalRingPos = 0;

    // 10.
    const int N = GetnGesamtSampleZahl();
    // A negative start becomes 0 and a negative end the last sample; E itself belongs to the
    // range.
    int S = std::max(AnalyseHeaderV4.nLimitStart, 0);
    const int E = AnalyseHeaderV4.nLimitEnde < 0 ? N - 1 : AnalyseHeaderV4.nLimitEnde;
    const bool schnittAnfang = S > 0;
    const bool schnittEnde = 0 < E && E < N - 1;

    // 11.-14.
    const QString tAnalysiere = LoadStr(kStrAnalysiere);
    const QString tLZEKG = LoadStr(kLZEKGBDACStrLangzeitEKG);
    // From here on slLog alone decides whether lines are collected, so it must be empty when
    // logging is off.
    if (bLZEKGDebug && (nLogLevel & 1))
        slLog = std::make_unique<QStringList>();
    else
        slLog.reset();
    for (TEKGAnalyse* d : {detA, detR}) {
        d->OnTemplComb = nullptr;
        d->OnTemplShift = nullptr;
    }
    // Each slot needs a list, because new beats are added to their slot without a null test.
    for (TEKGKomplexList*& l : lekgkAnalyseTemplate) {
        delete l;
        l = new TEKGKomplexList();
    }

    auto sample = [&](int i, int c) -> int {
        // Samples are interleaved by channel: with 3 channels of 2 bytes, sample 10 of channel 1
        // starts at byte (10 * 3 + 1) * 2 = 62.
        const unsigned char* p = puffer.data() + (size_t(i) * size_t(n) + size_t(c)) * size_t(b);
        if (b == 1)
            return *p / 4;
        // Two-byte values have their zero at 2048: a stored 2000 becomes -48, the cast through 16
        // bits keeping the sign.
        return qint16(quint16(qFromLittleEndian<quint16>(p) - 2048));
    };

    TEKGKomplexList& haupt = *ekgklHauptKomplexe;
    // Beats already in the list count as predecessors, so the first new beat also completes the
    // interval of the last old one.
    TEKGKomplex* vorher = haupt.Last();
    const int F = GetnAbtastRate();
    const int h = F / 2;
    // Filler beats every second where the range leaves the recording out.
    auto fuellen = [&](qint64 von, qint64 bis) {
        // With 200 samples per second and a range starting at 1000, the fillers stand at 100, 300,
        // 500, 700 and 900, each with half a second as begin and end. F must be positive or the
        // loop would not advance, hence the tests at both calls.
        for (qint64 p = von; p < bis; p += F) {
            TEKGKomplex* kx = fuellBeat(int(p), h);
            haupt.Add(kx);
            vorher = kx;
        }
    };
    if (schnittAnfang && F > 0)
        fuellen(h, S);

    // One sample pair into the noise windows: raw and low-passed value of each channel, the window's
    // power the mean squared difference over its W slots.
    int j = 0;
    auto fenster = [&](float ra, float fa, float rr, float fr) {
        const size_t i = size_t(j);
        // The slot's old square leaves the sum before the new one enters, so the cost does not
        // depend on W. With W = 4 and squares 1, 4, 0, 1 the power is 1.5; replacing the first by
        // 9 makes it 3.5. Slots not yet filled count as 0.
        summeA -= quadA[i];
        summeR -= quadR[i];
        rohA[i] = ra;
        filtA[i] = fa;
        rohR[i] = rr;
        filtR[i] = fr;
        quadA[i] = (ra - fa) * (ra - fa);
        quadR[i] = (rr - fr) * (rr - fr);
        summeA += quadA[i];
        summeR += quadR[i];
        if (++j == W)
            j = 0;
        leistungA = summeA / float(W);
        leistungR = summeR / float(W);
    };

    bool artefaktOffen = false;
    int artefaktPos = 0;
    bool ersterChunk = true;
    qint64 P = 0;
    int k = 0;
    const int gesamt = GetnGesamtSampleZahl();
    bool letzter = false;
    do {
        int laenge = C;
        // The last chunk is cut at E inclusive: E = 999 and S = 900 leave 100 samples.
        if (qint64(S) + C - 1 > E)
            laenge = E - S + 1;
        int gelesen = 0;
        // The final L samples of a chunk serve only as look-ahead, so a chunk no longer than that
        // has nothing to process and ends the run. After a short read, what did arrive is still
        // worked through.
        if (laenge > 0 && laenge > L) {
            gelesen = GetSamples(st, n, b, a, datenStart, S, laenge, puffer.data());
            if (gelesen < laenge)
                letzter = true;
        } else
            letzter = true;
        P += gelesen - L;
        // Progress is reported every tenth chunk and scaled to 90, half the recording giving 45;
        // the 100 follows once the closing work is done.
        if (k % 10 == 0 && gesamt > 0)
            DBProgress(tAnalysiere, tLZEKG, QString(), int(P * 90 / gesamt));
        ++k;
        // Restarting at slot 0 does not disturb the power, because fenster takes out whatever
        // square the slot holds before overwriting it.
        j = 0;

        if (ersterChunk && gelesen > 0) {
            ersterChunk = false;
            // Done once, as the filters keep their state from chunk to chunk. With D = 1 the
            // baseline filter gets samples 0 to T - 1 here, and the main loop goes on with sample
            // T without a gap.
            for (int i = 0; i < T; i += D) {
                float x[3] = {float(sample(i, a)), float(sample(i, r)), 0};
                basis->DigiFilter(x);
            }
            for (int i = 0; i < W; i += D) {
                float x[3] = {float(sample(i, a)), float(sample(i, r)), 0};
                const float ra = x[0], rr = x[1];
                rausch->DigiFilter(x);
                fenster(ra, x[0], rr, x[1]);
            }
        }

        // Stopping L samples early keeps q + T inside the buffer. S later advances by the same
        // gelesen - L, so the samples left over are read again as the head of the next chunk.
        for (int q = 0; q < gelesen - L; q += D) {
            const int Q = S + q;
            // 1.-2. Baseline from the look-ahead sample.
            const int va = sample(q, a), vr = sample(q, r);
            float x[3] = {float(sample(q + T, a)), float(sample(q + T, r)), 0};
            basis->DigiFilter(x);
            // The low-pass output lags behind its input, so the filter is fed T samples ahead to
            // line the baseline up with sample q. A value of 130 over a baseline of 27.8 gives 130
            // - 27 = 103.
            const qint16 ca = qint16(va - qint16(std::trunc(x[0])));
            const qint16 cr = qint16(vr - qint16(std::trunc(x[1])));
            // 3. Noise windows.
            float y[3] = {float(ca), float(cr), 0};
            rausch->DigiFilter(y);
            fenster(float(ca), y[0], float(cr), y[1]);
            // 4. Noise decision with hysteresis.
            auto entscheide = [&](float leistung, bool& flag, int& sauber, qint16 wert, qint16& bereinigt) {
                // One sample above the level blanks the channel at once and restarts the count.
                // Release needs more than nRauschHysterese quiet steps in a row: with 100, the
                // first 100 are still blanked and the 101st passes. The return value says whether
                // the channel counts as noisy.
                if (leistung > float(nRauschLevel)) {
                    bereinigt = 0;
                    sauber = 0;
                    flag = true;
                    return true;
                }
                if (flag) {
                    if (++sauber > nRauschHysterese) {
                        bereinigt = wert;
                        flag = false;
                        return false;
                    }
                    bereinigt = 0;
                    return true;
                }
                bereinigt = wert;
                return false;
            };
            qint16 sa = 0, sr = 0;
            const bool laut1 = entscheide(leistungA, bRauschenA, sauberA, ca, sa);
            const bool laut2 = entscheide(leistungR, bRauschenR, sauberR, cr, sr);
            // 5.
            int e = 0;
            // Both channels must be noisy, and one marker is enough until the next beat. If the
            // merge below finds a beat in this same step, it overwrites e and the marker is not
            // added.
            if (bArtefaktMarkierung && laut1 && laut2 && !artefaktOffen) {
                artefaktOffen = true;
                e = -1;
                artefaktPos = Q;
            }
            nAktSamplePos = Q;
            // 7. Reference detector on the raw reference sample.
            auto detektor = [&](TEKGAnalyse* d, qint16 wert, TBDACSchlag& s) {
                short typ = 0, templ = 0, noise = 0, hf = 0, onset = 0, offset = 0, beg = 0, end = 0, iso = 0;
                const short delay = d->BDAC(wert, typ, templ, noise, hf, onset, offset, beg, end, iso);
                // A positive delay reports a beat that many steps back: at Q = 5000 with delay 30
                // and D = 2 it lies at 4940. While a beat is still pending, a further one is not
                // taken over. nCount starts at the delay and grows with each later call, so it
                // tells how many steps ago the beat was.
                if (delay > 0 && !s.bPending) {
                    const qint64 pos = qint64(Q) - qint64(delay) * D;
                    s.nRPos = int(pos);
                    s.nCount = delay;
                    s.nTyp = typ;
                    s.nTemplate = templ;
                    s.nOnset = onset;
                    s.nOffset = offset;
                    s.nBegin = beg;
                    s.nEnd = end;
                    s.nIso = iso;
                    s.bPending = true;
                    s.nLastBeat = int(pos);
                } else if (++s.nCount > 10000)
                    s.nCount = 0;
            };
            detektor(detR, qint16(vr), bdacR);
            // 8. Signal ring, mirrored.
            nSignalRing[size_t(nSignalRingPos)] = sa;
            nSignalRing[size_t(nSignalRingPos + 1000)] = sa;
            if (++nSignalRingPos == 1000)
                nSignalRingPos = 0;
            // 9. Analysis detector.
            detektor(detA, qint16(nLZEKGSignalVorz * va), bdacA);
            // 10. Merge.
            if (bdacR.bPending && !bdacA.bPending && bdacR.nLastBeat - bdacA.nLastBeat > kMerge) {
                bdacR.bPending = false;
                e = 1;
            } else if (bdacA.bPending && !bdacR.bPending) {
                e = 2;
                bdacA.bPending = false;
                // The analysis detector may report the same heart beat later than the reference.
                // Its version then replaces the reference beat already stored, so that the beat is
                // not listed twice.
                if (bdacA.nLastBeat - bdacR.nLastBeat <= kMerge) {
                    TEKGKomplex* last = haupt.Last();
                    if (last != nullptr && last->byQuelle == 2) {
                        // Reference beats carry their template number plus 20, which has to come
                        // off again to find the column in row 1. The entry there must go before
                        // the beat is deleted, or the list would point at freed memory.
                        const int col = int(last->nTemplate) - 20;
                        if (col >= 0 && col < kSpalten) {
                            TEKGKomplexList* tl = lekgkAnalyseTemplate[size_t(kSpalten + col)];
                            if (tl != nullptr && tl->Count() > 0)
                                tl->Delete(tl->Count() - 1);
                        }
                        haupt.Delete(haupt.Count() - 1);
                        delete last;
                        // vorher may have pointed at the beat just deleted, and the new beat is
                        // about to write an interval into it.
                        vorher = haupt.Last();
                    }
                }
            } else if (bdacA.bPending && bdacR.bPending)
                e = 3;
            // 11. A new beat.
            if (e > 0) {
                // Needed for e = 3, where neither flag has been cleared yet. Closing the artefact
                // lets noise that continues after this beat get a new marker.
                bdacA.bPending = bdacR.bPending = false;
                artefaktOffen = false;
                auto* kx = new TEKGKomplex();
                // When both detectors reported, the analysis detector's values are used. byQuelle
                // records the origin: 1 analysis, 2 reference, 3 both.
                const TBDACSchlag& s = e == 1 ? bdacR : bdacA;
                kx->nPos = s.nRPos;
                kx->byTyp = quint8(s.nTyp);
                kx->cKlasse = classLetterOfType(s.nTyp);
                kx->nBegin = qint16(s.nBegin);
                kx->nEnd = qint16(s.nEnd);
                kx->nOnset = qint16(s.nOnset);
                kx->nIsoLevel = qint16(s.nIso);
                if (e == 1) {
                    kx->nTemplate = quint16(s.nTemplate + 20);
                    kx->nOffset = qint16(s.nOffset);
                    // The ring holds the analysis channel only, so a beat from the reference alone
                    // gets no ST level.
                    kx->nSTLevel = 0;
                    kx->byQuelle = 2;
                } else {
                    kx->nTemplate = quint16(s.nTemplate);
                    kx->nOffset = qint16(s.nOffset == 0 ? 9 : s.nOffset);
                    // Counts nCount slots back from the write position and then nOffset + 12
                    // forward; the added 1000 keeps the index from going negative near the ring's
                    // start. Position 200, count 60 and offset 9 give 1161. An index outside the
                    // ring yields level 0.
                    const qint64 idx = qint64(nSignalRingPos) + 1000 - s.nCount + kx->nOffset + 12;
                    kx->nSTLevel = idx >= 0 && idx < 2000 ? qint16(nSignalRing[size_t(idx)] - s.nIso) : 0;
                    kx->byQuelle = quint8(e == 2 ? 1 : 3);
                }
                kx->nRR = 0;
                haupt.Add(kx);
                // Beats of both detectors are filed under row 0 like those of the analysis
                // detector alone; row 1 holds the reference-only ones.
                const int spalte = kx->byQuelle == 2 ? int(kx->nTemplate) - 20 : int(kx->nTemplate);
                const int zeile = kx->byQuelle == 2 ? 1 : 0;
                if (spalte >= 0 && spalte < kSpalten)
                    lekgkAnalyseTemplate[size_t(zeile * kSpalten + spalte)]->Add(kx);
                // The interval belongs to the earlier beat and is known only now. From R position
                // 4000 to 4170 it is 170; after a filler or artefact marker it runs to the
                // beginning of the new beat instead.
                if (vorher != nullptr)
                    vorher->nRR =
                        vorher->cKlasse == 'A' ? kx->GetnBeginAbs() - vorher->nPos : kx->nPos - vorher->nPos;
                vorher = kx;
                if (slLog) {
                    const QString line = QStringLiteral("K: - R: %1; C: %2; C: %3; T: %4")
                                             .arg(qint64(Q) - kx->nPos)
                                             .arg(kx->byTyp)
                                             .arg(QChar::fromLatin1(printable(kx->cKlasse)))
                                             .arg(kx->nTemplate);
                    logLine(*slLog, line);
                }
            } else if (e == -1) {
                // The marker has no extent and becomes the predecessor, so the next beat writes
                // its interval here and the beat before the marker keeps 0.
                TEKGKomplex* kx = fuellBeat(artefaktPos, 0);
                haupt.Add(kx);
                vorher = kx;
            }
        }
        S += gelesen - L;
    } while (S <= E && !letzter);

    // After the chunk loop.
    AnalyseHeaderV4.nAnalysiert = 1;
    for (int c = 0; c < kSpalten; ++c) {
        // Counts the columns whose class text contains the letter of their row: row 0 N, row 1 S,
        // row 2 V, row 3 U. A column counts once, however often the letter occurs.
        nAnzahlTemplatesN += asTemplateKlasse[size_t(c)].contains(QLatin1Char('N')) ? 1 : 0;
        nAnzahlTemplatesS += asTemplateKlasse[size_t(kSpalten + c)].contains(QLatin1Char('S')) ? 1 : 0;
        nAnzahlTemplatesV += asTemplateKlasse[size_t(2 * kSpalten + c)].contains(QLatin1Char('V')) ? 1 : 0;
        nAnzahlTemplatesU += asTemplateKlasse[size_t(3 * kSpalten + c)].contains(QLatin1Char('U')) ? 1 : 0;
    }
    // Fillers run from half a second after E to the end of the recording: E = 4999 at 200 samples
    // per second and 5500 samples give 5099, 5299 and 5499.
    if (schnittEnde && F > 0)
        fuellen(qint64(E) + h, gesamt);
    DBProgress(tAnalysiere, tLZEKG, QString(), 100);
    if (slLog) {
        asLogFileName = asLogFileDir + QStringLiteral("/LZEKGDebug_") +
                        QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMddhhmmss")) +
                        QStringLiteral(".log");
        QFile f(asLogFileName);
        // If the log file cannot be opened, the collected lines are dropped and the analysis still
        // counts as successful.
        if (f.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            QTextStream out(&f);
            for (const QString& line : *slLog)
                out << line << "\r\n";
        }
        slLog.reset();
    }
    detA->OnTemplComb = nullptr;
    detA->OnTemplShift = nullptr;
    for (TEKGKomplexList*& l : lekgkAnalyseTemplate) {
        delete l; // the beats stay in the main list
        // The template handlers do nothing on a null slot, so a call after the run has no effect
        // on the beats.
        l = nullptr;
    }
    return true;
}

} // namespace orv
