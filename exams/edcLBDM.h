#pragma once

#include "db/edcBlobDaten.h"
#include "exams/edcLBDMPar.h"
#include "exams/LBDMAuswertung.h"
#include "records/edcUntersuchung.h"

namespace orv {

// The ambulatory (24-hour) blood-pressure measurement, kind "ULBDM": up to 350 readings of a recorder
// in the readings blob (int32 1, int32 n, n readings of 88 bytes), the recorder programming, the
// findings with the stored evaluation (TLBDMAuswertung), saved and read by the examination pattern.
// After a read the statistics are the stored ones; the split and the histograms are rebuilt from the
// readings.
class TLangzeitBlutdruckMessung : public TUntersuchung, public TLBDMAuswertung {
public:
    TLangzeitBlutdruckMessung(const QString& asPatSur, TdmPat* dmPat);
    ~TLangzeitBlutdruckMessung() override;

    QString ClassName() const override { return QStringLiteral("TLangzeitBlutdruckMessung"); }

    bool InsertIntoDB(fb::Attachment* db, const TDataSetList& datasets, fb::Transaction* tr) override;
    bool UpdateInDB(fb::Attachment* db, const TDataSetList& datasets, fb::Transaction* tr) override;
    bool ReadFromDB(fb::Attachment* db, fb::Transaction* tr) override;
    bool DeleteFromDB(fb::Attachment* db, const TDataSetList& datasets, fb::Transaction* tr) override;
    QString InsertIntoDBSur(fb::Attachment* db, const TDataSetList& datasets, fb::Transaction* tr) override;
    bool DeleteFromDB(fb::Attachment* db, DataSet* dataset, fb::Transaction* tr) override;
    bool ChangeCreateUserDate(fb::Attachment* db, fb::Transaction* tr) override;

    virtual void MessdatenVomBlobInsArray();
    virtual void MessDatenVomArrayInBlob();
    virtual void VariablenLesen();
    virtual void VariablenFuellen();
    bool AfterReadNeu(fb::Attachment* db, fb::Transaction* tr) override;
    bool BeforeWriteNeu(fb::Attachment* db, fb::Transaction* tr) override;

    TLBDMParAufn* lbdmParAufn = nullptr;
    TLBDMParAusw* lbdmParAusw = nullptr;
    TBlobDaten* bdMessdaten = nullptr;

    // True while the record holds no readings because it was read with bNurParameterLaden: an update
    // then writes the findings only and leaves the stored readings and the values derived from them.
    bool bOhneMesswerte = false;

    // The kind's declaration (the IPN and lactate tests follow the same protocol).
    static const UntersuchungsArt& Art();
};

} // namespace orv
