#pragma once

#include "ecg/HRVNNArrayList.h"
#include "holter/edcEreignis.h"
#include "platform/DateTime.h"

#include <QString>
#include <QStringList>

#include <vector>

namespace orv {

// Everything a host knows about a recording it read from a long-term ECG recorder and about the
// analysis it wants, handed to TExtDB::ErzeugeLangzeitEKG together with the patient.
struct TLZEKGImportDaten {
    // The recorder file: imported, and removed once the examination is stored.
    QString asFileName;
    QString asGeraet;
    // Stored in the raw-recording header as it is.
    int nRekorderTyp = 0;
    TDateTime dtBeginn = 0;
    // 0: the end follows from the file size.
    TDateTime dtEnde = 0;
    // Both divide the sample count: at least 1.
    int nKanaele = 0;
    int nBytesProPunkt = 0;
    int nAbtastRate = 0;
    double dMVPerDigit = 0;
    // Sample positions of the patient events and pacemaker spikes.
    std::vector<int> nPatEvents;
    std::vector<int> nPacerSpikes;
    int nAnalyseKanal = 0;
    int nReferenzKanal = 0;
    // Limits of the heart-rate and beat-run events.
    int nTachykardieSchlaege = 0;
    int nBradykardieSchlaege = 0;
    int nTachykardieHF = 0;
    int nBradykardieHF = 0;
    int nVTachHFWert = 0;
    int nSTachHF = 0;
    double dPause1 = 0;
    double dPause2 = 0;
    double dPause3 = 0;
    bool bKeineSAusw = false;
    double dVVorzeit = 0;
    // Also the evaluation's premature-beat percentage.
    double dSVorzeit = 0;
    TEKGEreignisArten ereignisArten;
    // Strip limits stored in the analysis header.
    int nStrMax = 0;
    int nStrMaxST = 0;
    int nStrMaxProInt = 0;
    int nStrMaxGlBezProInt = 0;
    int nStrMaxGlBez = 0;
    int nStrMinAbstGlBez = 0;
    QString asMedikation;
    QString asIndikation;
    QString asArzt;
    // First sample of the analysis range.
    int nStart = 0;
    // Samples left out at the end of the analysis range; a negative number makes the whole recording
    // the analysis range.
    int nEndeAuslassen = 0;
    // True: the samples go into a new file of the raw-data folder and the examination keeps its name.
    bool bRohdatenFile = false;
    bool bHESAnalyse = false;
    // Texts of the patient events; absent: none.
    bool bPatEventTexte = false;
    QStringList slPatEventTexte;
    _TPCIntervall pciAkt = 0;
    // 1: minimum and maximum heart rates not from the trend, 2: from the trend, else as set.
    int nMinMaxHFQuelle = 0;
    // Negative: the short raw header without medication times.
    int nMedZeiten = 0;
    std::vector<double> dMedZeiten;
    bool bKanal1Invertiert = false;
    bool bKanal2Invertiert = false;
    bool bKanal3Invertiert = false;
};

} // namespace orv
