#include "records/edcUTrDat.h"

#include "platform/DateTime.h"
#include "records/SubRecordColumns.h"

#include <QDateTime>

namespace orv {

TUTrDat::TUTrDat() : TDBObject(nullptr) {
    asTabellenname = QStringLiteral("tbUTrDat_");
    const QVariant text = QString();
    const QVariant zero = qint32(0);
    const QVariant blob;
    using C = ColumnDecl;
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
        const QString n = QString::number(i);
        auto count = std::make_unique<TEigenschaft>(
            QStringLiteral("AnzahlFrei") + n, QStringLiteral("nAnzahlFrei%1_").arg(n),
            QStringLiteral("nAnzahlFrei%1_").arg(n), false, false, -1, 0, nullptr, nullptr, false);
        count->vWert = zero;
        AddEigenschaft(std::move(count));
        AddEigenschaft(std::make_unique<TEigenschaft>(
            QStringLiteral("Frei%1Kurve").arg(n), QStringLiteral("blFrei%1_").arg(n),
            QStringLiteral("blFrei%1_").arg(n), false, true, -1, 0, nullptr, nullptr, false));
    }
    declareColumns(*this, {
                              {C::Property, u"SWName", u"vcSoftwareName_", text, true},
                              {C::Property, u"SWVersion", u"vcSoftwareVersion_", text, true},
                          });
    BuildQuerySQL();
}

} // namespace orv
