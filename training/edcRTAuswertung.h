#pragma once

#include "records/edcUntersuchung.h"

#include <QString>

namespace orv {

class TBlobDaten;
class TRTAuswBef;
class TRTAuswPar;

// A training evaluation: the rehabilitation sessions of one patient over a period summarised in one
// content blob. An examination of kind "URTRAINAUSW" with three sub-records: the parameters (period and
// training kinds), the findings and the content. Stored as four rows under one key batch of seven in one
// transaction (each sub-record gets its own key and its index key); a sub-record that is not stored
// fails the whole insert. No progress reports; the window is kept alive between the steps.
class TRTAuswertung : public TUntersuchung {
public:
    TRTAuswertung(const QString& asPatName, const QString& asPatSur, TdmPat* dmPat);
    ~TRTAuswertung() override;

    QString ClassName() const override { return QStringLiteral("TRTAuswertung"); }

    bool InsertIntoDB(fb::Attachment* db, const TDataSetList& datasets, fb::Transaction* tr) override;
    // The evaluation row, then the parameters, content and findings.
    bool UpdateInDB(fb::Attachment* db, const TDataSetList& datasets, fb::Transaction* tr) override;
    // Needs the evaluation key; false when a sub-record could not be read.
    bool ReadFromDB(fb::Attachment* db, fb::Transaction* tr) override;
    bool DeleteFromDB(fb::Attachment* db, const TDataSetList& datasets, fb::Transaction* tr) override;
    // The evaluation key, empty when anything failed (an own transaction is rolled back).
    QString InsertIntoDBSur(fb::Attachment* db, const TDataSetList& datasets, fb::Transaction* tr) override;
    bool DeleteFromDB(fb::Attachment* db, DataSet* dataset, fb::Transaction* tr) override;
    // The evaluation row, then parameters, content and findings; stops at the first failure.
    bool ChangeCreateUserDate(fb::Attachment* db, fb::Transaction* tr) override;

    TRTAuswPar* RTAPar = nullptr;
    TBlobDaten* RTADat = nullptr;
    TRTAuswBef* RTABef = nullptr;
    bool bTemporaer = false;

    static const UntersuchungsArt& Art();
};

} // namespace orv
