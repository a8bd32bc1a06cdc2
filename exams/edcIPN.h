#pragma once

#include "db/edcBlobDaten.h"
#include "exams/edcIPNPar.h"
#include "records/edcUntersuchung.h"
#include "records/edcUTrDat.h"

namespace orv {

// The IPN fitness test, kind "UIPN": recording values, evaluation with findings, the raw recording and
// the trend curves of a host program, saved and read by the examination pattern. The raw recording
// and the trend are stored and read unchanged. An update writes the two parameter records and the
// trend only.
class TIPNTest : public TUntersuchung {
public:
    TIPNTest(const QString& asPatSur, TdmPat* dmPat);
    ~TIPNTest() override;

    QString ClassName() const override { return QStringLiteral("TIPNTest"); }

    bool InsertIntoDB(fb::Attachment* db, const TDataSetList& datasets, fb::Transaction* tr) override;
    bool UpdateInDB(fb::Attachment* db, const TDataSetList& datasets, fb::Transaction* tr) override;
    bool ReadFromDB(fb::Attachment* db, fb::Transaction* tr) override;
    bool DeleteFromDB(fb::Attachment* db, const TDataSetList& datasets, fb::Transaction* tr) override;
    QString InsertIntoDBSur(fb::Attachment* db, const TDataSetList& datasets, fb::Transaction* tr) override;
    bool DeleteFromDB(fb::Attachment* db, DataSet* dataset, fb::Transaction* tr) override;
    bool ChangeCreateUserDate(fb::Attachment* db, fb::Transaction* tr) override;

    TIPNParAufn* ipnParAufn = nullptr;
    TIPNParAusw* ipnParAusw = nullptr;
    TBlobDaten* bdRohdaten = nullptr;
    TUTrDat* utrdTrend = nullptr;
    // Set by host programs: after a successful save the creator and creation date the test carried
    // before are written back into the stored rows.
    bool bCreateUserDateBehalten = false;

    static const UntersuchungsArt& Art();
};

} // namespace orv
