/*
 * Describes the load profile stored with an examination as a list of columns, each tying a
 * property name to a database column and a start value. The constructor declares that list and
 * then has the query text built; after a read, AfterRead replaces missing values in ten of the
 * properties. Properties are found by name throughout, so the names in the caption table, the
 * column list and the fill table have to agree exactly. The captions are also available through a
 * free function that needs no profile object.
 */
#include "records/edcULastProfil.h"

#include "db/VariantType.h"
#include "records/SubRecordColumns.h"

namespace orv {

namespace {

// Holds only the properties that need a label of their own here; one that is absent, such as
// Nummer, is labelled by the base class. The key is the property name, not the column name, and a
// key that matches no property has no effect, so rename an entry together with its property. The
// bracketed additions keep labels apart that would otherwise read the same, such as the two
// "Dauer" values of the recovery phases.
constexpr PropertyCaption kLoadProfileCaptions[] = {
    {u"MaxLast", u"Max. Last"},
    {u"FRLastFrei", u"Freie Laststufen"},
    {u"AGHF", u"Alarmgrenze Herzfrequenz"},
    {u"AGSysAktiv", u"Alarmgrenze Systole eingeschaltet"},
    {u"AGDiasAktiv", u"Alarmgrenze Diastole eingeschaltet"},
    {u"AGST", u"Alarmgrenze ST-Senkung"},
    {u"BDIntervallLast", u"Blutdruckmessung alle … Minuten (Belastung)"},
    {u"BDIntervallErholung", u"Blutdruckmessung alle … Minuten (Erholung)"},
    {u"Divers1", u"Laufband-Profil (Stufen)"},
    {u"Divers2", u"Weitere Angaben"},
    {u"E1Typ", u"Relativ (Erholphase 1)"},
    {u"E1AbsWert", u"Watt (Erholphase 1)"},
    {u"E1RelWert", u"% der letzten Laststufe (Erholphase 1)"},
    {u"E1Dauer", u"Dauer (Erholphase 1)"},
    {u"E2Typ", u"Relativ (Erholphase 2)"},
    {u"E2AbsWert", u"Watt (Erholphase 2)"},
    {u"E2RelWert", u"% der letzten Laststufe (Erholphase 2)"},
    {u"E2Dauer", u"Dauer (Erholphase 2)"},
    {u"LBAnfangGeschwindigkeit", u"Geschwindigkeit (Laufband, Anfang)"},
    {u"LBAnfangSteigung", u"Steigung (Laufband, Anfang)"},
    {u"LBAnfangDauer", u"Dauer (Laufband, Anfang)"},
    {u"LBStufeGeschwindigkeit", u"Geschwindigkeit (Laufband, Stufen)"},
    {u"LBStufeSteigung", u"Steigung (Laufband, Stufen)"},
    {u"LBStufeDauer", u"Dauer (Laufband, Stufen)"},
    {u"LBMaxGeschwindigkeit", u"Geschwindigkeit (Laufband, Maximum)"},
    {u"LBMaxSteigung", u"Steigung (Laufband, Maximum)"},
    {u"LBE1Typ", u"Relativ (Laufband, Erholphase 1)"},
    {u"LBE1Dauer", u"Dauer (Laufband, Erholphase 1)"},
    {u"LBE1GeschwindigkeitAbsWert", u"Geschwindigkeit (Laufband, Erholphase 1)"},
    {u"LBE1SteigungAbsWert", u"Steigung (Laufband, Erholphase 1)"},
    {u"LBE1GeschwindigkeitRelWert", u"% der letzten Geschwindigkeit (Laufband, Erholphase 1)"},
    {u"LBE1SteigungRelWert", u"% der letzten Steigung (Laufband, Erholphase 1)"},
    {u"LBE2Typ", u"Relativ (Laufband, Erholphase 2)"},
    {u"LBE2Dauer", u"Dauer (Laufband, Erholphase 2)"},
    {u"LBE2GeschwindigkeitAbsWert", u"Geschwindigkeit (Laufband, Erholphase 2)"},
    {u"LBE2SteigungAbsWert", u"Steigung (Laufband, Erholphase 2)"},
    {u"LBE2GeschwindigkeitRelWert", u"% der letzten Geschwindigkeit (Laufband, Erholphase 2)"},
    {u"LBE2SteigungRelWert", u"% der letzten Steigung (Laufband, Erholphase 2)"},
    {u"LaktatAuto", u"Laktatmessung automatisch"},
    {u"LaktatLaststufe", u"Laktatmessung gegen Ende jeder Laststufe"},
    {u"LaktatLastRampe", u"Laktatmessung in festen Abständen (Belastung)"},
    {u"LaktatRampeMinute", u"Laktatmessung alle … Minuten (Belastung)"},
    {u"LaktatErholung", u"Laktatmessung in festen Abständen (Erholung)"},
    {u"LaktatErholungMinute", u"Laktatmessung alle … Minuten (Erholung)"},
    {u"LaktatLBAutoStop", u"Laufband anhalten"},
};

} // namespace

// Returns an empty text when the property has no entry, which windowLabel uses as its signal to
// ask the base class.
QString loadProfileWindowLabel(const QString& property) {
    return captionIn(kLoadProfileCaptions, property);
}

// The local table takes precedence: MaxLast gives "Max. Last", while Kuerzel finds no entry and
// gets whatever TDBObject::windowLabel returns.
QString TULastProfil::windowLabel(const TEigenschaft& e) const {
    const QString label = loadProfileWindowLabel(e.asName);
    return label.isEmpty() ? TDBObject::windowLabel(e) : label;
}

// The order of steps matters: table name, then columns, then the query text. A column added after
// the last step would come too late for it.
TULastProfil::TULastProfil() : TDBObject(nullptr) {
    asTabellenname = QStringLiteral("tbULastProfil_");
    // These shared start values fix not only the content but also the type that each property
    // holds before anything is assigned or read.
    const QVariant text = QString();
    // The explicit qint32 makes this an integer variant, in contrast to the floating-point one
    // below.
    const QVariant zero = qint32(0);
    const QVariant real = 0.0;
    const QVariant no = false; // also the start value of the integers whose default is a boolean false
    // Left without any value, so the free-form columns start as null and not as an empty text.
    const QVariant blob;
    using C = ColumnDecl;
    // The position in this list carries meaning. Counting the properties without the three foreign
    // keys, Nummer is 1, MaxLast 11, LaktatLBAutoStop 66 and SWVersion 69, and the first 66 have
    // to match the training load profile place by place. A column inserted or moved in one class
    // alone would shift all that follow. Column names can't be derived from property names:
    // AGHFAktiv is stored in bAGHF_ but AGHF in nAGHF_, and AGVESAktiv in bAGVESAktiv_. The start
    // value must match in kind too, so MaxLast keeps its boolean although its column is a number.
    declareColumns(*this,
                   {
                       {C::ForeignKey, u"FKUEreignis", u"vcUEreignisSur_", text},
                       {C::ForeignKey, u"FKPatEreignis", u"vcPatEreignisSur_", text},
                       {C::ForeignKey, u"FKPatient", u"vcPatSur_", text},
                       {C::Property, u"Nummer", u"nNummer_", zero},
                       {C::Property, u"Kuerzel", u"vcKuerzel_", text},
                       {C::Property, u"Beschreibung", u"vcBeschreibung_", text},
                       {C::Property, u"Typ", u"nTyp_", zero},
                       {C::Property, u"Anfangslast", u"nAnfangsLast_", no},
                       {C::Property, u"Anfangslastdauer", u"nAnfangsLastDauer_", no},
                       {C::Property, u"Belastungsform", u"vcBelastungsform_", text},
                       {C::Property, u"Stufenhoehe", u"nStufenhoehe_", zero},
                       {C::Property, u"Stufendauer", u"nStufendauer_", zero},
                       {C::Property, u"Rampensteigung", u"nRampensteigung_", zero},
                       {C::Property, u"MaxLast", u"nMaxLast_", no},
                       {C::Property, u"LBProtokoll", u"nLBProtokoll_", zero},
                       {C::Property, u"LBAnfangGeschwindigkeit", u"dLBAnfangGeschwindigkeit_", real},
                       {C::Property, u"LBAnfangSteigung", u"dLBAnfangSteigung_", real},
                       {C::Property, u"LBAnfangDauer", u"nLBAnfangDauer_", zero},
                       {C::Property, u"LBStufeGeschwindigkeit", u"dLBStufeGeschwindigkeit_", real},
                       {C::Property, u"LBStufeSteigung", u"dLBStufeSteigung_", real},
                       {C::Property, u"LBStufeDauer", u"nLBStufeDauer_", zero},
                       {C::Property, u"LBMaxGeschwindigkeit", u"dLBMaxGeschwindigkeit_", real},
                       {C::Property, u"LBMaxSteigung", u"dLBMaxSteigung_", real},
                       {C::Property, u"E1Typ", u"bE1Typ_", no},
                       {C::Property, u"E1AbsWert", u"nE1AbsWert_", zero},
                       {C::Property, u"E1RelWert", u"nE1RelWert_", zero},
                       {C::Property, u"E1Dauer", u"nE1Dauer_", no},
                       {C::Property, u"E2Typ", u"bE2Typ_", no},
                       {C::Property, u"E2AbsWert", u"nE2AbsWert_", zero},
                       {C::Property, u"E2RelWert", u"nE2RelWert_", zero},
                       {C::Property, u"E2Dauer", u"nE2Dauer_", no},
                       {C::Property, u"LBE1Typ", u"bLBE1Typ_", no},
                       {C::Property, u"LBE1GeschwindigkeitAbsWert", u"dLBE1GeschwindigkeitAbsWert_", real},
                       {C::Property, u"LBE1SteigungAbsWert", u"dLBE1SteigungAbsWert_", real},
                       {C::Property, u"LBE1GeschwindigkeitRelWert", u"nLBE1GeschwindigkeitRelWert_", zero},
                       {C::Property, u"LBE1SteigungRelWert", u"nLBE1SteigungRelWert_", zero},
                       {C::Property, u"LBE1Dauer", u"nLBE1Dauer_", no},
                       {C::Property, u"LBE2Typ", u"bLBE2Typ_", no},
                       {C::Property, u"LBE2GeschwindigkeitAbsWert", u"dLBE2GeschwindigkeitAbsWert_", real},
                       {C::Property, u"LBE2SteigungAbsWert", u"dLBE2SteigungAbsWert_", real},
                       {C::Property, u"LBE2GeschwindigkeitRelWert", u"nLBE2GeschwindigkeitRelWert_", zero},
                       {C::Property, u"LBE2SteigungRelWert", u"nLBE2SteigungRelWert_", zero},
                       {C::Property, u"LBE2Dauer", u"nLBE2Dauer_", no},
                       {C::Property, u"FRLastFrei", u"blFRLastFrei_", blob, false, true},
                       {C::Property, u"BDLFrei", u"blBDLFrei_", blob, false, true},
                       {C::Property, u"BDEFrei", u"blBDEFrei_", blob, false, true},
                       {C::Property, u"Divers1", u"blDivers1_", blob, false, true},
                       {C::Property, u"Divers2", u"blDivers2_", blob, false, true},
                       {C::Property, u"AGHFAktiv", u"bAGHF_", no},
                       {C::Property, u"AGSysAktiv", u"bAGSys_", no},
                       {C::Property, u"AGDiasAktiv", u"bAGDias_", no},
                       {C::Property, u"AGSTAktiv", u"bAGST_", no},
                       {C::Property, u"AGVESAktiv", u"bAGVESAktiv_", no},
                       {C::Property, u"AGVTACHAktiv", u"bAGVTACHAktiv_", no},
                       {C::Property, u"AGHF", u"nAGHF_", no},
                       {C::Property, u"AGSys", u"nAGSys_", no},
                       {C::Property, u"AGDias", u"nAGDias_", no},
                       {C::Property, u"AGST", u"nAGST_", no},
                       {C::Property, u"AGVESMinute", u"nAGVESMinute_", zero},
                       {C::Property, u"BDIntervallLast", u"nBDIntervallLast_", zero},
                       {C::Property, u"BDIntervallErholung", u"nBDIntervallErholung_", zero},
                       {C::Property, u"BDMAuto", u"bBDMAuto_", no},
                       {C::Property, u"LaktatLaststufe", u"bLaktatLaststufe_", no},
                       {C::Property, u"LaktatLastRampe", u"bLaktatLastRampe_", no},
                       {C::Property, u"LaktatRampeMinute", u"nLaktatRampeMinute_", zero},
                       {C::Property, u"LaktatErholung", u"bLaktatErholung_", no},
                       {C::Property, u"LaktatErholungMinute", u"nLaktatErholungMinute_", zero},
                       {C::Property, u"LaktatAuto", u"bLaktatAuto_", no},
                       {C::Property, u"LaktatLBAutoStop", u"bLaktatLBAutoStop_", no},
                       {C::Property, u"Ereignis", u"vcEreignis_", text, true},
                       {C::Property, u"SWName", u"vcSoftwareName_", text, true},
                       {C::Property, u"SWVersion", u"vcSoftwareVersion_", text, true},
                   });
    // Comes last so that the table name and the full column list are in place when it runs.
    BuildQuerySQL();
}

bool TULastProfil::AfterRead(fb::Attachment* db, fb::Transaction* tr) {
    // Runs first, so the fills below work on the values as the base class leaves them. Its result
    // is not consulted, which is why the fills also take place after a read that failed.
    TDBObject::AfterRead(db, tr);
    struct Fill {
        const char* property;
        QVariant value;
    };
    // Each replacement has the type its property should hold: qint32 for the kinds and the minute
    // intervals, bool for the switches. E1Typ and E2Typ are not listed, so a null there remains
    // null, unlike in their treadmill counterparts LBE1Typ and LBE2Typ. To give a later column a
    // substitute for old rows, one more entry here is enough.
    const Fill fills[] = {
        {"Typ", qint32(1)},         {"LBProtokoll", qint32(1)},          {"LaktatAuto", false},
        {"LaktatLaststufe", false}, {"LaktatLastRampe", false},          {"LaktatRampeMinute", qint32(0)},
        {"LaktatErholung", false},  {"LaktatErholungMinute", qint32(0)}, {"LBE1Typ", false},
        {"LBE2Typ", false},
    };
    for (const Fill& f : fills) {
        // The result is used without a check, so each name in the table must be one the
        // constructor declares.
        TEigenschaft* e = EsName(QLatin1String(f.property));
        // Tests for a number and not for a particular value, so a stored 0 survives: Typ read as 0
        // stays 0, Typ read as null becomes 1. Only the object in memory changes; nothing is
        // written to the row here.
        if (!varIsNumber(e->vWert))
            e->vWert = f.value;
    }
    return true;
}

} // namespace orv
