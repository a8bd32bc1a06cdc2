#pragma once

#include "records/edcUntersuchung.h"

#include <QString>

namespace orv {

class TBlobDaten;
class TRTAuswBef;
class TRTAuswPar;
struct _TWendmoorHL7Result;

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

    // Builds the content from the stored sessions of the period and kinds of the parameters: the header,
    // then one record per session in order of start, the header written again with the count at the end.
    // False without a database (the content is then an empty header) or when the query failed (error
    // box; the header then counts 0). Clears the new-flag on success.
    virtual bool DatenZusammenstellen(fb::Attachment* db, fb::Transaction* tr);

    // The HL7 summary of the current content into rec (allocated when null; the caller owns it). True
    // also for content without sessions or of another version (the record then keeps its initial
    // values); false when the content could not be read.
    bool FillWendmoorHL7Result(_TWendmoorHL7Result*& rec);

    TRTAuswPar* RTAPar = nullptr;
    TBlobDaten* RTADat = nullptr;
    TRTAuswBef* RTABef = nullptr;
    bool bTemporaer = false;

    static const UntersuchungsArt& Art();
};

} // namespace orv
