#pragma once

#include "db/edcBlobDaten.h"
#include "records/edcUntersuchung.h"
#include "records/edcUParAufn.h"
#include "records/edcUParAusw.h"
#include "records/edcUTrDat.h"

namespace orv {

// The rhythm ECG: an examination of kind "URYEKG" with its recording parameters, findings, ECG and IKG
// signals, trend curves and ECG measurement data. A parameters-only read still reads the trend; an
// update writes only the findings, the trend and the measurement data.
class TRhythmusEKG : public TUntersuchung {
public:
    TRhythmusEKG(const QString& asPatSur, TdmPat* dmPat);
    ~TRhythmusEKG() override;

    QString ClassName() const override { return QStringLiteral("TRhythmusEKG"); }

    bool InsertIntoDB(fb::Attachment* db, const TDataSetList& datasets, fb::Transaction* tr) override;
    bool UpdateInDB(fb::Attachment* db, const TDataSetList& datasets, fb::Transaction* tr) override;
    bool ReadFromDB(fb::Attachment* db, fb::Transaction* tr) override;
    bool DeleteFromDB(fb::Attachment* db, const TDataSetList& datasets, fb::Transaction* tr) override;
    QString InsertIntoDBSur(fb::Attachment* db, const TDataSetList& datasets, fb::Transaction* tr) override;
    bool DeleteFromDB(fb::Attachment* db, DataSet* dataset, fb::Transaction* tr) override;
    bool ChangeCreateUserDate(fb::Attachment* db, fb::Transaction* tr) override;

    TUParAufn* uparAufn = nullptr;
    TUParAusw* uparAusw = nullptr;
    TBlobDaten* blobSignal = nullptr;
    TBlobDaten* blobIKGSignal = nullptr;
    TUTrDat* utrDat = nullptr;
    TBlobDaten* blobVermessung = nullptr;

    static const UntersuchungsArt& Art();
};

} // namespace orv
