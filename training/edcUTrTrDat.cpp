// The trend curves of a training session: the property table.
#include "training/edcUTrTrDat.h"

#include "platform/DateTime.h"

#include <QDateTime>

namespace orv {

namespace {

enum class Kind { Text, Integer, DateTime, Blob };

struct Column {
    const char* property;
    const char* column;
    Kind kind;
    bool mandatory = false;
};

constexpr Column kColumns[TUTrTrDat::nPropertyCount] = {
    {"Ereignis", "vcEreignis_", Kind::Text, true},   {"Intervall", "dtIntervall_", Kind::DateTime},
    {"AnzahlLast", "nAnzahlLast_", Kind::Integer},   {"Lastkurve", "blLast_", Kind::Blob},
    {"AnzahlPuls", "nAnzahlPuls_", Kind::Integer},   {"Pulskurve", "blPuls_", Kind::Blob},
    {"AnzahlBD", "nAnzahlBD_", Kind::Integer},       {"BDIndizes", "blBDIndizes_", Kind::Blob},
    {"Systolenkurve", "blSystole_", Kind::Blob},     {"Diastolenkurve", "blDiastole_", Kind::Blob},
    {"AnzahlDrehzahl", "nAnzahlDZ_", Kind::Integer}, {"Drehzahlkurve", "blDrehzahl_", Kind::Blob},
    {"SWName", "vcSoftwareName_", Kind::Text, true}, {"SWVersion", "vcSoftwareVersion_", Kind::Text, true},
};

} // namespace

QString TUTrTrDat::PropertyName(int index) {
    return QLatin1String(kColumns[static_cast<size_t>(index)].property);
}

QString TUTrTrDat::ColumnName(int index) {
    return QLatin1String(kColumns[static_cast<size_t>(index)].column);
}

TUTrTrDat::TUTrTrDat() : TDBObject(nullptr) {
    asTabellenname = QStringLiteral("tbUTrTrDat_");
    const char* const foreignKeys[][2] = {{"FKUEreignis", "vcUEreignisSur_"},
                                          {"FKPatEreignis", "vcPatEreignisSur_"},
                                          {"FKPatient", "vcPatSur_"}};
    for (const auto& fk : foreignKeys) {
        const QString column = QLatin1String(fk[1]);
        auto e = std::make_unique<TEigenschaft>(QLatin1String(fk[0]), column, column, false, false, -1, 0,
                                                nullptr, nullptr, false);
        e->vWert = QString();
        AddForeignKey(std::move(e));
    }
    for (const Column& c : kColumns) {
        const QString column = QLatin1String(c.column);
        const bool blob = c.kind == Kind::Blob;
        auto e = std::make_unique<TEigenschaft>(QLatin1String(c.property), column, column, c.mandatory, blob,
                                                -1, 0, nullptr, nullptr, false);
        switch (c.kind) {
        case Kind::Text:
            e->vWert = QString();
            break;
        case Kind::Integer:
            e->vWert = qint32(0);
            break;
        case Kind::DateTime:
            e->vWert = QDateTime(tDateTimeEpoch(), QTime(0, 0));
            break;
        case Kind::Blob:
            break;
        }
        AddEigenschaft(std::move(e));
    }
    BuildQuerySQL();
}

TUTrTrDat::~TUTrTrDat() = default;

} // namespace orv
