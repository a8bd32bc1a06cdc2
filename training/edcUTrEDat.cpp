// The results of a training session: the property table, column types following the column prefixes.
#include "training/edcUTrEDat.h"

#include "platform/DateTime.h"
#include "platform/EditControls.h"
#include "platform/MessageService.h"
#include "records/edcUParAusw.h"
#include "training/SessionColumns.h"

#include <QDateTime>

namespace orv {

namespace {

// One row of the property table. The mandatory flag defaults to false, so only Ereignis, SWName
// and SWVersion spell it out.
struct TrEDatColumn {
    const char* property;
    const char* column;
    bool mandatory = false;
};

// The row order is the declaration order of the record and the index order of PropertyName and
// ColumnName. The size is fixed by nPropertyCount: an extra row does not compile, but a missing
// one does and leaves null names at the end, so row and count must change together.
constexpr TrEDatColumn kTrEDatColumns[TUTrEDat::nPropertyCount] = {
    {"Ereignis", "vcEreignis_", true},
    {"RuhePuls", "nRuhePuls_"},
    {"BelastungsPuls", "nBelastungsPuls_"},
    {"ErholungsPuls", "nErholungsPuls_"},
    {"Borg", "nBorg_"},
    {"TrainingsBeginnLast", "nTrainingsBeginnLast_"},
    {"TrainingsEndeLast", "nTrainingsEndeLast_"},
    {"MaxLast", "nMaxLast_"},
    {"MinLast", "nMinLast_"},
    {"DeltaLast", "nDeltaLast_"},
    {"OUP1", "nOUP1_"},
    {"OUPMax", "nOUPMax_"},
    {"UUP", "nUUP_"},
    {"MaxZeitLastOben", "nTMaxLastOben_"},
    {"LBSteigung", "nLBSteigung_"},
    {"LBGeschwindigkeit", "nLBGeschwindigkeit_"},
    {"RuheSystole", "nRuheSystole_"},
    {"RuheDiastole", "nRuheDiastole_"},
    {"BelastungsSystole", "nBelastungsSystole_"},
    {"BelastungsDiastole", "nBelastungsDiastole_"},
    {"ErholungsSystole", "nErholungsSystole_"},
    {"ErholungsDiastole", "nErholungsDiastole_"},
    {"Medikation", "blMedikation_"},
    {"Diagnose", "blDiagnose_"},
    {"LastDurchschnitt", "nLastDurchschnitt_"},
    {"Energieverbrauch", "fEnergieverbrauch_"},
    {"MaxPuls", "nMaxPuls_"},
    {"MinPuls", "nMinPuls_"},
    {"A1Ende", "dA1Ende_"},
    {"A2Ende", "dA2Ende_"},
    {"TEnde", "dTEnde_"},
    {"E1Ende", "dE1Ende_"},
    {"E2Ende", "dE2Ende_"},
    {"SWName", "vcSoftwareName_", true},
    {"SWVersion", "vcSoftwareVersion_", true},
    {"IDEP", "FIDEP_"},
    {"HF25", "FHF25_"},
    {"HF50", "FHF50_"},
    {"HF75", "FHF75_"},
    {"HF90", "FHF90_"},
    {"HF90Adjust", "FHF90ADJUST_"},
    {"IDEM", "FIDEM_"},
    {"IDEMC", "FIDEC_"},
    {"Darstellungsparameter", "blDarstellungsparameter_"},
    {"EdBelastungspuls", "nEdBelastungsPuls_"},
    {"Befund", "blBefund_"},
    {"Kommentar", "blKommentar_"},
    {"Frei0", "blFrei0_"},
    {"Frei1", "blFrei1_"},
    {"Frei2", "blFrei2_"},
    {"Frei3", "blFrei3_"},
    {"Frei4", "blFrei4_"},
    {"Frei5", "blFrei5_"},
    {"Frei6", "blFrei6_"},
    {"Frei7", "blFrei7_"},
    {"Frei8", "blFrei8_"},
    {"Frei9", "blFrei9_"},
    {"BefundetDurch", "vcBefundetDurch_"},
    {"BefundetAm", "dtBefundZeit_"},
    {"Befundet", "bBefundet_"},
    {"XDTExport", "bXDTExp_"},
    {"Pathologisch", "bPathologisch_"},
    {"HFDurchschnitt", "nHFDurchschnitt_"},
    {"SystoleDurchschnitt", "nSystoleDurchschnitt_"},
    {"DiastoleDurchschnitt", "nDiastoleDurchschnitt_"},
    {"IntFrei1", "nFrei1_"},
    {"IntFrei2", "nFrei2_"},
    {"IntFrei3", "nFrei3_"},
    {"IntFrei4", "nFrei4_"},
    {"IntFrei5", "nFrei5_"},
    {"IntFrei6", "nFrei6_"},
    {"IntFrei7", "nFrei7_"},
    {"IntFrei8", "nFrei8_"},
    {"IntFrei9", "nFrei9_"},
    {"IntFrei10", "nFrei10_"},
    {"IntFrei11", "nFrei11_"},
    {"IntFrei12", "nFrei12_"},
    {"IntFrei13", "nFrei13_"},
    {"IntFrei14", "nFrei14_"},
    {"IntFrei15", "nFrei15_"},
    {"DoubleFrei1", "dFrei1_"},
    {"DoubleFrei2", "dFrei2_"},
    {"DoubleFrei3", "dFrei3_"},
    {"DoubleFrei4", "dFrei4_"},
    {"DoubleFrei5", "dFrei5_"},
    {"DoubleFrei6", "dFrei6_"},
    {"DoubleFrei7", "dFrei7_"},
    {"DoubleFrei8", "dFrei8_"},
    {"DoubleFrei9", "dFrei9_"},
    {"DoubleFrei10", "dFrei10_"},
    {"DoubleFrei11", "dFrei11_"},
    {"DoubleFrei12", "dFrei12_"},
    {"DoubleFrei13", "dFrei13_"},
    {"DoubleFrei14", "dFrei14_"},
    {"DoubleFrei15", "dFrei15_"},
};

const QString kBorg = QStringLiteral("Borg");
const QString kCbxBorgOrg = QStringLiteral("cbxBorgOrg");
const QString kCbxBorgMod = QStringLiteral("cbxBorgMod");

// The test is case-sensitive and needs both letters, so "blBefund_" is a blob while the boolean
// "bBefundet_" is not.
bool isBlobColumn(const QString& column) {
    return column.startsWith(QLatin1String("bl"));
}

// The default in the type the column prefix gives: n integer, f single, d double, dt timestamp (date 0),
// b boolean, vc text. The second letter counts as written ("dTEnde_" is a double, "dtBefundZeit_" a
// timestamp); the first may be a capital ("FHF25_").
QVariant defaultOf(const QString& property, const QString& column) {
    // The average load starts as an empty text although its column is an integer; it is stored as no value.
    if (property == QLatin1String("LastDurchschnitt"))
        return QString();
    // Lowers the first letter alone: "FHF25_" becomes "fHF25_" and gets a single, while "dTEnde_"
    // keeps its capital T and so misses the "dt" test. The column name must not be empty.
    const QString c = column.at(0).toLower() + column.mid(1);
    if (c.startsWith(QLatin1String("vc")))
        return QString();
    // Must stand before the test for "d", which would otherwise take "dtBefundZeit_" as a double.
    if (c.startsWith(QLatin1String("dt")))
        return wallClock(tDateTimeEpoch());
    if (c.startsWith(QLatin1String("d")))
        return 0.0;
    if (c.startsWith(QLatin1String("f")))
        return 0.0f;
    if (c.startsWith(QLatin1String("b")))
        return false;
    // Reached by the "n" columns and also by a prefix none of the tests knows. A new record
    // therefore starts with Borg at 0, which EditFelderFuellen treats as not rated.
    return qint32(0);
}

} // namespace

// The index is not checked and must lie in 0 to nPropertyCount - 1. Index 4, for example, gives
// "Borg".
QString TUTrEDat::PropertyName(int index) {
    return QLatin1String(kTrEDatColumns[static_cast<size_t>(index)].property);
}

// Uses the same index as PropertyName, so both calls with 4 give the pair "Borg" and "nBorg_". The
// same range applies.
QString TUTrEDat::ColumnName(int index) {
    return QLatin1String(kTrEDatColumns[static_cast<size_t>(index)].column);
}

namespace {

// The session's results as the training evaluation names them.
constexpr PropertyCaption kUTrEDatCaptions[] = {
    {u"RuhePuls", u"Ruhepuls"},
    {u"BelastungsPuls", u"Belastungspuls"},
    {u"ErholungsPuls", u"Erholungspuls"},
    {u"Borg", u"Subjektive Bewertung nach Borg"},
    {u"TrainingsBeginnLast", u"Last zu Trainingsbeginn"},
    {u"TrainingsEndeLast", u"Last am Trainingsende"},
    {u"MaxLast", u"Maximale Last"},
    {u"MinLast", u"Minimale Last"},
    {u"DeltaLast", u"Laständerung"},
    {u"OUP1", u"Oberer Umkehrpunkt"},
    {u"OUPMax", u"Oberer Umkehrpunkt, Maximum"},
    {u"UUP", u"Unterer Umkehrpunkt"},
    {u"MaxZeitLastOben", u"Längste Zeit auf dem oberen Lastniveau"},
    {u"LBSteigung", u"Steigung (Laufband)"},
    {u"LBGeschwindigkeit", u"Geschwindigkeit (Laufband)"},
    {u"RuheSystole", u"Systole in Ruhe"},
    {u"RuheDiastole", u"Diastole in Ruhe"},
    {u"BelastungsSystole", u"Systole unter Belastung"},
    {u"BelastungsDiastole", u"Diastole unter Belastung"},
    {u"ErholungsSystole", u"Systole in der Erholung"},
    {u"ErholungsDiastole", u"Diastole in der Erholung"},
    {u"LastDurchschnitt", u"Durchschnittliche Last"},
    {u"Energieverbrauch", u"Energieverbrauch"},
    {u"MaxPuls", u"Maximaler Puls"},
    {u"MinPuls", u"Minimaler Puls"},
    {u"A1Ende", u"Ende der Aufwärmphase 1"},
    {u"A2Ende", u"Ende der Aufwärmphase 2"},
    {u"TEnde", u"Ende der Trainingsphase"},
    {u"E1Ende", u"Ende der Erholphase 1"},
    {u"E2Ende", u"Ende der Erholphase 2"},
    {u"IDEP", u"IDE-Punkte"},
    {u"HF25", u"Herzfrequenz bei 25 %"},
    {u"HF50", u"Herzfrequenz bei 50 %"},
    {u"HF75", u"Herzfrequenz bei 75 %"},
    {u"HF90", u"Herzfrequenz bei 90 %"},
    {u"HF90Adjust", u"Herzfrequenz bei 90 %, angepasst"},
    {u"IDEM", u"IDE-Verbrauch"},
    {u"IDEMC", u"IDE-Verbrauch, korrigiert"},
    {u"Darstellungsparameter", u"Darstellung"},
    {u"EdBelastungspuls", u"Belastungspuls, von Hand geändert"},
    {u"HFDurchschnitt", u"Durchschnittliche Herzfrequenz"},
    {u"SystoleDurchschnitt", u"Durchschnittliche Systole"},
    {u"DiastoleDurchschnitt", u"Durchschnittliche Diastole"},
};

// The free values, by the prefix of their name and the number after it.
constexpr PropertyCaption kUTrEDatFree[] = {
    {u"DoubleFrei", u"Freie Zahl %1"},
    {u"IntFrei", u"Freie Ganzzahl %1"},
    {u"Frei", u"Freie Daten %1"},
};

} // namespace

// Looks for a fixed caption first, then for a numbered free value, and leaves the remaining names
// to the base class. "IntFrei12" has no fixed caption, matches the prefix "IntFrei" and becomes
// "Freie Ganzzahl 12".
QString TUTrEDat::windowLabel(const TEigenschaft& e) const {
    if (QString label = captionIn(kUTrEDatCaptions, e.asName); !label.isEmpty())
        return label;
    for (const PropertyCaption& free : kUTrEDatFree) {
        const QStringView prefix(free.property);
        bool number = false;
        // The prefix must start the name, so "DoubleFrei3" is not mistaken for a "Frei" entry. The
        // rest must be a whole number, otherwise the flag stays false and the next prefix is
        // tried.
        const int n =
            e.asName.startsWith(prefix) ? QStringView(e.asName).mid(prefix.size()).toInt(&number) : 0;
        // The flag decides, not the value, because 0 is a valid number: "Frei0" becomes "Freie
        // Daten 0".
        if (number)
            return QString::fromUtf16(free.caption).arg(n);
    }
    return TDBObject::windowLabel(e);
}

// Declares the session keys first, then the columns in table order, and builds the statements
// last, when the set of columns is complete. Changing this order changes the order of the record's
// properties.
TUTrEDat::TUTrEDat() : TDBObject(nullptr) {
    asTabellenname = QStringLiteral("tbUTrEDat_");
    training_detail::declareSessionKeys(*this);
    for (const TrEDatColumn& c : kTrEDatColumns) {
        const QString column = QLatin1String(c.column);
        training_detail::declareColumn(*this, c.property, c.column, c.mandatory, isBlobColumn(column),
                                       defaultOf(QLatin1String(c.property), column));
    }
    // Has to follow the loop, since the property does not exist before it and the result of the
    // lookup is used without a check.
    EsName(QStringLiteral("BefundetAm"))->asFormat = QStringLiteral("dd.MM.yyyy hh:mm");
    BuildQuerySQL();
}

TUTrEDat::~TUTrEDat() = default;

// Swaps the empty text for no value before the base class prepares the write, and remembers the
// swap for AfterWrite.
bool TUTrEDat::BeforeWrite(fb::Attachment* db, fb::Transaction* tr) {
    TEigenschaft* e = EsName(QStringLiteral("LastDurchschnitt"));
    // The type is tested as well because a value that is already null also reads as an empty text.
    // Without that test AfterWrite would turn such a null into a text.
    bLastDurchschnittLeer_ = e->vWert.typeId() == QMetaType::QString && e->vWert.toString().isEmpty();
    if (bLastDurchschnittLeer_)
        e->vWert = QVariant();
    return TDBObject::BeforeWrite(db, tr);
}

// Undoes the swap only if BeforeWrite made it, so a real average load is left as it was written.
bool TUTrEDat::AfterWrite(fb::Attachment* db, fb::Transaction* tr) {
    if (bLastDurchschnittLeer_)
        EsName(QStringLiteral("LastDurchschnitt"))->vWert = QString();
    bLastDurchschnittLeer_ = false;
    return TDBObject::AfterWrite(db, tr);
}

// Holds the findings window in fmTrEDat for the length of the dialog, because EditFelderFuellen
// and EditFelderLesen reach the date and the Borg lists through that member.
int TUTrEDat::Edit() {
    fmTrEDat = createTfmTrEDat();
    if (!fmTrEDat) {
        showError(QStringLiteral("Das Befundfenster des Trainings ist in diesem Programm nicht verfügbar."));
        return 0;
    }
    const int result = runFindingsDialog(*this, *fmTrEDat);
    // Released only after the result is taken. From here on the fill and read methods find no
    // window and leave the Borg rating alone.
    fmTrEDat.reset();
    return result;
}

// The generic binding runs first, then the findings date and the Borg lists are set on top of it.
void TUTrEDat::EditFelderFuellen() {
    TDBObject::EditFelderFuellen();
    fillBefundetAm(*this, fmTrEDat.get());

    EditControlAccess* access = editControlAccess();
    QObject* org = fmTrEDat ? fmTrEDat->control(kCbxBorgOrg) : nullptr;
    QObject* mod = fmTrEDat ? fmTrEDat->control(kCbxBorgMod) : nullptr;
    // Both lists are needed here, since one is shown and the other hidden. If either is missing,
    // neither is touched.
    if (!access || !org || !mod)
        return;
    const int b = EsName(kBorg)->vWert.toInt();
    bool modifiziert = false;
    int eintrag = -1;
    // The stored number alone tells the scale. With the classic scale at 6 to 20 and the modified
    // one at 100 to 111, a rating of 103 selects entry 3 of the modified list and 13 selects entry
    // 7 of the classic one. A null value reads as 0 and counts as not rated, as does -1.
    if (b >= kBorgModErster && b <= kBorgModLetzter) {
        modifiziert = true;
        eintrag = b - kBorgModErster;
    } else if (b >= kBorgOrgErster && b <= kBorgOrgLetzter) {
        eintrag = b - kBorgOrgErster;
    } else {
        // Not rated: the scale this workstation uses, with nothing chosen yet.
        modifiziert = BorgSkalaModifiziert();
    }
    // Visibility also carries the choice of scale: EditFelderLesen takes the rating from the list
    // that is visible, so exactly one of them is shown.
    access->setVisible(mod, modifiziert);
    access->setVisible(org, !modifiziert);
    access->setItemIndex(modifiziert ? mod : org, eintrag);
}

// The findings date is read first, and a bad one ends the method before the rating or the bound
// controls are taken over.
bool TUTrEDat::EditFelderLesen() {
    if (!readBefundetAm(*this, fmTrEDat.get()))
        return false;

    EditControlAccess* access = editControlAccess();
    QObject* org = fmTrEDat ? fmTrEDat->control(kCbxBorgOrg) : nullptr;
    QObject* mod = fmTrEDat ? fmTrEDat->control(kCbxBorgMod) : nullptr;
    // One of the two lists is enough for reading. Without either, or without control access, the
    // record keeps its rating.
    if (access && (org || mod)) {
        // Stays 0 if no list is visible, a number outside both scales that is shown as not rated
        // next time.
        qint32 b = 0;
        if (org && access->visible(org)) {
            const int i = access->itemIndex(org);
            // The reverse of the filling: entry 7 gives 6 + 7 = 13. No selection, or an entry past
            // the last step, gives no rating.
            b = i < 0 || i > kBorgOrgLetzter - kBorgOrgErster ? kBorgKeineBewertung : kBorgOrgErster + i;
        } else if (mod && access->visible(mod)) {
            // The empty last entry is no rating.
            const int i = access->itemIndex(mod);
            // Entry 3 gives 100 + 3 = 103. The last step is entry 11, so the empty entry 12 fails
            // the range check and is stored as no rating instead of 112.
            b = i < 0 || i > kBorgModLetzter - kBorgModErster ? kBorgKeineBewertung : kBorgModErster + i;
        }
        EsName(kBorg)->vWert = b;
    }
    return TDBObject::EditFelderLesen();
}

} // namespace orv
