// The analysis driver of the Holter record: which steps run, in which order, and how their results
// combine.
#include "holter/edcLZEKG.h"

#include <cstdlib>

namespace orv {

namespace {

// The episodes the event steps take from a HES analysis: atrial fibrillation or flutter, suspected and
// confirmed.
TEKGEreignisArten hesEreignisArten() {
    TEKGEreignisArten arten;
    arten << ekgeVerdachtVorhofFlimmernFlattern << ekgeVorhofFlimmernFlattern;
    return arten;
}

} // namespace

TLZEKGAnalyseTypen TLangzeitEKG::StartAnalyseSchritte(int nStartAnalyse) {
    switch (nStartAnalyse) {
    case 1:
        return {lzatKomplexe};
    case 2:
        return {lzatKomplexe, lzatSonderKomplexe, lzatStreifen};
    case 3:
        return {lzatKomplexe,      lzatSonderKomplexe, lzatStatistik,
                lzatStatistikEdit, lzatStatistikTrend, lzatStreifen};
    case 4:
        return {lzatKomplexe,       lzatSonderKomplexe, lzatStatistik, lzatStatistikEdit,
                lzatStatistikTrend, lzatStreifen,       lzatHRV};
    default:
        return {};
    }
}

bool TLangzeitEKG::StartAnalyse() {
    const TLZEKGAnalyseTypen schritte = StartAnalyseSchritte(lsStartAnalyse);
    PacerSpikesLesen();
    return Analyse(schritte, nLZEKGStatistikIntervallLaenge, nLZEKGStatistikTrendIntervallLaenge, false);
}

bool TLangzeitEKG::Analyse(TLZEKGAnalyseTypen schritte, int nStatistikIntervall, int nTrendIntervall,
                           bool bKeineSVorz) {
    bool R = true;
    // A record whose own raw header was read is analysed by the own detection.
    if (bRohHeaderGelesen)
        SetbHES(false);
    const bool bHES = GetbHES();

    // The analysed range as times. A switched-off limit keeps its place as a negative index; the
    // magnitude is the place (a negative offset would put the begin before the recording).
    const int rate = GetnAbtastRate();
    const double tagProSample = rate > 0 ? 1.0 / rate / 86400.0 : 0.0;
    dtAnalyseBeginn = RohHeaderV1.dtBeginn + std::abs(double(AnalyseHeaderV4.nLimitStart)) * tagProSample;
    dtAnalyseEnde = RohHeaderV1.dtBeginn + std::abs(double(AnalyseHeaderV4.nLimitEnde)) * tagProSample;

    // Step 0: beats, then the gap check.
    bool bKomplexeNeu = false;
    if (schritte.Contains(lzatKomplexe)) {
        bKomplexeNeu = true;
        ResetHauptKomplexListe();
        if (bHES) {
            // A failed run leaves no beats to build on: the guarded steps are skipped.
            R = R && HESAnalyse(true, false);
        } else {
            R = R && BDAC();
            RefreshEPParameter();
            int a = -2, b = -2, c = -2;
            const int nLaeufe = bEPPauseQRSCheckValidierung ? 3 : 2;
            if (bEPPauseQRSCheck) {
                LueckenPruefen(1, nLaeufe, a, false);
                LueckenPruefen(2, nLaeufe, b, false);
                if (bEPPauseQRSCheckValidierung)
                    LueckenPruefen(3, nLaeufe, c, true);
                // The validating pass found more gaps than the first: the beats the gap check added
                // are not trusted.
                if (a > 0 && c > a)
                    DeletePausenQRSCheckKomplexe();
            }
        }
    }

    // Step 1: special complexes and events (step 7 is then part of it).
    if (schritte.Contains(lzatSonderKomplexe)) {
        schritte.Exclude(lzatEreignisse);
        ResetSonderKomplexListen();
        ResetEreignisListen();
        if (bHES) {
            lzekgHES->EntkoppeleFiles();
            R = R && SonderKomplexListenAuffuellen();
            R = R && EreignisListenErzeugen();
            // After a failed run the tables are those of an earlier one: they do not belong to this
            // analysis.
            if (R)
                HESEreignisse2EreignisListe(hesEreignisArten());
            lzekgHES->KoppeleFiles();
        } else {
            R = R && SonderKomplexEreignisListenErzeugen(bKeineSVorz);
        }
        AddSavedManualEvents();
    }

    // Step 7: the event lists alone. The exchange files are only read by the HES episode import; a
    // record of the own detection has none to move out (and no exchange file name).
    if (schritte.Contains(lzatEreignisse)) {
        if (bHES)
            lzekgHES->EntkoppeleFiles();
        ResetEreignisListen();
        R = R && EreignisListenErzeugen();
        if (bHES) {
            if (R)
                HESEreignisse2EreignisListe(hesEreignisArten());
            lzekgHES->KoppeleFiles();
        }
        AddSavedManualEvents();
    }

    // Step 2: heart-rate variability; its result does not count.
    if (schritte.Contains(lzatHRV)) {
        nHRVVersion = 1;
        if (nHRVFenster < 0 || nHRVFenster > 3)
            nHRVFenster = LZEKGFensterHRV;
        nHRVIntervallSek = 300;
        HRVAnalyse(nHRVFenster, nHRVIntervallSek);
    }

    // Steps 3 to 6: statistics and strips.
    if (schritte.Contains(lzatStatistik)) {
        R = R && StatistikNeu(nStatistikIntervall, false, 10, 100) != 0;
        if (bLZEKGStatOrgSave && bKomplexeNeu)
            R = R && StatistikOrgSaveNeu() != 0;
    }
    if (schritte.Contains(lzatStatistikEdit))
        R = R && StatistikEditNeu() != 0;
    if (schritte.Contains(lzatStatistikTrend))
        R = R && StatistikTrendNeu(nTrendIntervall, false, 10, 100) != 0;
    if (schritte.Contains(lzatStreifen))
        R = R && StreifenListeErzeugen();

    // Beats detected anew make a new analysis: it replaces a stored one that could not be read.
    if (bKomplexeNeu && R)
        bAnalyseUnlesbar = false;
    CreateLZEKGBefund(false);
    return R;
}

} // namespace orv
