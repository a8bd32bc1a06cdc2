/*
 * Maps the evaluation and findings row to its columns and runs the modal dialog that edits the
 * findings. Edit hands its own window slot to editFindingsInWindow, which creates the window and
 * passes it on to runFindingsDialog; that binds the controls, fills them and repeats the showing
 * until the values are taken over or the user leaves. Filling and reading go back through the
 * record's virtual EditFelderFuellen and EditFelderLesen, which add BefundetAm to the generic
 * fields. Both reach the window through fmParAusw, so that slot must be set before the dialog
 * starts.
 */
#include "records/edcUParAusw.h"

#include "platform/DateTime.h"
#include "platform/EditControls.h"
#include "platform/GermanFormat.h"
#include "platform/MessageService.h"
#include "records/SubRecordColumns.h"

#include <QStringList>

namespace orv {

namespace {

// The result of ShowModal that leads to a read-back; with any other result the loop ends and the
// controls are not read.
constexpr int kModalOK = 1;

// The properties the window edits through the generic fill and read-back, and their controls.
// BefundetAm is handled apart with edBefundetAm.
struct Binding {
    // Looked up with EsName and used directly, so every record shown in this dialog has to declare
    // a property of this name.
    const char16_t* property;
    const char16_t* control;
};
constexpr Binding kBindings[] = {
    {u"Befund", u"redBefund"},
    {u"Diagnose", u"redDiagnose"},
    {u"Medikation", u"redMedikation"},
    {u"Kommentar", u"redKommentar"},
    {u"Befundet", u"cbxBefundet"},
    {u"BefundetDurch", u"edBefundetDurch"},
    {u"Pathologisch", u"cbxPathologisch"},
};
const QString kEdBefundetAm = QStringLiteral("edBefundetAm");

// The value that stands for no date: the zero of the stored dates, 30.12.1899, which
// BefundetAmText turns back into an empty text.
QDateTime noDate() {
    return wallClock(tDateTimeEpoch());
}

} // namespace

TUParAusw::TUParAusw() : TDBObject(nullptr) {
    asTabellenname = QStringLiteral("tbUParAusw_");
    const QVariant text = QString();
    const QVariant zero = 0.0;
    const QVariant no = false;
    using C = ColumnDecl;
    // The last flag marks the blob columns. They start as a null variant, while texts, numbers and
    // flags start with a value of their own type.
    declareColumns(*this, {
                              {C::ForeignKey, u"FKUEreignis", u"vcUEreignisSur_", text},
                              {C::ForeignKey, u"FKPatEreignis", u"vcPatEreignisSur_", text},
                              {C::ForeignKey, u"FKPatient", u"vcPatSur_", text},
                              {C::ForeignKey, u"FKTherapeut", u"vcTherapeutSur_", text},
                              {C::Property, u"Ereignis", u"vcEreignis_", text, true},
                              {C::Property, u"SWName", u"vcSoftwareName_", text, true},
                              {C::Property, u"SWVersion", u"vcSoftwareVersion_", text, true},
                              {C::Property, u"Vorschub", u"dpVorschub_", zero, true},
                              {C::Property, u"Intensität", u"dpIntensitaet_", zero, true},
                              {C::Property, u"Filter35", u"bFilter35_", no},
                              {C::Property, u"Filter50", u"bFilter50_", no},
                              {C::Property, u"FilterDrift", u"bFilterDrift_", no},
                              {C::Property, u"Befund", u"blBefund_", QVariant(), false, true},
                              {C::Property, u"Diagnose", u"blDiagnose_", QVariant(), false, true},
                              {C::Property, u"Medikation", u"blMedikation_", QVariant(), false, true},
                              {C::Property, u"Kommentar", u"blKommentar_", QVariant(), false, true},
                              {C::Property, u"BefundetDurch", u"vcBefundetDurch_", text},
                              {C::Property, u"BefundetAm", u"dtBefundZeit_", noDate()},
                              {C::Property, u"Befundet", u"bBefundet_", no},
                              {C::Property, u"XDTExport", u"bXDTExp_", no},
                              {C::Property, u"Pathologisch", u"bPathologisch_", no},
                              {C::Property, u"DarstellungsParameter", u"blDarstellungsParameter_", QVariant(),
                               false, true},
                          });
    // The same pattern as in BefundetAmText; the two have to change together.
    EsName(QStringLiteral("BefundetAm"))->asFormat = QStringLiteral("dd.MM.yyyy hh:mm");
    BuildQuerySQL();
}

TUParAusw::~TUParAusw() = default;

QString TUParAusw::BefundetAmText(const QVariant& value) {
    if (varIsEmptyOrNull(value))
        return QString();
    const QDateTime dt = wallClockFromVariant(value);
    // A record never dated holds the zero date, not null, so without this test the window would
    // show 30.12.1899 00:00.
    if (!dt.isValid() || toTDateTime(dt) == 0)
        return QString();
    return dt.toString(QStringLiteral("dd.MM.yyyy hh:mm"));
}

// Passes the member, not a local pointer, so that the two overrides below work on the window being
// shown.
int TUParAusw::Edit() {
    return editFindingsInWindow(*this, fmParAusw);
}

void TUParAusw::EditFelderFuellen() {
    TDBObject::EditFelderFuellen();
    fillBefundetAm(*this, fmParAusw.get());
}

// The date is checked first: if it is refused, the base has not yet read the other controls and
// the record keeps its former values for them.
bool TUParAusw::EditFelderLesen() {
    if (!readBefundetAm(*this, fmParAusw.get()))
        return false;
    return TDBObject::EditFelderLesen();
}

int editFindingsInWindow(TDBObject& record, std::unique_ptr<ParAuswWindow>& window,
                         const std::function<void(ParAuswWindow&)>& afterBinding) {
    window = createParAuswWindow();
    if (!window)
        return 0;
    const int result = runFindingsDialog(record, *window, afterBinding);
    // Runs only after runFindingsDialog has cleared the record's control pointers, so none of them
    // outlives the window.
    window.reset();
    return result;
}

int runFindingsDialog(TDBObject& record, ParAuswWindow& window,
                      const std::function<void(ParAuswWindow&)>& afterBinding) {
    // Stays 0 when an exception comes before the first showing has ended.
    int result = 0;
    try {
        window.setRecord(&record);
        for (const Binding& b : kBindings)
            record.EsName(QString::fromUtf16(b.property))->ctlEdit =
                window.control(QString::fromUtf16(b.control));
        if (afterBinding)
            afterBinding(window);
        // Filled once, outside the loop: after a refused OK the window comes back with what the
        // user typed, not with the record's values.
        record.EditFelderFuellen();
        // For example, OK with "morgen" as the date: the result is 1, EditFelderLesen returns
        // false and the window is shown again. A cancel gives another result and leaves at once,
        // since the left side of the condition already decides.
        for (;;) {
            result = window.ShowModal();
            if (result != kModalOK || record.EditFelderLesen())
                break;
        }
    } catch (const std::exception& e) {
        // Caught here, not passed on, so that the bindings below are undone after an error too.
        showError(messageOf(e));
    }
    // The bindings point into the window: they go with it.
    for (const Binding& b : kBindings)
        record.EsName(QString::fromUtf16(b.property))->ctlEdit = nullptr;
    return result;
}

// Does nothing when there is no window, no such control or no installed edit access.
void fillBefundetAm(TDBObject& record, ParAuswWindow* window) {
    EditControlAccess* access = editControlAccess();
    QObject* edit = window ? window->control(kEdBefundetAm) : nullptr;
    if (access && edit)
        access->setText(edit, TUParAusw::BefundetAmText(record.EsName(QStringLiteral("BefundetAm"))->vWert));
}

// Without a window, control or edit access there is nothing to read: the record keeps its date and
// the result is true, so the other fields are still taken over.
bool readBefundetAm(TDBObject& record, ParAuswWindow* window) {
    EditControlAccess* access = editControlAccess();
    QObject* edit = window ? window->control(kEdBefundetAm) : nullptr;
    if (access && edit) {
        const QString text = access->text(edit).trimmed();
        // An emptied field keeps this value, so clearing the text removes the stored date.
        QDateTime value = noDate();
        if (!text.isEmpty()) {
            // A German date with an optional time ("03.02.2021" or "03.02.2021 14:05").
            const QStringList parts = text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
            const QDate d = de::parseDate(parts.value(0));
            // A date alone means midnight: "03.02.2021" becomes 03.02.2021 00:00.
            const QTime t = parts.size() > 1 ? de::parseTime(parts.value(1)) : QTime(0, 0);
            // More than two parts are refused, not cut off: "03.02.2021 14:05 Uhr" splits into
            // three and shows the error box.
            if (!d.isValid() || !t.isValid() || parts.size() > 2) {
                showError(QStringLiteral("'%1' ist kein gültiges Datum").arg(text));
                return false;
            }
            value = wallClock(d, t);
        }
        record.EsName(QStringLiteral("BefundetAm"))->vWert = value;
    }
    return true;
}

} // namespace orv
