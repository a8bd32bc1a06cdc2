#pragma once

#include "db/edcDBObject.h"

namespace orv {

class TUntersuchung;

// The recording parameters of one ECG examination: one row of tbUParAufn_ under its examination
// (recording time, sampling, display scale, filters, channel names, device and a free blob). Stored,
// read and updated by the record base when its examination drives it; the table's trigger gives a new
// row its key and its index row.
class TUParAufn : public TDBObject {
public:
    TUParAufn();
    QString ClassName() const override { return QStringLiteral("TUParAufn"); }

    // The examination that created it (not owned).
    TUntersuchung* untAkt = nullptr;
};

} // namespace orv
