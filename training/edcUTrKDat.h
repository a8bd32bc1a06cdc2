#pragma once

#include "db/edcDBObject.h"

#include <QString>

#include <memory>

namespace orv {

class TLastProfil;
class TPatient;
class TRehaTraining;

// The key data of one training session: the prescription in force when the session ran (copied from
// the patient's training key data and body values), the session's times, ECG settings, ergometer type
// and the software that stored it. One row of tbUTrKDat_, a sub-record of its session, which owns it,
// sets its keys and stores and reads it. The Ergometrie blob holds the session's load profile as the
// bare 1760-byte image; the free-load tables of the profile are not stored with a session.
class TUTrKDat : public TDBObject {
public:
    // Properties in declaration order (the column order of the statements).
    static constexpr int nPropertyCount = 59;
    static QString PropertyName(int index);
    static QString ColumnName(int index);

    TUTrKDat();
    ~TUTrKDat() override;

    QString ClassName() const override { return QStringLiteral("TUTrKDat"); }
    // As the key data window and the patient window name the values it keeps.
    QString windowLabel(const TEigenschaft& e) const override;

    // Ergometrie := the image of lpProfil with its three array slots zero, cut to 1760 bytes. False
    // when the blob has no stream.
    bool BeforeWrite(fb::Attachment* db, fb::Transaction* tr) override;
    // lpProfil from the first 1760 bytes of Ergometrie (a shorter blob gives an all-zero image); the
    // array slots and counts in the blob are never followed, the free-load lists come back empty. False
    // when the blob has no stream.
    bool AfterRead(fb::Attachment* db, fb::Transaction* tr) override;
    // Reads the record as the base does; key data given whole are never refilled from the patient.
    bool LoadFromStream(QIODevice* source, bool bMitName, bool bPruefen) override;

    // The patient's body values and training key data, in their order and with the value types they
    // hold. False (nothing changed) without a patient, with bSaveAsItIs set, or when the patient has no
    // training key data; errors go to the error box (values copied before stay).
    virtual bool FillFromPatPara(TPatient* patient);

    std::unique_ptr<TLastProfil> lpProfil;
    // The owning session (not owned).
    TRehaTraining* rtrTraining = nullptr;
    // The key data were given whole and must not be refilled from the patient.
    bool bSaveAsItIs = false;
};

} // namespace orv
