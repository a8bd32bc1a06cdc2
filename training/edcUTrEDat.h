#pragma once

#include "db/edcDBObject.h"
#include "training/TrEDatWindow.h"

#include <QString>

#include <memory>

namespace orv {

class TRehaTraining;

// The results of one training session: pulses, blood pressures, loads, the Borg rating, energy, the ends
// of the training phases, heart-rate and IDE values, averages, the findings with reporter, date and
// flags, and free slots the training hosts fill. A session owns two of them, rows of tbUTrEDat_: the
// measured results ("URTRAINEDAT"), written once, and the edited copy ("URTRAINEDEDAT") that receives
// the findings. A plain property record: columns, statements and copying follow the declaration order.
// Its findings dialog adds to the generic binding the findings date and the Borg rating (6 to 20 the
// classic scale, 100 to 111 the twelve steps of the modified scale, -1 no rating).
class TUTrEDat : public TDBObject {
public:
    static constexpr int nPropertyCount = 95;
    static QString PropertyName(int index);
    static QString ColumnName(int index);

    TUTrEDat();
    ~TUTrEDat() override;

    QString ClassName() const override { return QStringLiteral("TUTrEDat"); }
    // By what each result holds; the free values by their number.
    QString windowLabel(const TEigenschaft& e) const override;

    // An average load that is still the empty text goes to its integer column as no value; the record
    // holds the empty text again once the row is written.
    bool BeforeWrite(fb::Attachment* db, fb::Transaction* tr) override;
    bool AfterWrite(fb::Attachment* db, fb::Transaction* tr) override;

    // The findings dialog: shown again after every OK whose values cannot be taken over; returns the
    // window's last modal result (1 OK), 0 when no window layer is installed.
    int Edit() override;
    // The bound controls, the findings date ("dd.MM.yyyy hh:mm", empty for none) and the Borg list that
    // fits the rating (for no rating the one the setting "BorgSkalaModifiziert" names, with no entry).
    void EditFelderFuellen() override;
    // False with the error box when the findings date is no date; the record keeps its values then.
    bool EditFelderLesen() override;

    // The findings window while Edit runs, null otherwise.
    std::unique_ptr<TfmTrEDat> fmTrEDat;

    // The owning session (not owned).
    TRehaTraining* rtrTraining = nullptr;

private:
    bool bLastDurchschnittLeer_ = false;
};

} // namespace orv
