#pragma once

#include "db/edcDBObject.h"

#include <QString>

#include <memory>

namespace orv {

class ParAuswWindow;

class TRTAuswertung;

// The physician's findings on a training evaluation, a row of tbURTABef_ under the evaluation.
class TRTAuswBef : public TDBObject {
public:
    TRTAuswBef();
    ~TRTAuswBef() override;

    QString ClassName() const override { return QStringLiteral("TRTAuswBef"); }

    // The findings window; returns its last modal result (0 when no window can be shown).
    int Edit() override;
    // BefundetAm through edBefundetAm (empty for date 0), the rest through the bound controls.
    void EditFelderFuellen() override;
    bool EditFelderLesen() override;

    std::unique_ptr<ParAuswWindow> fmEdit;
    // The owning evaluation (not owned).
    TRTAuswertung* rtaAuswertung = nullptr;
};

} // namespace orv
