// The trend curves of a training session: the property table.
#include "training/edcUTrTrDat.h"

#include "platform/DateTime.h"
#include "training/SessionColumns.h"

#include <QDateTime>

namespace orv {

namespace {

// Declares the columns of a tbUTrTrDat_ row from one table, each with a type, a default and a mark
// for blobs. The constructor sets the table name, declares the session keys, walks the table in
// order and then builds the statements, so the row order here decides the column order. Nothing in
// this code looks into the curves: a count and its blob are separate properties, and whoever fills
// one has to keep the other in step.
enum class TrTrDatKind { Text, Integer, DateTime, Blob };

struct TrTrDatColumn {
    const char* property;
    const char* column;
    TrTrDatKind kind;
    bool mandatory = false;
};

// Keep the number of rows equal to nPropertyCount; a row short would leave null names at the end.
// Since records are copied by declaration order, a new property must not be slipped in without
// checking the code that copies.
constexpr TrTrDatColumn kTrTrDatColumns[TUTrTrDat::nPropertyCount] = {
    {"Ereignis", "vcEreignis_", TrTrDatKind::Text, true},   {"Intervall", "dtIntervall_", TrTrDatKind::DateTime},
    {"AnzahlLast", "nAnzahlLast_", TrTrDatKind::Integer},   {"Lastkurve", "blLast_", TrTrDatKind::Blob},
    {"AnzahlPuls", "nAnzahlPuls_", TrTrDatKind::Integer},   {"Pulskurve", "blPuls_", TrTrDatKind::Blob},
    {"AnzahlBD", "nAnzahlBD_", TrTrDatKind::Integer},       {"BDIndizes", "blBDIndizes_", TrTrDatKind::Blob},
    {"Systolenkurve", "blSystole_", TrTrDatKind::Blob},     {"Diastolenkurve", "blDiastole_", TrTrDatKind::Blob},
    {"AnzahlDrehzahl", "nAnzahlDZ_", TrTrDatKind::Integer}, {"Drehzahlkurve", "blDrehzahl_", TrTrDatKind::Blob},
    {"SWName", "vcSoftwareName_", TrTrDatKind::Text, true}, {"SWVersion", "vcSoftwareVersion_", TrTrDatKind::Text, true},
};

QVariant defaultOfTrTrDat(TrTrDatKind kind) {
    switch (kind) {
    case TrTrDatKind::Text:
        return QString();
    case TrTrDatKind::Integer:
        return qint32(0);
    case TrTrDatKind::DateTime:
        // The interval starts from the epoch and not from today, unlike the session times in
        // TUTrKDat, so a new record does not depend on the day it is made.
        return wallClock(tDateTimeEpoch());
    case TrTrDatKind::Blob:
        break;
    }
    return {};
}

} // namespace

// Valid for indexes 0 to 13, without a check.
QString TUTrTrDat::PropertyName(int index) {
    return QLatin1String(kTrTrDatColumns[static_cast<size_t>(index)].property);
}

QString TUTrTrDat::ColumnName(int index) {
    return QLatin1String(kTrTrDatColumns[static_cast<size_t>(index)].column);
}

namespace {

// The counts of the session's trends.
constexpr PropertyCaption kUTrTrDatCaptions[] = {
    {u"AnzahlBD", u"Anzahl der Blutdruckwerte"},
    {u"AnzahlDrehzahl", u"Anzahl der Drehzahlwerte"},
    {u"AnzahlLast", u"Anzahl der Lastwerte"},
    {u"AnzahlPuls", u"Anzahl der Pulswerte"},
};

} // namespace

// The four counts have captions of their own; for others, such as Pulskurve, the lookup gives an
// empty text and the base class names them.
QString TUTrTrDat::windowLabel(const TEigenschaft& e) const {
    const QString label = captionIn(kUTrTrDatCaptions, e.asName);
    return label.isEmpty() ? TDBObject::windowLabel(e) : label;
}

TUTrTrDat::TUTrTrDat() : TDBObject(nullptr) {
    asTabellenname = QStringLiteral("tbUTrTrDat_");
    training_detail::declareSessionKeys(*this);
    for (const TrTrDatColumn& c : kTrTrDatColumns)
        training_detail::declareColumn(*this, c.property, c.column, c.mandatory, c.kind == TrTrDatKind::Blob,
                                       defaultOfTrTrDat(c.kind));
    // Has to follow the loop, as the statements take in the properties declared so far.
    BuildQuerySQL();
}

TUTrTrDat::~TUTrTrDat() = default;

} // namespace orv
