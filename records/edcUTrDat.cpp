/*
 * Builds the property list of the trends row and finds the captions its values are shown under.
 * The constructor declares the fixed columns, generates ten numbered pairs for the free curves,
 * adds the software columns and then builds the SQL. windowLabel looks a property up by its name,
 * first in the fixed table, then among the free-trend names, and leaves the rest to the base. The
 * name is the only link between the two, so a property renamed in the constructor loses its
 * caption unless the table or the patterns change with it.
 */
#include "records/edcUTrDat.h"

#include "platform/DateTime.h"
#include "records/SubRecordColumns.h"

#include <QDateTime>

namespace orv {

namespace {

// The session's trends as the training evaluation shows them.
constexpr PropertyCaption kUTrDatCaptions[] = {
    {u"Intervall", u"Abstand der Trendwerte"},
    {u"AnzahlLastBelastung", u"Anzahl der Lastwerte (Belastung)"},
    {u"AnzahlLastErholung", u"Anzahl der Lastwerte (Erholung)"},
    {u"Lastkurve", u"Lastverlauf"},
    {u"AnzahlPuls", u"Anzahl der Pulswerte"},
    {u"Pulskurve", u"Pulsverlauf"},
    {u"AnzahlBD", u"Anzahl der Blutdruckwerte"},
    {u"BDIndizes", u"Zeitpunkte der Blutdruckmessungen"},
    {u"Systolenkurve", u"Verlauf der Systole"},
    {u"Diastolenkurve", u"Verlauf der Diastole"},
    {u"AnzahlDrehzahl", u"Anzahl der Drehzahlwerte"},
    {u"Drehzahlkurve", u"Drehzahlverlauf"},
    {u"AnzahlHZV", u"Anzahl der Werte des Herzzeitvolumens"},
    {u"HZVKurve", u"Verlauf des Herzzeitvolumens"},
    {u"AnzahlSV", u"Anzahl der Werte des Schlagvolumens"},
    {u"SVKurve", u"Verlauf des Schlagvolumens"},
    {u"AnzahlST1", u"Anzahl der Werte der ST-Strecke 1"},
    {u"ST1Kurve", u"Verlauf der ST-Strecke 1"},
    {u"ST1XWerte", u"Zeitpunkte der ST-Strecke 1"},
    {u"AnzahlST2", u"Anzahl der Werte der ST-Strecke 2"},
    {u"ST2Kurve", u"Verlauf der ST-Strecke 2"},
    {u"ST2XWerte", u"Zeitpunkte der ST-Strecke 2"},
    {u"AnzahlActions", u"Anzahl der Aktionen"},
    {u"Actions", u"Aktionen"},
    {u"ActionsXWerte", u"Zeitpunkte der Aktionen"},
};

} // namespace

QString TUTrDat::windowLabel(const TEigenschaft& e) const {
    // An empty label means that the table has no entry for the name, and the search goes on.
    if (QString label = captionIn(kUTrDatCaptions, e.asName); !label.isEmpty())
        return label;
    // The free trends: "AnzahlFrei3", "Frei3Kurve".
    for (int n = 1; n <= 10; ++n) {
        // The whole name is compared, so "AnzahlFrei10" matches at 10 and not already at 1. The
        // range has to equal that of the constructor's loop, or a further free curve would be left
        // to the base's label.
        if (e.asName == QStringLiteral("AnzahlFrei%1").arg(n))
            return QStringLiteral("Anzahl der Werte des freien Trends %1").arg(n);
        // Here the number stands inside the name: "Frei3Kurve" matches at 3 and gives "Verlauf des
        // freien Trends 3".
        if (e.asName == QStringLiteral("Frei%1Kurve").arg(n))
            return QStringLiteral("Verlauf des freien Trends %1").arg(n);
    }
    // Reached by properties without a caption of their own here, such as Ereignis, SWName and
    // SWVersion.
    return TDBObject::windowLabel(e);
}

TUTrDat::TUTrDat() : TDBObject(nullptr) {
    asTabellenname = QStringLiteral("tbUTrDat_");
    const QVariant text = QString();
    // Typed as a 32-bit integer, so a count starts as a number and not as null.
    const QVariant zero = qint32(0);
    // A null variant: a curve not recorded yet has no content, while its count is already 0.
    const QVariant blob;
    using C = ColumnDecl;
    // A count stands before the blobs it belongs to: one for AnzahlPuls, three for AnzahlBD
    // (times, systole, diastole), two for each ST channel. Load is the other way round, with two
    // counts, exercise and recovery, before a single curve. Property and column names do not
    // follow from each other (AnzahlDrehzahl is nAnzahlDZ_), so both are written out. Intervall is
    // a date-time column and starts at the zero date, not at an integer 0.
    declareColumns(*this,
                   {
                       {C::ForeignKey, u"FKUEreignis", u"vcUEreignisSur_", text},
                       {C::ForeignKey, u"FKPatEreignis", u"vcPatEreignisSur_", text},
                       {C::ForeignKey, u"FKPatient", u"vcPatSur_", text},
                       {C::Property, u"Ereignis", u"vcEreignis_", text, true},
                       {C::Property, u"Intervall", u"dtIntervall_", wallClock(tDateTimeEpoch())},
                       {C::Property, u"AnzahlLastBelastung", u"nAnzahlLastBelastung_", zero},
                       {C::Property, u"AnzahlLastErholung", u"nAnzahlLastErholung_", zero},
                       {C::Property, u"Lastkurve", u"blLast_", blob, false, true},
                       {C::Property, u"AnzahlPuls", u"nAnzahlPuls_", zero},
                       {C::Property, u"Pulskurve", u"blPuls_", blob, false, true},
                       {C::Property, u"AnzahlBD", u"nAnzahlBD_", zero},
                       {C::Property, u"BDIndizes", u"blBDIndizes_", blob, false, true},
                       {C::Property, u"Systolenkurve", u"blSystole_", blob, false, true},
                       {C::Property, u"Diastolenkurve", u"blDiastole_", blob, false, true},
                       {C::Property, u"AnzahlDrehzahl", u"nAnzahlDZ_", zero},
                       {C::Property, u"Drehzahlkurve", u"blDrehzahl_", blob, false, true},
                       {C::Property, u"AnzahlHZV", u"nAnzahlHZV_", zero},
                       {C::Property, u"HZVKurve", u"blHZV_", blob, false, true},
                       {C::Property, u"AnzahlSV", u"nAnzahlSV_", zero},
                       {C::Property, u"SVKurve", u"blSV_", blob, false, true},
                       {C::Property, u"AnzahlST1", u"nAnzahlST1_", zero},
                       {C::Property, u"ST1Kurve", u"blST1_", blob, false, true},
                       {C::Property, u"ST1XWerte", u"blST1X_", blob, false, true},
                       {C::Property, u"AnzahlST2", u"nAnzahlST2_", zero},
                       {C::Property, u"ST2Kurve", u"blST2_", blob, false, true},
                       {C::Property, u"ST2XWerte", u"blST2X_", blob, false, true},
                       {C::Property, u"AnzahlActions", u"nAnzahlActions_", zero},
                       {C::Property, u"Actions", u"blActions_", blob, false, true},
                       {C::Property, u"ActionsXWerte", u"blActionsX_", blob, false, true},
                   });
    // Ten free curves, each a count followed by its blob.
    for (int i = 1; i <= 10; ++i) {
        // The number goes into both the property and the column names: 3 gives AnzahlFrei3 in
        // nAnzahlFrei3_ and Frei3Kurve in blFrei3_. windowLabel rebuilds the same property names.
        const QString n = QString::number(i);
        auto count = std::make_unique<TEigenschaft>(
            QStringLiteral("AnzahlFrei") + n, QStringLiteral("nAnzahlFrei%1_").arg(n),
            QStringLiteral("nAnzahlFrei%1_").arg(n), false, false, -1, 0, nullptr, nullptr, false);
        // Set before the move below, after which count is null and can no longer be used.
        count->vWert = zero;
        AddEigenschaft(std::move(count));
        // Differs from the count in the blob flag, the second of the two, and gets no start value
        // here.
        AddEigenschaft(std::make_unique<TEigenschaft>(
            QStringLiteral("Frei%1Kurve").arg(n), QStringLiteral("blFrei%1_").arg(n),
            QStringLiteral("blFrei%1_").arg(n), false, true, -1, 0, nullptr, nullptr, false));
    }
    // A second call, so that the software columns are declared after the free curves.
    declareColumns(*this, {
                              {C::Property, u"SWName", u"vcSoftwareName_", text, true},
                              {C::Property, u"SWVersion", u"vcSoftwareVersion_", text, true},
                          });
    // Has to stay behind the last declaration, so that the statements are built from the full
    // list, the generated free curves included.
    BuildQuerySQL();
}

} // namespace orv
