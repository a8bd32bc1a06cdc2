/*
 * Builds the properties of a training session's record: each helper makes a TEigenschaft that uses
 * one column text for both name arguments, gives it a start value and hands its ownership to the
 * record.
 */
#include "training/SessionColumns.h"

#include <memory>

namespace orv::training_detail {

namespace {

std::unique_ptr<TEigenschaft> sessionColumnProperty(const char* name, const char* column, bool mandatory,
                                                    bool blob) {
    const QString c = QLatin1String(column);
    return std::make_unique<TEigenschaft>(QLatin1String(name), c, c, mandatory, blob, -1, 0, nullptr, nullptr,
                                          false);
}

} // namespace

void declareSessionKeys(TDBObject& record) {
    const char* const keys[][2] = {{"FKUEreignis", "vcUEreignisSur_"},
                                   {"FKPatEreignis", "vcPatEreignisSur_"},
                                   {"FKPatient", "vcPatSur_"}};
    for (const auto& [name, column] : keys) {
        auto e = sessionColumnProperty(name, column, false, false);
        // A typed empty text instead of an invalid QVariant, so the key counts as a string from
        // the start.
        e->vWert = QString();
        record.AddForeignKey(std::move(e));
    }
}

TEigenschaft* declareColumn(TDBObject& record, const char* name, const char* column, bool mandatory,
                            bool blob, const QVariant& value) {
    auto e = sessionColumnProperty(name, column, mandatory, blob);
    // For a blob the passed value is ignored and vWert stays as the constructor left it.
    if (!blob)
        e->vWert = value;
    return record.AddEigenschaft(std::move(e));
}

} // namespace orv::training_detail
