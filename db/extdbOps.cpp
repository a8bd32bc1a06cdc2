// The component's operations whose bodies belong to the examination storage, Holter, training and
// window subsystems. Until the complete component overrides one, it says so in the error box and
// answers with its failure value; none of them pretends to have done its work.
#include "db/extdb.h"

namespace orv {

// Answers with a null QString for every patient number, whether bIntern is set or not, so a caller
// has to test isEmpty() before it uses the result as a key.
QString TExtDB::XDTGetPKPatient(QString asPatNr, bool bIntern) {
    Q_UNUSED(asPatNr);
    Q_UNUSED(bIntern);
    notAvailableYet("XDTGetPKPatient");
    return {};
}

// The result travels only in the three reference parameters, as there is no return value. None of
// them is assigned here, so each keeps what the caller had in it; clear them beforehand, or text
// from an earlier lookup will look like the outcome of this one.
void TExtDB::XDTGetPKUntersuchung(QString asExtPatNr, QString asXDTGVK, QString asDatum, QString& asPKPatient,
                                  QString& asPKUntersuchung, QString& asEreignis, bool bExakteZeit) {
    Q_UNUSED(asExtPatNr);
    Q_UNUSED(asXDTGVK);
    Q_UNUSED(asDatum);
    Q_UNUSED(asPKPatient);
    Q_UNUSED(asPKUntersuchung);
    Q_UNUSED(asEreignis);
    Q_UNUSED(bExakteZeit);
    notAvailableYet("XDTGetPKUntersuchung");
}

// Empty for every input; the argument is not handed back as a fallback. Passing the answer on to
// UKuerzel2XDTGVK ends in an empty string too.
QString TExtDB::XDTGVK2UKuerzel(QString asXDTGVK) {
    Q_UNUSED(asXDTGVK);
    notAvailableYet("XDTGVK2UKuerzel");
    return {};
}

// The name given to notAvailableYet is a plain literal in each body, so the compiler does not
// notice when a method is renamed and the literal stays behind.
QString TExtDB::UKuerzel2XDTGVK(QString asUKuerzel) {
    Q_UNUSED(asUKuerzel);
    notAvailableYet("UKuerzel2XDTGVK");
    return {};
}

TPatient* TExtDB::PatientAuswaehlen() {
    notAvailableYet("PatientAuswaehlen");
    return nullptr;
}

// A non-null rekgDaten is neither filled nor returned. Writing p = LadeRuheEKG(pk, p) would
// therefore overwrite the caller's pointer with null, and an object owned only through p would be
// lost; keep the old pointer and test the result first.
TRuheEKG* TExtDB::LadeRuheEKG(QString asPK, TRuheEKG* rekgDaten) {
    Q_UNUSED(asPK);
    Q_UNUSED(rekgDaten);
    notAvailableYet("LadeRuheEKG");
    return nullptr;
}

TRuheEKGNK* TExtDB::LadeRuheEKGNK(QString asPK, TRuheEKGNK* rekgnkDaten) {
    Q_UNUSED(asPK);
    Q_UNUSED(rekgnkDaten);
    notAvailableYet("LadeRuheEKGNK");
    return nullptr;
}

TRehaTraining* TExtDB::LadeRehaTraining(QString asPK, TRehaTraining* rtrDaten) {
    Q_UNUSED(asPK);
    Q_UNUSED(rtrDaten);
    notAvailableYet("LadeRehaTraining");
    return nullptr;
}

TBelastungsEKG* TExtDB::LadeBelastungsEKG(QString asPK, TBelastungsEKG* bekgDaten) {
    Q_UNUSED(asPK);
    Q_UNUSED(bekgDaten);
    notAvailableYet("LadeBelastungsEKG");
    return nullptr;
}

TRhythmusEKG* TExtDB::LadeRhythmusEKG(QString asPK, TRhythmusEKG* ryekgDaten) {
    Q_UNUSED(asPK);
    Q_UNUSED(ryekgDaten);
    notAvailableYet("LadeRhythmusEKG");
    return nullptr;
}

TRTAuswertung* TExtDB::LadeRehaTrainingsAuswertung(QString asPK, TRTAuswertung* rtaDaten) {
    Q_UNUSED(asPK);
    Q_UNUSED(rtaDaten);
    notAvailableYet("LadeRehaTrainingsAuswertung");
    return nullptr;
}

// The key comes by const reference here, while the neighbouring loaders take it by value. An
// override has to repeat this exactly, because a QString by value makes a different function that
// hides this one.
TLangzeitEKG* TExtDB::LadeLangzeitEKG(const QString& asPK, TLangzeitEKG* lzekgDaten) {
    Q_UNUSED(asPK);
    Q_UNUSED(lzekgDaten);
    notAvailableYet("LadeLangzeitEKG");
    return nullptr;
}

TLangzeitBlutdruckMessung* TExtDB::LadeLangzeitBlutdruckMessung(QString asPK,
                                                                TLangzeitBlutdruckMessung* lbdmDaten) {
    Q_UNUSED(asPK);
    Q_UNUSED(lbdmDaten);
    notAvailableYet("LadeLangzeitBlutdruckMessung");
    return nullptr;
}

TSpirometrie* TExtDB::LadeSpirometrie(QString asPK, TSpirometrie* spmDaten) {
    Q_UNUSED(asPK);
    Q_UNUSED(spmDaten);
    notAvailableYet("LadeSpirometrie");
    return nullptr;
}

TIPNTest* TExtDB::LadeIPNTest(QString asPK, TIPNTest* ipntDaten) {
    Q_UNUSED(asPK);
    Q_UNUSED(ipntDaten);
    notAvailableYet("LadeIPNTest");
    return nullptr;
}

TLaktatTest* TExtDB::LadeLaktatTest(QString asPK, TLaktatTest* lktDaten) {
    Q_UNUSED(asPK);
    Q_UNUSED(lktDaten);
    notAvailableYet("LadeLaktatTest");
    return nullptr;
}

TArchivUntersuchung* TExtDB::LadeArchivUntersuchung(QString asPK, TArchivUntersuchung* auDaten) {
    Q_UNUSED(asPK);
    Q_UNUSED(auDaten);
    notAvailableYet("LadeArchivUntersuchung");
    return nullptr;
}

TUntersuchung* TExtDB::UntersuchungAuswaehlen(QString asPatPK, QString asCaptionPrefix,
                                              QString asNotfallZielPK, bool bNotfall) {
    Q_UNUSED(asPatPK);
    Q_UNUSED(asCaptionPrefix);
    Q_UNUSED(asNotfallZielPK);
    Q_UNUSED(bNotfall);
    notAvailableYet("UntersuchungAuswaehlen");
    return nullptr;
}

TRehaTraining* TExtDB::TrainingAuswaehlen(QString asPatPK) {
    Q_UNUSED(asPatPK);
    notAvailableYet("TrainingAuswaehlen");
    return nullptr;
}

// frUAusw is a reference to the caller's pointer, which would let a frame be handed back, but it
// is left untouched here. A pointer that was uninitialised before the call is still so afterwards,
// so set it to null first and rely on it only when the result is true. Neither handler is stored
// or called.
bool TExtDB::UAuswahlFrameAnzeigen(TfrUAusw*& frUAusw, QObject* woHost, int nLeft, int nTop, QString asPatPK,
                                   bool bNotfall, bool bEditieren, bool bLoeschen, bool bHinweis,
                                   TNotifyHandler OnDblClick, TNotifyHandler OnResize) {
    Q_UNUSED(frUAusw);
    Q_UNUSED(woHost);
    Q_UNUSED(nLeft);
    Q_UNUSED(nTop);
    Q_UNUSED(asPatPK);
    Q_UNUSED(bNotfall);
    Q_UNUSED(bEditieren);
    Q_UNUSED(bLoeschen);
    Q_UNUSED(bHinweis);
    Q_UNUSED(OnDblClick);
    Q_UNUSED(OnResize);
    notAvailableYet("UAuswahlFrameAnzeigen");
    return false;
}

// The pointer is taken by reference, yet it is neither deleted nor set to null here. With no
// return value either, the caller cannot conclude from the call that the frame is gone.
void TExtDB::UAuswahlFrameLoeschen(TfrUAusw*& frUAusw) {
    Q_UNUSED(frUAusw);
    notAvailableYet("UAuswahlFrameLoeschen");
}

// The string returned is null, not a key. It must be tested before it is stored as a reference to
// a saved record; usDaten, patDaten and lpDaten are not changed, so the caller still holds all the
// data and may keep it for another attempt.
QString TExtDB::SpeichereUntersuchung(TUntersuchung* usDaten, TPatient* patDaten, TLastProfil* lpDaten) {
    Q_UNUSED(usDaten);
    Q_UNUSED(patDaten);
    Q_UNUSED(lpDaten);
    notAvailableYet("SpeichereUntersuchung");
    return {};
}

QString TExtDB::SpeichereRuheEKG(TRuheEKG* rekgDaten, TPatient* patDaten) {
    Q_UNUSED(rekgDaten);
    Q_UNUSED(patDaten);
    notAvailableYet("SpeichereRuheEKG");
    return {};
}

QString TExtDB::SpeichereRuheEKGNK(TRuheEKGNK* rekgnkDaten, TPatient* patDaten) {
    Q_UNUSED(rekgnkDaten);
    Q_UNUSED(patDaten);
    notAvailableYet("SpeichereRuheEKGNK");
    return {};
}

// As in SpeichereUntersuchung and SpeichereLaktatTest, a TLastProfil comes along as third
// argument; the other Speichere methods do without it. It is not read here, so null gives the same
// result as a filled profile.
QString TExtDB::SpeichereBelastungsEKG(TBelastungsEKG* bekgDaten, TPatient* patDaten, TLastProfil* lpDaten) {
    Q_UNUSED(bekgDaten);
    Q_UNUSED(patDaten);
    Q_UNUSED(lpDaten);
    notAvailableYet("SpeichereBelastungsEKG");
    return {};
}

QString TExtDB::SpeichereRhythmusEKG(TRhythmusEKG* ryekgDaten, TPatient* patDaten) {
    Q_UNUSED(ryekgDaten);
    Q_UNUSED(patDaten);
    notAvailableYet("SpeichereRhythmusEKG");
    return {};
}

QString TExtDB::SpeichereRehaTraining(TRehaTraining* rtrDaten, TPatient* patDaten) {
    Q_UNUSED(rtrDaten);
    Q_UNUSED(patDaten);
    notAvailableYet("SpeichereRehaTraining");
    return {};
}

QString TExtDB::SpeichereRehaTrainingsAuswertung(TRTAuswertung* rtaDaten, TPatient* patDaten) {
    Q_UNUSED(rtaDaten);
    Q_UNUSED(patDaten);
    notAvailableYet("SpeichereRehaTrainingsAuswertung");
    return {};
}

QString TExtDB::SpeichereLangzeitBlutdruckMessung(TLangzeitBlutdruckMessung* lbdmDaten, TPatient* patDaten) {
    Q_UNUSED(lbdmDaten);
    Q_UNUSED(patDaten);
    notAvailableYet("SpeichereLangzeitBlutdruckMessung");
    return {};
}

QString TExtDB::SpeichereLangzeitEKG(TLangzeitEKG* lzekgDaten, TPatient* patDaten) {
    Q_UNUSED(lzekgDaten);
    Q_UNUSED(patDaten);
    notAvailableYet("SpeichereLangzeitEKG");
    return {};
}

QString TExtDB::SpeichereSpirometrie(TSpirometrie* spmDaten, TPatient* patDaten) {
    Q_UNUSED(spmDaten);
    Q_UNUSED(patDaten);
    notAvailableYet("SpeichereSpirometrie");
    return {};
}

QString TExtDB::SpeichereIPNTest(TIPNTest* ipntDaten, TPatient* patDaten) {
    Q_UNUSED(ipntDaten);
    Q_UNUSED(patDaten);
    notAvailableYet("SpeichereIPNTest");
    return {};
}

QString TExtDB::SpeichereLaktatTest(TLaktatTest* lktDaten, TPatient* patDaten, TLastProfil* lpDaten) {
    Q_UNUSED(lktDaten);
    Q_UNUSED(patDaten);
    Q_UNUSED(lpDaten);
    notAvailableYet("SpeichereLaktatTest");
    return {};
}

QString TExtDB::SpeichereArchivUntersuchung(TArchivUntersuchung* auDaten, TPatient* patDaten) {
    Q_UNUSED(auDaten);
    Q_UNUSED(patDaten);
    notAvailableYet("SpeichereArchivUntersuchung");
    return {};
}

// nModus has no influence here: every value leads to the same empty string, and none is rejected
// as out of range.
QString TExtDB::SpeichereDestUntersuchung(TUntersuchung* usDaten, TPatient* patDaten, int nModus) {
    Q_UNUSED(usDaten);
    Q_UNUSED(patDaten);
    Q_UNUSED(nModus);
    notAvailableYet("SpeichereDestUntersuchung");
    return {};
}

QString TExtDB::SpeichereDestRuheEKG(TRuheEKG* rekgDaten, TPatient* patDaten) {
    Q_UNUSED(rekgDaten);
    Q_UNUSED(patDaten);
    notAvailableYet("SpeichereDestRuheEKG");
    return {};
}

QString TExtDB::SpeichereDestRuheEKGNK(TRuheEKGNK* rekgnkDaten, TPatient* patDaten) {
    Q_UNUSED(rekgnkDaten);
    Q_UNUSED(patDaten);
    notAvailableYet("SpeichereDestRuheEKGNK");
    return {};
}

QString TExtDB::SpeichereDestBelastungsEKG(TBelastungsEKG* bekgDaten, TPatient* patDaten) {
    Q_UNUSED(bekgDaten);
    Q_UNUSED(patDaten);
    notAvailableYet("SpeichereDestBelastungsEKG");
    return {};
}

QString TExtDB::SpeichereDestRhythmusEKG(TRhythmusEKG* ryekgDaten, TPatient* patDaten) {
    Q_UNUSED(ryekgDaten);
    Q_UNUSED(patDaten);
    notAvailableYet("SpeichereDestRhythmusEKG");
    return {};
}

QString TExtDB::SpeichereDestRehaTraining(TRehaTraining* rtrDaten, TPatient* patDaten) {
    Q_UNUSED(rtrDaten);
    Q_UNUSED(patDaten);
    notAvailableYet("SpeichereDestRehaTraining");
    return {};
}

QString TExtDB::SpeichereDestLangzeitBlutdruckMessung(TLangzeitBlutdruckMessung* lbdmDaten,
                                                      TPatient* patDaten) {
    Q_UNUSED(lbdmDaten);
    Q_UNUSED(patDaten);
    notAvailableYet("SpeichereDestLangzeitBlutdruckMessung");
    return {};
}

QString TExtDB::SpeichereDestRehaTrainingsAuswertung(TRTAuswertung* rtaDaten, TPatient* patDaten) {
    Q_UNUSED(rtaDaten);
    Q_UNUSED(patDaten);
    notAvailableYet("SpeichereDestRehaTrainingsAuswertung");
    return {};
}

QString TExtDB::SpeichereDestLangzeitEKG(TLangzeitEKG* lzekgDaten, TPatient* patDaten) {
    Q_UNUSED(lzekgDaten);
    Q_UNUSED(patDaten);
    notAvailableYet("SpeichereDestLangzeitEKG");
    return {};
}

QString TExtDB::SpeichereDestSpirometrie(TSpirometrie* spmDaten, TPatient* patDaten) {
    Q_UNUSED(spmDaten);
    Q_UNUSED(patDaten);
    notAvailableYet("SpeichereDestSpirometrie");
    return {};
}

QString TExtDB::SpeichereDestIPNTest(TIPNTest* ipntDaten, TPatient* patDaten) {
    Q_UNUSED(ipntDaten);
    Q_UNUSED(patDaten);
    notAvailableYet("SpeichereDestIPNTest");
    return {};
}

QString TExtDB::SpeichereDestLaktatTest(TLaktatTest* lktDaten, TPatient* patDaten) {
    Q_UNUSED(lktDaten);
    Q_UNUSED(patDaten);
    notAvailableYet("SpeichereDestLaktatTest");
    return {};
}

QString TExtDB::SpeichereDestArchivUntersuchung(TArchivUntersuchung* auDaten, TPatient* patDaten) {
    Q_UNUSED(auDaten);
    Q_UNUSED(patDaten);
    notAvailableYet("SpeichereDestArchivUntersuchung");
    return {};
}

// False tells the caller that usDaten was not written. The object itself is not touched, so any
// changes made to it in memory are still there and still have to be saved.
bool TExtDB::UpdateUntersuchung(TUntersuchung* usDaten) {
    Q_UNUSED(usDaten);
    notAvailableYet("UpdateUntersuchung");
    return false;
}

bool TExtDB::UpdateRehaTraining(TRehaTraining* rtrDaten) {
    Q_UNUSED(rtrDaten);
    notAvailableYet("UpdateRehaTraining");
    return false;
}

bool TExtDB::UpdateRuheEKG(TRuheEKG* rekgDaten) {
    Q_UNUSED(rekgDaten);
    notAvailableYet("UpdateRuheEKG");
    return false;
}

bool TExtDB::UpdateRuheEKGNK(TRuheEKGNK* rekgnkDaten) {
    Q_UNUSED(rekgnkDaten);
    notAvailableYet("UpdateRuheEKGNK");
    return false;
}

bool TExtDB::UpdateBelastungsEKG(TBelastungsEKG* bekgDaten) {
    Q_UNUSED(bekgDaten);
    notAvailableYet("UpdateBelastungsEKG");
    return false;
}

bool TExtDB::UpdateRhythmusEKG(TRhythmusEKG* ryekgDaten) {
    Q_UNUSED(ryekgDaten);
    notAvailableYet("UpdateRhythmusEKG");
    return false;
}

// The Update methods answer with a bool, the Speichere ones with a string, so the test for failure
// is !result here and isEmpty() there.
bool TExtDB::UpdateRehaTrainingsAuswertung(TRTAuswertung* rtaDaten) {
    Q_UNUSED(rtaDaten);
    notAvailableYet("UpdateRehaTrainingsAuswertung");
    return false;
}

bool TExtDB::UpdateLangzeitBlutdruckMessung(TLangzeitBlutdruckMessung* lbdmDaten) {
    Q_UNUSED(lbdmDaten);
    notAvailableYet("UpdateLangzeitBlutdruckMessung");
    return false;
}

bool TExtDB::UpdateLangzeitEKG(TLangzeitEKG* lzekgDaten) {
    Q_UNUSED(lzekgDaten);
    notAvailableYet("UpdateLangzeitEKG");
    return false;
}

bool TExtDB::UpdateSpirometrie(TSpirometrie* spmDaten) {
    Q_UNUSED(spmDaten);
    notAvailableYet("UpdateSpirometrie");
    return false;
}

bool TExtDB::UpdateIPNTest(TIPNTest* ipntDaten) {
    Q_UNUSED(ipntDaten);
    notAvailableYet("UpdateIPNTest");
    return false;
}

bool TExtDB::UpdateLaktatTest(TLaktatTest* lktDaten) {
    Q_UNUSED(lktDaten);
    notAvailableYet("UpdateLaktatTest");
    return false;
}

bool TExtDB::UpdateArchivUntersuchung(TArchivUntersuchung* auDaten) {
    Q_UNUSED(auDaten);
    notAvailableYet("UpdateArchivUntersuchung");
    return false;
}

TLangzeitEKG* TExtDB::ErzeugeLangzeitEKG(TPatient* patDaten, const TLZEKGImportDaten& daten) {
    Q_UNUSED(patDaten);
    Q_UNUSED(daten);
    notAvailableYet("ErzeugeLangzeitEKG");
    return nullptr;
}

// Nothing is removed for asPK. The caller should take the entry out of its own lists only on true,
// or the display would drop an examination that was not deleted.
bool TExtDB::UntersuchungLoeschen(QString asPK) {
    Q_UNUSED(asPK);
    notAvailableYet("UntersuchungLoeschen");
    return false;
}

TUntersuchung* TExtDB::UntersuchungDirektLaden(QString asPK, QString asEreignis, bool bNurParameter) {
    Q_UNUSED(asPK);
    Q_UNUSED(asEreignis);
    Q_UNUSED(bNurParameter);
    notAvailableYet("UntersuchungDirektLaden");
    return nullptr;
}

// Without a return value, the message is the only trace of the failure; code that follows the call
// cannot branch on it.
void TExtDB::UntersuchungDrucken(QString asPK, QString asEreignis) {
    Q_UNUSED(asPK);
    Q_UNUSED(asEreignis);
    notAvailableYet("UntersuchungDrucken");
}

void TExtDB::UntersuchungXDTExportieren(QString asPK, QString asEreignis) {
    Q_UNUSED(asPK);
    Q_UNUSED(asEreignis);
    notAvailableYet("UntersuchungXDTExportieren");
}

// ibtaTransaction is neither started, committed nor rolled back here. It keeps the state it had,
// so whoever opened it still has to end it after a false.
bool TExtDB::UntersuchungKommentieren(TUntersuchung* usDaten, fb::Transaction* ibtaTransaction, bool bLesen) {
    Q_UNUSED(usDaten);
    Q_UNUSED(ibtaTransaction);
    Q_UNUSED(bLesen);
    notAvailableYet("UntersuchungKommentieren");
    return false;
}

QString TExtDB::SpeichereNotfallEKG(TRuheEKG* rekgDaten) {
    Q_UNUSED(rekgDaten);
    notAvailableYet("SpeichereNotfallEKG");
    return {};
}

TPatient* TExtDB::LadePatient(QString asPK) {
    Q_UNUSED(asPK);
    notAvailableYet("LadePatient");
    return nullptr;
}

TTrGruppe* TExtDB::TrGruppeAuswaehlen(int nPlaetze) {
    Q_UNUSED(nPlaetze);
    notAvailableYet("TrGruppeAuswaehlen");
    return nullptr;
}

bool TExtDB::REBelegung(int nPlaetze, int nLeft, int nTop) {
    Q_UNUSED(nPlaetze);
    Q_UNUSED(nLeft);
    Q_UNUSED(nTop);
    notAvailableYet("REBelegung");
    return false;
}

// Nothing is sent to a printer and no preview opens, whatever bVorschau and nDruckerIndex say. As
// the method returns void, the caller must not record the report as printed merely because the
// call came back.
void TExtDB::DruckeBefund(TPatient* patDaten, TUntersuchung* usDaten, QString asPraxisName,
                          QString asPraxisStrasse, QString asPraxisOrt, QString asPraxisTelefon,
                          QString asFusszeile, bool bVorschau, int nDruckerIndex) {
    Q_UNUSED(patDaten);
    Q_UNUSED(usDaten);
    Q_UNUSED(asPraxisName);
    Q_UNUSED(asPraxisStrasse);
    Q_UNUSED(asPraxisOrt);
    Q_UNUSED(asPraxisTelefon);
    Q_UNUSED(asFusszeile);
    Q_UNUSED(bVorschau);
    Q_UNUSED(nDruckerIndex);
    notAvailableYet("DruckeBefund");
}

TPatient* TExtDB::LadePatientCCID(quint32 unCCID) {
    Q_UNUSED(unCCID);
    notAvailableYet("LadePatientCCID");
    return nullptr;
}

// A null string here against a null pointer in LadePatientCCID: the same number needs isEmpty() in
// one case and a pointer check in the other.
QString TExtDB::GetPKPatientCCID(quint32 unCCID) {
    Q_UNUSED(unCCID);
    notAvailableYet("GetPKPatientCCID");
    return {};
}

// Four overloads share this name and pass the same text to notAvailableYet, so the message alone
// does not show which of them was called.
TRTAuswertung* TExtDB::ErzeugeRehaAuswertung(TPatient* patDaten) {
    Q_UNUSED(patDaten);
    notAvailableYet("ErzeugeRehaAuswertung");
    return nullptr;
}

TRTAuswertung* TExtDB::ErzeugeRehaAuswertung(TPatient* patDaten, TDateTime dtVon, TDateTime dtBis,
                                             QString asTrainingsArten, bool bNurSpeicher) {
    Q_UNUSED(patDaten);
    Q_UNUSED(dtVon);
    Q_UNUSED(dtBis);
    Q_UNUSED(asTrainingsArten);
    Q_UNUSED(bNurSpeicher);
    notAvailableYet("ErzeugeRehaAuswertung");
    return nullptr;
}

// Both parameters are QString, so the compiler accepts them in the wrong order; asAnzeigeName
// comes first here and in the seven-parameter overload.
TRTAuswertung* TExtDB::ErzeugeRehaAuswertung(QString asAnzeigeName, QString asPatSur) {
    Q_UNUSED(asAnzeigeName);
    Q_UNUSED(asPatSur);
    notAvailableYet("ErzeugeRehaAuswertung");
    return nullptr;
}

// Only this overload has bAutomatisch, and it does not silence anything: notAvailableYet is called
// with true as with false.
TRTAuswertung* TExtDB::ErzeugeRehaAuswertung(QString asAnzeigeName, QString asPatSur, TDateTime dtVon,
                                             TDateTime dtBis, QString asTrainingsArten, bool bNurSpeicher,
                                             bool bAutomatisch) {
    Q_UNUSED(asAnzeigeName);
    Q_UNUSED(asPatSur);
    Q_UNUSED(dtVon);
    Q_UNUSED(dtBis);
    Q_UNUSED(asTrainingsArten);
    Q_UNUSED(bNurSpeicher);
    Q_UNUSED(bAutomatisch);
    notAvailableYet("ErzeugeRehaAuswertung");
    return nullptr;
}

// asPKUntersuchung is an output that is not assigned here. Read it only after true; after false it
// still holds whatever the caller put there, perhaps the key of an earlier check.
bool TExtDB::NeueLBDMVorhanden(QString asPatSur, QString& asPKUntersuchung) {
    Q_UNUSED(asPatSur);
    Q_UNUSED(asPKUntersuchung);
    notAvailableYet("NeueLBDMVorhanden");
    return false;
}

// Null is returned and not an empty list, so a loop over the addresses needs a pointer check
// first.
TZuweiserAdressen* TExtDB::LoadZuweiserAdressen() {
    notAvailableYet("LoadZuweiserAdressen");
    return nullptr;
}

// With either value of bListeBehalten the list is left alone: it is not freed, so the pointer
// stays valid after the call.
void TExtDB::SaveZuweiserAdressen(TZuweiserAdressen* zaListe, bool bListeBehalten) {
    Q_UNUSED(zaListe);
    Q_UNUSED(bListeBehalten);
    notAvailableYet("SaveZuweiserAdressen");
}

TArchivUntersuchung* TExtDB::ErzeugeArchivUntersuchung(TUntersuchung* usQuelle, QString documentFile) {
    Q_UNUSED(usQuelle);
    Q_UNUSED(documentFile);
    notAvailableYet("ErzeugeArchivUntersuchung");
    return nullptr;
}

TArchivUntersuchung* TExtDB::ErzeugeArchivUntersuchung(QString asEreignis, QString documentFile,
                                                       TDateTime dtBeginn, TDateTime dtEnde) {
    Q_UNUSED(asEreignis);
    Q_UNUSED(documentFile);
    Q_UNUSED(dtBeginn);
    Q_UNUSED(dtEnde);
    notAvailableYet("ErzeugeArchivUntersuchung");
    return nullptr;
}

// asText is not passed through, so a caller that shows the result directly would show nothing;
// keep the input if it is to serve as a fallback.
QString TExtDB::GetTextBausteine(QString asText, QString asSprache) {
    Q_UNUSED(asText);
    Q_UNUSED(asSprache);
    notAvailableYet("GetTextBausteine");
    return {};
}

// The answer is null, not patDaten itself. Assigning it straight to the variable that holds the
// patient would lose that patient.
TPatient* TExtDB::GetMergePatientDest(TPatient* patDaten) {
    Q_UNUSED(patDaten);
    notAvailableYet("GetMergePatientDest");
    return nullptr;
}

bool TExtDB::CheckMiniMergeStatus(TUntersuchung* usDaten, TPatient* patDest, int nModus) {
    Q_UNUSED(usDaten);
    Q_UNUSED(patDest);
    Q_UNUSED(nModus);
    notAvailableYet("CheckMiniMergeStatus");
    return false;
}

// patDaten is neither altered nor replaced, and null comes back; go on with the original pointer
// only if that is acceptable without a merge check.
TPatient* TExtDB::CheckAndChangeMergePatient(TPatient* patDaten) {
    Q_UNUSED(patDaten);
    notAvailableYet("CheckAndChangeMergePatient");
    return nullptr;
}

void TExtDB::SetzeExportFlag(TUntersuchung* usDaten, bool bWert) {
    Q_UNUSED(usDaten);
    Q_UNUSED(bWert);
    notAvailableYet("SetzeExportFlag");
}

// parameter is a reference that could carry edited values back. It is left as it was, so after
// false the caller goes on with the values it passed in.
bool TExtDB::EditLZEKGAnalyseParameter(TLZEKGEditParameter& parameter) {
    Q_UNUSED(parameter);
    notAvailableYet("EditLZEKGAnalyseParameter");
    return false;
}

bool TExtDB::LZEKGStreifenAuswahlInRegistrySchreiben(const TLZEKGStreifenAuswahl& auswahl) {
    Q_UNUSED(auswahl);
    notAvailableYet("LZEKGStreifenAuswahlInRegistrySchreiben");
    return false;
}

bool TExtDB::LZEKGAnalyseParameterInRegistrySchreiben(const TLZEKGAnalyseParameterSatz& parameter) {
    Q_UNUSED(parameter);
    notAvailableYet("LZEKGAnalyseParameterInRegistrySchreiben");
    return false;
}

// No field of auswahl is assigned. Fill it with defaults before the call: they survive a false
// result, while an uninitialised structure would stay uninitialised.
bool TExtDB::LZEKGStreifenAuswahlAusRegistryLesen(TLZEKGStreifenAuswahl& auswahl) {
    Q_UNUSED(auswahl);
    notAvailableYet("LZEKGStreifenAuswahlAusRegistryLesen");
    return false;
}

bool TExtDB::LZEKGAnalyseParameterAusRegistryLesen(TLZEKGAnalyseParameterSatz& parameter) {
    Q_UNUSED(parameter);
    notAvailableYet("LZEKGAnalyseParameterAusRegistryLesen");
    return false;
}

void TExtDB::BefundDrucken(QString asPatPK, TUntersuchung* usDaten) {
    Q_UNUSED(asPatPK);
    Q_UNUSED(usDaten);
    notAvailableYet("BefundDrucken");
}

int TExtDB::UntersuchungsAnzahl(QString asPatSur) {
    Q_UNUSED(asPatSur);
    notAvailableYet("UntersuchungsAnzahl");
    // A negative number cannot be a count, so it stays distinct from 0 for a patient without
    // examinations. Test for below zero before calculating: adding the results for two patients
    // would give -8.
    return -4;
}

bool TExtDB::UntersuchungPatientLoeschen(QString asUPK, QString asPatPK, int nModus) {
    Q_UNUSED(asUPK);
    Q_UNUSED(asPatPK);
    Q_UNUSED(nModus);
    notAvailableYet("UntersuchungPatientLoeschen");
    return false;
}

bool TExtDB::PatientLoeschen(QString asPatPK) {
    Q_UNUSED(asPatPK);
    notAvailableYet("PatientLoeschen");
    return false;
}

int TExtDB::EditTrainingsBereiche(QString asSprache) {
    Q_UNUSED(asSprache);
    notAvailableYet("EditTrainingsBereiche");
    // The failure value is 0, not a negative number as in UntersuchungsAnzahl, so the check for
    // below zero that serves there does not catch this one.
    return 0;
}

TTrainingsBereichsList* TExtDB::GetTrainingsBereiche(QString asSprache) {
    Q_UNUSED(asSprache);
    notAvailableYet("GetTrainingsBereiche");
    return nullptr;
}

} // namespace orv
