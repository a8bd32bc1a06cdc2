#pragma once

#include "db/edcDBObject.h"

#include <QString>

namespace orv {

class TRTAuswertung;

// The physician's findings on a training evaluation, a row of tbURTABef_ under the evaluation.
class TRTAuswBef : public TDBObject {
public:
    TRTAuswBef();
    ~TRTAuswBef() override;

    QString ClassName() const override { return QStringLiteral("TRTAuswBef"); }

    // The owning evaluation (not owned).
    TRTAuswertung* rtaAuswertung = nullptr;
};

} // namespace orv
