#pragma once

#include "db/edcDBObject.h"

namespace orv {

class TUntersuchung;

// The trend curves recorded during an examination: one row of tbUTrDat_ under its examination with the
// sampling interval and pairs of a value count and a curve blob (load, pulse, blood pressure, cadence,
// cardiac output, stroke volume, two ST channels, actions and ten free curves). The curves are stored
// and read whole; the host programs that record the examinations write and interpret them. A pure
// property list: every operation is the record base's, and nothing gets a default after reading.
class TUTrDat : public TDBObject {
public:
    TUTrDat();
    QString ClassName() const override { return QStringLiteral("TUTrDat"); }
    // By the trend each value holds or counts; the free trends by their number.
    QString windowLabel(const TEigenschaft& e) const override;

    // The examination that created it (not owned).
    TUntersuchung* untAkt = nullptr;
};

} // namespace orv
