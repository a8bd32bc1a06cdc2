#pragma once

#include "db/edcDBObject.h"

#include <QString>

namespace orv {

class TRehaTraining;

// The results of one training session: pulses, blood pressures, loads, the Borg rating, energy, the ends
// of the training phases, heart-rate and IDE values, averages, the findings with reporter, date and
// flags, and free slots the training hosts fill. A session owns two of them, rows of tbUTrEDat_: the
// measured results ("URTRAINEDAT"), written once, and the edited copy ("URTRAINEDEDAT") that receives
// the findings. A plain property record: columns, statements and copying follow the declaration order.
class TUTrEDat : public TDBObject {
public:
    static constexpr int nPropertyCount = 95;
    static QString PropertyName(int index);
    static QString ColumnName(int index);

    TUTrEDat();
    ~TUTrEDat() override;

    QString ClassName() const override { return QStringLiteral("TUTrEDat"); }

    // An average load that is still the empty text goes to its integer column as no value; the record
    // holds the empty text again once the row is written.
    bool BeforeWrite(fb::Attachment* db, fb::Transaction* tr) override;
    bool AfterWrite(fb::Attachment* db, fb::Transaction* tr) override;

    // The owning session (not owned).
    TRehaTraining* rtrTraining = nullptr;

private:
    bool bLastDurchschnittLeer_ = false;
};

} // namespace orv
