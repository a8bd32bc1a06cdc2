/*
 * Declares the recording parameters kept with an examination: the constructor lists the columns
 * with their start values, sets one display format and has the query text built. Reading and
 * writing are left to TDBObject.
 */
#include "records/edcUParAufn.h"

#include "platform/DateTime.h"
#include "records/SubRecordColumns.h"

#include <QDateTime>

namespace orv {

TUParAufn::TUParAufn() : TDBObject(nullptr) {
    asTabellenname = QStringLiteral("tbUParAufn_");
    // Taken once, so that start and end of a new record hold exactly the same moment; two separate
    // calls could differ.
    const QDateTime now = nowWallClock();
    const QVariant text = QString();
    // A floating-point zero for the dp columns; the integer column flArt_ therefore brings its own
    // qint32 zero.
    const QVariant zero = 0.0;
    const QVariant no = false;
    using C = ColumnDecl;
    // Some property names contain umlauts while their columns do not: Hämatokrit is stored in
    // dpHaematokrit_. A lookup by name needs the spelling with the umlaut.
    declareColumns(*this, {
                              {C::ForeignKey, u"FKUEreignis", u"vcUEreignisSur_", text},
                              {C::ForeignKey, u"FKPatEreignis", u"vcPatEreignisSur_", text},
                              {C::ForeignKey, u"FKPatient", u"vcPatSur_", text},
                              {C::Property, u"Ereignis", u"vcEreignis_", text, true},
                              {C::Property, u"SWName", u"vcSoftwareName_", text, true},
                              {C::Property, u"SWVersion", u"vcSoftwareVersion_", text, true},
                              {C::Property, u"UBeginn", u"dtUntersuchungsBeginn_", now, true},
                              {C::Property, u"UEnde", u"dtUntersuchungsEnde_", now, true},
                              {C::Property, u"Abtastrate", u"dpAbtastrate_", zero, true},
                              {C::Property, u"Vorschub", u"dpVorschub_", zero, true},
                              {C::Property, u"Intensität", u"dpIntensitaet_", zero, true},
                              {C::Property, u"Filter35", u"bFilter35_", no},
                              {C::Property, u"Filter50", u"bFilter50_", no},
                              {C::Property, u"FilterDrift", u"bFilterDrift_", no},
                              {C::Property, u"Kanalbezeichner", u"vcKanalbezeichner_",
                               QStringLiteral("-;-;-;-;-;-;-;-;-;-;-;-;")},
                              {C::Property, u"Elektrodenabstand", u"dpElektrodenAbstand_", zero},
                              {C::Property, u"Hämatokrit", u"dpHaematokrit_", zero},
                              {C::Property, u"Flags", u"flArt_", qint32(0)},
                              {C::Property, u"Gerätetyp", u"vcGeraeteTyp_", text},
                              {C::Property, u"Gerätekennung", u"vcGeraeteKennung_", text},
                              {C::Property, u"Divers", u"blDivers_", QVariant(), false, true},
                          });
    // Possible only after the declaration, which creates the property. The format with seconds is
    // set for UBeginn alone; UEnde keeps the one it was declared with.
    EsName(QStringLiteral("UBeginn"))->asFormat = QStringLiteral("dd.MM.yyyy hh:mm:ss");
    BuildQuerySQL();
}

} // namespace orv
