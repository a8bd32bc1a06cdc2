// The parameters and the findings of a training evaluation: their columns and defaults.
#include "training/edcRTAuswPar.h"

#include "platform/DateTime.h"
#include "platform/Registry.h"
#include "records/ParAuswWindow.h"
#include "records/SubRecordColumns.h"
#include "training/edcRTAuswBef.h"
#include "training/RTAuswWindows.h"

#include <QDateTime>

namespace orv {

namespace {

// Sets up both record classes: which property maps to which table column, with its start value and
// display format. Building a parameter record first fetches the settings through LeseVorgaben,
// turns the two day offsets into dates with vorHeute and passes them into the column list; the
// findings record needs no settings. In both constructors the table name and the columns come
// before the EsName lookups, and BuildQuerySQL closes the set-up.
const QString kRTAuswParKeyEinstellungen = QStringLiteral("\\Software\\Orvelle\\Moltra\\Einstellungen");
// Holds the same twelve kinds as the box table of the editor, so a record started from it has a
// code for each box. The codes stand here without quotes, while the editor writes them back
// quoted.
const QString kDefArten = QStringLiteral("TRBFPSS,TRBFRE,TRBFDR,TRBFKL,TRBFRE2,TRBFDR2,TRBFFREI,TRBFLB,"
                                         "TRBFLBPSS,TRBFIDEPTESTA,TRBFIDEPTESTB,TRBFSTKG");

// Counts back from the current day: with 28 on 29.03.2021 the result is 01.03.2021, with 0 it is
// today. A negative offset would give a day in the future.
QDateTime vorHeute(qint32 days) {
    return wallClock(QDate::currentDate().addDays(-days));
}

} // namespace

// Two sets are kept apart: v stays at the bare defaults and is returned for an unopened key or an
// error, while read is filled value by value and returned only once all three are through. An
// error at the third value therefore yields 0, 0 and no kinds, not a mixture.
TRTAuswPar::Vorgaben TRTAuswPar::LeseVorgaben() {
    Vorgaben v;
    try {
        Registry reg(RegRoot::LocalMachine, RegWrite::Default);
        if (!reg.openKey(kRTAuswParKeyEinstellungen, true))
            return v;
        Vorgaben read;
        // Each value missing from the settings is written with its default.
        read.nBeginnOffset = 28;
        // The field is preset before the call because the same variable is written back on
        // Missing: without a stored value, 28 goes into the settings and also counts for this
        // record.
        if (reg.readSetting(QStringLiteral("RTADefBeginnOffset"), &read.nBeginnOffset) ==
            SettingRead::Missing)
            reg.writeInteger(QStringLiteral("RTADefBeginnOffset"), read.nBeginnOffset);
        read.nEndeOffset = 0;
        if (reg.readSetting(QStringLiteral("RTADefEndeOffset"), &read.nEndeOffset) == SettingRead::Missing)
            reg.writeInteger(QStringLiteral("RTADefEndeOffset"), read.nEndeOffset);
        read.asArten = kDefArten;
        if (reg.readSetting(QStringLiteral("RTADefArten"), &read.asArten) == SettingRead::Missing)
            reg.writeString(QStringLiteral("RTADefArten"), read.asArten);
        return read;
    } catch (const RegistryError&) {
        // A settings store that cannot be opened gives the bare defaults.
        return v;
    }
}

TRTAuswPar::TRTAuswPar(TDBObject* owner, const QString& patName)
    : TDBObject(nullptr), tdbOwner(owner), asPatName(patName) {
    asTabellenname = QStringLiteral("tbURTAPar_");
    // The settings are read anew for each record, so a changed offset affects records built
    // afterwards, not those already in memory.
    const Vorgaben v = LeseVorgaben();
    const QVariant text = QString();
    using C = ColumnDecl;
    declareColumns(*this, {
                              {C::ForeignKey, u"FKUEreignis", u"vcUEreignisSur_", text},
                              {C::ForeignKey, u"FKPatEreignis", u"vcPatEreignisSur_", text},
                              {C::ForeignKey, u"FKPatient", u"vcPatSur_", text},
                              {C::Property, u"Ereignis", u"vcEreignis_", text, true},
                              {C::Property, u"SWName", u"vcSoftwareName_", text, true},
                              {C::Property, u"SWVersion", u"vcSoftwareVersion_", text, true},
                              {C::Property, u"ABeginn", u"dtAuswBeginn_", vorHeute(v.nBeginnOffset), true},
                              {C::Property, u"AEnde", u"dtAuswEnde_", vorHeute(v.nEndeOffset), true},
                              {C::Property, u"RTArten", u"vcRTArten_", v.asArten, true},
                          });
    // Both lookups go by property name and are dereferenced at once, so the spelling must match
    // the declarations above.
    EsName(QStringLiteral("ABeginn"))->asFormat = QStringLiteral("dd.MM.yyyy");
    EsName(QStringLiteral("AEnde"))->asFormat = QStringLiteral("dd.MM.yyyy");
    BuildQuerySQL();
}

TRTAuswBef::TRTAuswBef() : TDBObject(nullptr) {
    asTabellenname = QStringLiteral("tbURTABef_");
    const QVariant text = QString();
    const QVariant no = false;
    using C = ColumnDecl;
    declareColumns(
        *this,
        {
            {C::ForeignKey, u"FKUEreignis", u"vcUEreignisSur_", text},
            {C::ForeignKey, u"FKPatEreignis", u"vcPatEreignisSur_", text},
            {C::ForeignKey, u"FKPatient", u"vcPatSur_", text},
            {C::Property, u"Ereignis", u"vcEreignis_", text, true},
            {C::Property, u"SWName", u"vcSoftwareName_", text, true},
            {C::Property, u"SWVersion", u"vcSoftwareVersion_", text, true},
            {C::Property, u"Befund", u"blBefund_", QVariant(), false, true},
            {C::Property, u"Diagnose", u"blDiagnose_", QVariant(), false, true},
            {C::Property, u"Medikation", u"blMedikation_", QVariant(), false, true},
            {C::Property, u"Kommentar", u"blKommentar_", QVariant(), false, true},
            {C::Property, u"BefundetDurch", u"vcBefundetDurch_", text},
            {C::Property, u"BefundetAm", u"dtBefundZeit_", wallClock(tDateTimeEpoch())},
            {C::Property, u"Befundet", u"bBefundet_", no},
            {C::Property, u"XDTExport", u"bXDTExp_", no},
            {C::Property, u"Pathologisch", u"bPathologisch_", no},
            {C::Property, u"DarstellungsParameter", u"blDarstellungsParameter_", QVariant(), false, true},
        });
    // BefundetAm keeps a time of day, so its format goes down to the minute. Its start value is
    // date 0, which the edit field shows as empty.
    EsName(QStringLiteral("BefundetAm"))->asFormat = QStringLiteral("dd.MM.yyyy hh:mm");
    BuildQuerySQL();
}

// Defined here because the header only forward-declares ParAuswWindow, and destroying the
// unique_ptr fmEdit needs the complete type.
TRTAuswBef::~TRTAuswBef() = default;

} // namespace orv
