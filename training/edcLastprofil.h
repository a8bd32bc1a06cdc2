#pragma once

#include "db/edcDBObject.h"

#include <QString>

namespace orv {

// One load profile of an ergometer or treadmill exercise test: device kind, load form, start load,
// recovery phases, alarm limits, blood-pressure and lactate schedules, treadmill values and the
// free-load tables. One row of tbLastprofil_.
//
// The 66 properties are declared in a fixed order that is part of the contract: the examination's own
// copy of a load profile declares the same properties in the same order and is filled position by
// position.
class TLastProfil : public TDBObject {
public:
    TLastProfil();

    QString ClassName() const override { return QStringLiteral("TLastProfil"); }

    // Number of properties, and the name and column of each in declaration order.
    static constexpr int nPropertyCount = 66;
    static QString PropertyName(int index);
    static QString ColumnName(int index);

    // The ergospirometry switch; the stage and ramp load forms follow it ("BFSTUFE" <-> "BFSTUFE_SPIRO",
    // "BFRAMPE" <-> "BFRAMPE_SPIRO"), every other load form stays as it is.
    void SetbErgospirometrie(bool value);
    bool GetbErgospirometrie() const { return bErgospirometrie_; }
    // Stores the flag; false also switches ergospirometry off.
    void SetbHideErgospirometrie(bool value);
    bool GetbHideErgospirometrie() const { return bHideErgospirometrie_; }

    // The switch follows the load form read; values a row from before their columns leaves empty get
    // their defaults (Typ and LBProtokoll 1, lactate and treadmill recovery switches off, lactate
    // intervals 0).
    bool AfterRead(fb::Attachment* db, fb::Transaction* tr) override;
    bool BeforeWrite(fb::Attachment* db, fb::Transaction* tr) override;
    bool CopyFrom(TDBObject* source, bool bFKKopieren, bool bIgnoreClass) override;

private:
    void ergospirometryFromLoadForm();

    bool bErgospirometrie_ = false;
    bool bHideErgospirometrie_ = false;
};

// Lets the schema update create load profiles (it fills missing profiles up to twenty).
void RegisterLastProfilForUpdate();

} // namespace orv
