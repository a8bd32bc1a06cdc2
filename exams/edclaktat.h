#pragma once

#include "db/edcBlobDaten.h"
#include "records/edcULastProfil.h"
#include "records/edcUntersuchung.h"
#include "records/edcUParAufn.h"
#include "records/edcUParAusw.h"
#include "records/edcUTrDat.h"

namespace orv {

// The lactate test, kind "ULAKTAT" ("ULAKTATQARVLT" for a Qarv performance test): recording values and
// findings in the generic parameter records, the raw recording, the trend curves and the load profile
// the test ran, saved and read by the examination pattern. An update writes the findings, the raw
// recording and the trend only.
class TLaktatTest : public TUntersuchung {
public:
    TLaktatTest(const QString& asPatSur, TdmPat* dmPat);
    ~TLaktatTest() override;

    QString ClassName() const override { return QStringLiteral("TLaktatTest"); }

    bool InsertIntoDB(fb::Attachment* db, const TDataSetList& datasets, fb::Transaction* tr) override;
    bool UpdateInDB(fb::Attachment* db, const TDataSetList& datasets, fb::Transaction* tr) override;
    bool ReadFromDB(fb::Attachment* db, fb::Transaction* tr) override;
    bool DeleteFromDB(fb::Attachment* db, const TDataSetList& datasets, fb::Transaction* tr) override;
    QString InsertIntoDBSur(fb::Attachment* db, const TDataSetList& datasets, fb::Transaction* tr) override;
    bool DeleteFromDB(fb::Attachment* db, DataSet* dataset, fb::Transaction* tr) override;
    // Hooks of the record base; the kind's own insert and update do not run them for the row.
    bool BeforeWrite(fb::Attachment* db, fb::Transaction* tr) override;
    bool AfterRead(fb::Attachment* db, fb::Transaction* tr) override;
    bool ChangeCreateUserDate(fb::Attachment* db, fb::Transaction* tr) override;
    void MakeNew() override;

    // The kind code follows the flag: "ULAKTATQARVLT" when set, "ULAKTAT" otherwise.
    void SetbQarvLT(bool value);
    bool GetbQarvLT() const { return bQarvLT; }

    TUParAufn* uParAufn = nullptr;
    TUParAusw* uParAusw = nullptr;
    TBlobDaten* bdRohdaten = nullptr;
    TUTrDat* utrdTrend = nullptr;
    TULastProfil* ulpLastProfil = nullptr;
    // Set by host programs: after a successful save the creator and creation date the test carried
    // before are written back into the stored rows.
    bool bCreateUserDateBehalten = false;

    static const UntersuchungsArt& Art();

private:
    bool bQarvLT = false;
};

} // namespace orv
