#pragma once

#include "records/edcUntersuchung.h"

#include <QString>

namespace orv {

class TBlobDaten;
class TUTrEDat;
class TUTrKDat;
class TUTrTrDat;

// One rehabilitation training session of a patient as a training host recorded it: an examination of
// kind "URTRAIN" with six sub-records: the key data the session ran with, the measured results and
// trends, written once with the session, the edited copies of both, which take the therapist's findings
// and are all that an update writes, and the session ECG. Stored as seven rows under one key batch in one
// transaction; a sub-record that is not stored fails the whole insert, so a session is never kept by
// halves. The session reports no progress; it keeps the window alive between its steps.
class TRehaTraining : public TUntersuchung {
public:
    TRehaTraining(const QString& asPatSur, TdmPat* dmPat);
    ~TRehaTraining() override;

    QString ClassName() const override { return QStringLiteral("TRehaTraining"); }

    bool InsertIntoDB(fb::Attachment* db, const TDataSetList& datasets, fb::Transaction* tr) override;
    // Writes the edited results and the edited trends only; false when one of them was not stored. An
    // edited copy the database holds no row for (a read found none) is left out.
    bool UpdateInDB(fb::Attachment* db, const TDataSetList& datasets, fb::Transaction* tr) override;
    // Needs the session key; false when a sub-record could not be read (a missing row is no failure:
    // that sub-record keeps its values).
    bool ReadFromDB(fb::Attachment* db, fb::Transaction* tr) override;
    bool DeleteFromDB(fb::Attachment* db, const TDataSetList& datasets, fb::Transaction* tr) override;
    // The session row and its six sub-records under seven keys from the database inserted into; the
    // session key, empty when anything failed (an own transaction is rolled back, a caller's left to the
    // caller).
    QString InsertIntoDBSur(fb::Attachment* db, const TDataSetList& datasets, fb::Transaction* tr) override;
    bool DeleteFromDB(fb::Attachment* db, DataSet* dataset, fb::Transaction* tr) override;
    // The session row, then the sub-records in key order; stops at the first failure.
    bool ChangeCreateUserDate(fb::Attachment* db, fb::Transaction* tr) override;

    // The edited copies start again from the measured data (every property, blobs whole; keys, foreign
    // keys and the copy's own code stay),
    // unless they were fixed by SetbSaveAsItIs. The copy's result; false when fixed.
    virtual bool ResetEditTrendDaten();
    virtual bool ResetEditErgebnisDaten();
    // A session given whole: the edited copies and the key data stay as they are.
    virtual void SetbSaveAsItIs(bool value);

    bool bSaveAsItIs = false;
    TUTrKDat* utrKDat = nullptr;
    TUTrEDat* utrEDat = nullptr;
    TUTrTrDat* utrTrDat = nullptr;
    TUTrEDat* utrEdEDat = nullptr;
    TUTrTrDat* utrEdTrDat = nullptr;
    TBlobDaten* blobEKG = nullptr;
    bool bEditTrendDatenFix = false;
    bool bEditErgebnisDatenFix = false;

    static const UntersuchungsArt& Art();
};

} // namespace orv
