#pragma once

#include "db/edcBlobDaten.h"
#include "records/edcULastProfil.h"
#include "records/edcUntersuchung.h"
#include "records/edcUParAufn.h"
#include "records/edcUParAusw.h"
#include "records/edcUTrDat.h"

namespace orv {

// The stress (exercise) ECG: an examination whose kind code tells whether the test ran plain
// ("UBEKG"), with ergospirometry ("UBEKG_SPIRO"), with lactate sampling ("UBEKG_LAKTAT") or with both
// ("UBEKG_SPIRO_LAKTAT"), with its recording parameters, findings, ECG and IKG signals, trend curves,
// the load profile the test ran and the ECG measurement data. The sub-record codes begin with "UBEKG"
// in every variant. An update writes only the findings, the trend and the measurement data.
class TBelastungsEKG : public TUntersuchung {
public:
    TBelastungsEKG(const QString& asPatSur, TdmPat* dmPat);
    ~TBelastungsEKG() override;

    QString ClassName() const override { return QStringLiteral("TBelastungsEKG"); }

    bool InsertIntoDB(fb::Attachment* db, const TDataSetList& datasets, fb::Transaction* tr) override;
    bool UpdateInDB(fb::Attachment* db, const TDataSetList& datasets, fb::Transaction* tr) override;
    bool ReadFromDB(fb::Attachment* db, fb::Transaction* tr) override;
    bool DeleteFromDB(fb::Attachment* db, const TDataSetList& datasets, fb::Transaction* tr) override;
    // A load profile whose load form contains "SPIRO" (any case) marks the examination as an
    // ergospirometry before it is stored; a flag already set stays set.
    QString InsertIntoDBSur(fb::Attachment* db, const TDataSetList& datasets, fb::Transaction* tr) override;
    bool DeleteFromDB(fb::Attachment* db, DataSet* dataset, fb::Transaction* tr) override;
    // The row, then the sub-records in key order with the load profile last.
    bool ChangeCreateUserDate(fb::Attachment* db, fb::Transaction* tr) override;

    // Store the flag and rewrite the kind code from both flags (in memory; an update does not write
    // the examination row).
    virtual void SetbErgospirometrie(bool value);
    virtual void SetbLaktatUntersuchung(bool value);
    bool GetbErgospirometrie() const { return bErgospirometrie_; }
    bool GetbLaktatUntersuchung() const { return bLaktatUntersuchung_; }

    TUParAufn* uparAufn = nullptr;
    TUParAusw* uparAusw = nullptr;
    TBlobDaten* blobSignal = nullptr;
    TBlobDaten* blobIKGSignal = nullptr;
    TUTrDat* utrDat = nullptr;
    TULastProfil* ulastProfil = nullptr;
    TBlobDaten* blobVermessung = nullptr;

    static const UntersuchungsArt& Art();

private:
    void ereignisAusFlags();
    // A read sets the flags the stored kind code names and clears none.
    void flagsAusEreignis();

    bool bErgospirometrie_ = false;
    bool bLaktatUntersuchung_ = false;
};

} // namespace orv
