#pragma once

#include "db/edcDBObject.h"

#include <QString>

namespace orv {

class TRehaTraining;

// The trend curves of one training session: load, pulse, blood pressure and rotational speed, each a
// sample count and a curve blob, with one interval for all of them. A session owns two of them, rows of
// tbUTrTrDat_: the measured trends ("URTRAINTRDAT"), written once, and the edited copy
// ("URTRAINEDTRDAT") that later updates write. The training hosts define the curves' bytes; they are
// stored, copied and read back unchanged. A plain property record: copying relies on the declaration
// order.
class TUTrTrDat : public TDBObject {
public:
    static constexpr int nPropertyCount = 14;
    static QString PropertyName(int index);
    static QString ColumnName(int index);

    TUTrTrDat();
    ~TUTrTrDat() override;

    QString ClassName() const override { return QStringLiteral("TUTrTrDat"); }
    // By what each count counts.
    QString windowLabel(const TEigenschaft& e) const override;

    // The owning session (not owned).
    TRehaTraining* rtrTraining = nullptr;
};

} // namespace orv
