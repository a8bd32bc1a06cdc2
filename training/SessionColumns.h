#pragma once

#include "db/edcDBObject.h"

#include <QVariant>

namespace orv::training_detail {

// The keys a training session's record hangs by: the examination event, the patient's event and the
// patient (all texts, empty at first).
void declareSessionKeys(TDBObject& record);

// One property of a session's record under its column name; a blob keeps no default. The property is
// returned for what only some columns need (a format).
TEigenschaft* declareColumn(TDBObject& record, const char* property, const char* column, bool mandatory,
                            bool blob, const QVariant& value);

} // namespace orv::training_detail
