/*
 * Declares the columns of the two Holter parameter tables and runs the findings window for the
 * evaluation record. The constructors register columns with their defaults, set formats and flags
 * and then build the SQL. Edit creates the window, binds record properties to its controls, fills
 * them and shows it until the user leaves or the values have been read back. The fill and
 * read-back overrides add the findings time and the state box to the generic work of the base
 * class. ReadZustandFromDB fetches four state columns separately, in the caller's transaction or
 * one of its own.
 */
#include "holter/edcLZEKGPar.h"

#include "fb/Statement.h"
#include "fb/Transaction.h"
#include "platform/DateTime.h"
#include "platform/EditControls.h"
#include "platform/MessageService.h"
#include "platform/Registry.h"
#include "platform/StringTable.h"
#include "records/edcUParAusw.h"
#include "records/SubRecordColumns.h"

#include <QStringList>

namespace orv {

namespace {

constexpr int kModalOK = 1;
constexpr int kStrIndikation = 15303;
const QString kLZEKGParDatumZeit = QStringLiteral("dd.MM.yyyy hh:mm:ss");
const QString kEinstellungenKey = QStringLiteral("\\SOFTWARE\\Orvelle\\Brivel\\Einstellungen");

// The wall clock form of the TDateTime epoch serves as the default of date columns that have no
// value yet.
QDateTime zeroDate() {
    return wallClock(tDateTimeEpoch());
}

// The properties the findings window edits through the generic fill and read-back.
struct Binding {
    const char16_t* property;
    const char16_t* control;
};
// Edit walks this table twice, to bind and to unbind, so a new entry is covered on both sides.
constexpr Binding kBindings[] = {
    {u"Befund", u"redBefund"},
    {u"Diagnose", u"redDiagnose"},
    {u"Medikation", u"redMedikation"},
    {u"Kommentar", u"redKommentar"},
    {u"Befundet", u"cbxBefundet"},
    {u"BefundetDurch", u"edBefundetDurch"},
    {u"Pathologisch", u"cbxPathologisch"},
};

// "bZustandAnzeigen": a missing value is written as false.
bool zustandAnzeigen() {
    Registry reg(RegRoot::LocalMachine, RegWrite::Default);
    bool show = false;
    // If the key cannot be opened the state box stays hidden and nothing is written.
    if (!reg.openKey(kEinstellungenKey, true))
        return false;
    if (reg.readSetting(QStringLiteral("bZustandAnzeigen"), &show) == SettingRead::Missing) {
        show = false;
        // Writing the default is best effort: a RegistryError is swallowed and the answer is false
        // all the same.
        try {
            reg.writeBool(QStringLiteral("bZustandAnzeigen"), false);
        } catch (const RegistryError&) {
        }
    }
    return show;
}

// A control or a menu entry: both carry the property "visible".
void setVisible(ParAuswWindow& w, const char* name, bool visible) {
    // A name the window does not have is skipped silently.
    if (QObject* c = w.control(QLatin1String(name)))
        c->setProperty("visible", visible);
}

} // namespace

TLZEKGParAufn::TLZEKGParAufn() : TDBObject(nullptr) {
    asTabellenname = QStringLiteral("tbLZEKGParAufn_");
    const QVariant text = QString();
    const QVariant zero = 0;
    using C = ColumnDecl;
    declareColumns(*this, {
                              {C::ForeignKey, u"FKUEreignis", u"vcUEreignisSur_", text},
                              {C::ForeignKey, u"FKPatEreignis", u"vcPatEreignisSur_", text},
                              {C::ForeignKey, u"FKPatient", u"vcPatSur_", text},
                              {C::Property, u"SWName", u"vcSoftwareName_", text, true},
                              {C::Property, u"SWVersion", u"vcSoftwareVersion_", text, true},
                              {C::Property, u"Ereignis", u"vcEreignis_", text, true},
                              {C::Property, u"Geraet", u"VCGERAET_", text},
                              {C::Property, u"UBeginn", u"dtUntersuchungsBeginn_", zeroDate()},
                              {C::Property, u"UEnde", u"dtUntersuchungsEnde_", zeroDate()},
                              {C::Property, u"KanalAnzahl", u"nKanalanzahl_", zero},
                              {C::Property, u"BytesProPunkt", u"nBytesProPunkt_", zero},
                              {C::Property, u"AbtastRate", u"nAbtastRate_", zero},
                          });
    // EsName looks up the columns declared above, so the formats can only be set after
    // declareColumns.
    EsName(QStringLiteral("UBeginn"))->asFormat = kLZEKGParDatumZeit;
    EsName(QStringLiteral("UEnde"))->asFormat = kLZEKGParDatumZeit;
    BuildQuerySQL();
}

TLZEKGParAusw::TLZEKGParAusw() : TDBObject(nullptr) {
    asTabellenname = QStringLiteral("tbLZEKGParAusw_");
    const QVariant text = QString();
    const QVariant zero = 0;
    const QVariant no = false;
    // Taken once, so AusleseDatum and EndeZeitpunkt of a new record start with the identical time.
    const QVariant now = nowWallClock();
    using C = ColumnDecl;
    declareColumns(*this, {
                              {C::ForeignKey, u"FKUEreignis", u"vcUEreignisSur_", text},
                              {C::ForeignKey, u"FKPatEreignis", u"vcPatEreignisSur_", text},
                              {C::ForeignKey, u"FKPatient", u"vcPatSur_", text},
                              {C::Property, u"Ereignis", u"vcEreignis_", text, true},
                              {C::Property, u"SWName", u"vcSoftwareName_", text, true},
                              {C::Property, u"SWVersion", u"vcSoftwareVersion_", text, true},
                              {C::Property, u"Zustand", u"vcTherapeutSur_", QStringLiteral("0")},
                              {C::Property, u"Ausgelesen", u"BAUSGELESEN_", no},
                              {C::Property, u"AusleseDatum", u"DTAUSLESEDATUM_", now},
                              {C::Property, u"HES", u"bHES_", no},
                              {C::Property, u"Analysekanal", u"nAnalyseKanal_", zero},
                              {C::Property, u"Referenzkanal", u"nReferenzKanal_", zero},
                              {C::Property, u"VorzeitigkeitProzent", u"dVorzeitigkeitProzent_", 0.0},
                              {C::Property, u"Befund", u"blBefund_", QVariant(), false, true},
                              {C::Property, u"Diagnose", u"blDiagnose_", QVariant(), false, true},
                              {C::Property, u"Medikation", u"blMedikation_", QVariant(), false, true},
                              {C::Property, u"Kommentar", u"blKommentar_", QVariant(), false, true},
                              {C::Property, u"BefundetDurch", u"vcBefundetDurch_", text},
                              {C::Property, u"BefundetAm", u"dtBefundZeit_", zeroDate()},
                              {C::Property, u"Befundet", u"bBefundet_", no},
                              {C::Property, u"XDTExport", u"bXDTExp_", no},
                              {C::Property, u"Pathologisch", u"bPathologisch_", no},
                              {C::Property, u"DarstellungsParameter", u"blDarstellungsParameter_", QVariant(),
                               false, true},
                              {C::Property, u"AnfangsZeitpunkt", u"DTANFANGSZEITPUNKT_", zeroDate()},
                              {C::Property, u"EndeZeitpunkt", u"DTENDEZEITPUNKT_", now},
                          });
    // The flags are set before BuildQuerySQL, because the statements are built from the column
    // descriptions.
    EsName(QStringLiteral("Ausgelesen"))->bNoUpdate = true;
    EsName(QStringLiteral("AnfangsZeitpunkt"))->bNoUpdate = true;
    for (const char* n : {"AusleseDatum", "AnfangsZeitpunkt", "EndeZeitpunkt"})
        EsName(QLatin1String(n))->asFormat = kLZEKGParDatumZeit;
    // The findings time is formatted to the minute, unlike the other dates, which show seconds.
    EsName(QStringLiteral("BefundetAm"))->asFormat = QStringLiteral("dd.MM.yyyy hh:mm");
    BuildQuerySQL();
}

TLZEKGParAusw::~TLZEKGParAusw() = default;

const QStringList& TLZEKGParAusw::ZustandTexte() {
    // The position in the list is the stored value, so the order must not change: "unter 18 h" is
    // 2. New texts also need the limit 3 in ZustandNummer and EditFelderLesen raised.
    static const QStringList texts{QStringLiteral("nicht begutachtet"), QStringLiteral("nicht auswertbar"),
                                   QStringLiteral("unter 18 h"), QStringLiteral("ok")};
    return texts;
}

// Surrounding blanks are tolerated: " 2 " gives 2. "4", "-1" and "abc" all fall back to 0, as do
// empty and null values.
int TLZEKGParAusw::ZustandNummer(const QVariant& value) {
    if (varIsEmptyOrNull(value))
        return 0;
    bool ok = false;
    const int n = value.toString().trimmed().toInt(&ok);
    return ok && n >= 0 && n <= 3 ? n : 0;
}

// Returns 0 when no window could be created or an exception came before the first ShowModal; a
// later exception keeps the last modal result.
int TLZEKGParAusw::Edit() {
    int result = 0;
    fmParAusw = createParAuswWindow();
    if (!fmParAusw)
        return 0;
    try {
        if (QObject* gb = fmParAusw->control(QStringLiteral("gbDiagnose")))
            gb->setProperty("title", LoadStr(kStrIndikation));
        setVisible(*fmParAusw, "miLZEKGZus", true);
        fmParAusw->setRecord(this);
        // The controls must be attached before EditFelderFuellen, since the generic fill writes
        // through ctlEdit.
        for (const Binding& b : kBindings)
            EsName(QString::fromUtf16(b.property))->ctlEdit =
                fmParAusw->control(QString::fromUtf16(b.control));
        EditFelderFuellen();
        bZustandAnzeigen = zustandAnzeigen();
        // Only the visibility depends on the setting. The box is filled and read back even while
        // hidden, so a stored "2" passes through as index 2 and returns as "2".
        if (bZustandAnzeigen) {
            setVisible(*fmParAusw, "lbZustand", true);
            setVisible(*fmParAusw, "cbxZustand", true);
        }
        for (;;) {
            result = fmParAusw->ShowModal();
            // Any result but OK leaves without reading the controls. After OK a failed read-back
            // shows the same window again, so the user's input is not lost.
            if (result != kModalOK || EditFelderLesen())
                break;
        }
    } catch (const std::exception& e) {
        showError(messageOf(e));
    }
    // The bindings point into the window: they go with it.
    for (const Binding& b : kBindings)
        EsName(QString::fromUtf16(b.property))->ctlEdit = nullptr;
    // Unbinding and release come after the catch block, so the failing path passes through them as
    // well.
    fmParAusw.reset();
    return result;
}

// The findings time and the state are not in kBindings and are therefore filled here, after the
// base class. Without a window the state box is skipped.
void TLZEKGParAusw::EditFelderFuellen() {
    TDBObject::EditFelderFuellen();
    fillBefundetAm(*this, fmParAusw.get());
    EditControlAccess* access = editControlAccess();
    QObject* box = fmParAusw ? fmParAusw->control(QStringLiteral("cbxZustand")) : nullptr;
    if (access && box)
        access->setItemIndex(box, ZustandNummer(EsName(QStringLiteral("Zustand"))->vWert));
}

// The findings time is read first; if it is refused, the state and the bound properties are still
// unchanged. Exceptions are shown and reported as false, which makes Edit show the window again.
bool TLZEKGParAusw::EditFelderLesen() {
    try {
        if (!readBefundetAm(*this, fmParAusw.get()))
            return false;
        EditControlAccess* access = editControlAccess();
        QObject* box = fmParAusw ? fmParAusw->control(QStringLiteral("cbxZustand")) : nullptr;
        if (access && box) {
            int index = access->itemIndex(box);
            // No selection arrives as a negative index and is stored as "0".
            if (index < 0 || index > 3)
                index = 0;
            EsName(QStringLiteral("Zustand"))->vWert = QString::number(index);
        }
        return TDBObject::EditFelderLesen();
    } catch (const std::exception& e) {
        showError(messageOf(e));
        return false;
    }
}

bool TLZEKGParAusw::ReadZustandFromDB(fb::Attachment* db, fb::Transaction* tr) {
    if (db == nullptr)
        return false;
    bool created = false;
    fb::Transaction* t = CheckCreateIBTransaction(db, tr, created);
    // Only a transaction created here is owned here. One passed in by the caller is neither
    // started, committed nor rolled back in this method.
    std::unique_ptr<fb::Transaction> own(created ? t : nullptr);
    // The order fixes both the select list and the field index in the read loop.
    const char* names[] = {"Zustand", "BefundetDurch", "BefundetAm", "Befundet"};
    try {
        QStringList columns;
        for (const char* n : names)
            columns << EsName(QLatin1String(n))->asFeldName;
        fb::Statement query(db, t);
        // Table and column names come from the record's own description; the key value goes in as
        // a parameter.
        query.setSql(QStringLiteral("select ") + columns.join(QStringLiteral(", ")) +
                     QStringLiteral(" from ") + asTabellenname + QStringLiteral(" where ") +
                     esPK->asFeldName + QStringLiteral(" = :") + esPK->asParameterName);
        if (own && !own->active())
            own->start();
        query.param(esPK->asParameterName).setString(keyText(esPK.get()));
        query.prepare();
        query.execute();
        // A missing row is not an error: the properties keep their values and the result is true.
        if (query.next()) {
            for (int i = 0; i < 4; ++i) {
                const fb::Field f = query.field(i);
                if (!f.isNull())
                    EsName(QLatin1String(names[i]))->vWert = f.asVariant();
            }
        }
        query.close();
        if (own && own->active())
            own->commit();
        return true;
    } catch (const std::exception& e) {
        // A failing rollback is swallowed so that the message of the original exception still
        // appears. Properties already assigned before the failure keep their new values.
        if (own && own->active()) {
            try {
                own->rollback();
            } catch (...) {
            }
        }
        showError(messageOf(e));
        return false;
    }
}

} // namespace orv
