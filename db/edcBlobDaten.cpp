/*
 * Describes a tbBlobs_ row as foreign keys and properties, from which the base class builds its
 * SQL and does the loading and saving.
 */
#include "db/edcBlobDaten.h"

namespace orv {

namespace {
std::unique_ptr<TEigenschaft> column(const QString& name, const QString& col, bool blob,
                                     const QString& value) {
    auto e = std::make_unique<TEigenschaft>(name, col, col, false, blob, -1, 0, nullptr, nullptr, false);
    // A blob's content travels through its stream, so a value passed for one is dropped.
    if (!blob)
        e->vWert = value;
    return e;
}
} // namespace

TBlobDaten::TBlobDaten() : TBlobDaten(QString(), QString(), QString()) {}

TBlobDaten::TBlobDaten(const QString& ueSur, const QString& peSur, const QString& patSur)
    : TDBObject(nullptr) {
    asTabellenname = QStringLiteral("tbBlobs_");
    // Foreign keys are written by the insert only; updates cover just the properties added below.
    FKUEreignis =
        AddForeignKey(column(QStringLiteral("FKUEreignis"), QStringLiteral("vcUEreignisSur_"), false, ueSur));
    FKPatEreignis = AddForeignKey(
        column(QStringLiteral("FKPatEreignis"), QStringLiteral("vcPatEreignisSur_"), false, peSur));
    FKPatient =
        AddForeignKey(column(QStringLiteral("FKPatient"), QStringLiteral("vcPatSur_"), false, patSur));
    Ereignis =
        AddEigenschaft(column(QStringLiteral("Ereignis"), QStringLiteral("vcEreignis_"), false, QString()));
    SWName =
        AddEigenschaft(column(QStringLiteral("SWName"), QStringLiteral("vcSoftwareName_"), false, QString()));
    SWVersion = AddEigenschaft(
        column(QStringLiteral("SWVersion"), QStringLiteral("vcSoftwareVersion_"), false, QString()));
    Inhalt = AddEigenschaft(column(QStringLiteral("Inhalt"), QStringLiteral("blInhalt_"), true, QString()));
    // Must stay last: it reads the table name and both lists, so a column added later would be
    // missing from the SQL.
    BuildQuerySQL();
}

} // namespace orv
