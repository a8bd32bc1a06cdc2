// The trend curves of a training session: the property table.
#include "training/edcUTrTrDat.h"

#include "platform/DateTime.h"
#include "training/SessionColumns.h"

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

QVariant defaultOf(Kind kind) {
    switch (kind) {
    case Kind::Text:
        return QString();
    case Kind::Integer:
        return qint32(0);
    case Kind::DateTime:
        return QDateTime(tDateTimeEpoch(), QTime(0, 0));
    case Kind::Blob:
        break;
    }
    return {};
}

} // namespace

QString TUTrTrDat::PropertyName(int index) {
    return QLatin1String(kColumns[static_cast<size_t>(index)].property);
}

QString TUTrTrDat::ColumnName(int index) {
    return QLatin1String(kColumns[static_cast<size_t>(index)].column);
}

TUTrTrDat::TUTrTrDat() : TDBObject(nullptr) {
    asTabellenname = QStringLiteral("tbUTrTrDat_");
    training_detail::declareSessionKeys(*this);
    for (const Column& c : kColumns)
        training_detail::declareColumn(*this, c.property, c.column, c.mandatory, c.kind == Kind::Blob,
                                       defaultOf(c.kind));
    BuildQuerySQL();
}

TUTrTrDat::~TUTrTrDat() = default;

} // namespace orv
