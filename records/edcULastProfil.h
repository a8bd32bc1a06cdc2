#pragma once

#include "db/edcDBObject.h"

namespace orv {

// The load profile a stress test ran, kept with the examination: one row of tbULastProfil_ under its
// examination. Its properties 1 to 66 agree position by position (name, column, kind of default) with
// those of the training load profile TLastProfil, which the storage operations copy in with
// CopyFrom(source, false, true) before saving; 67 to 69 are the sub-record code and the software.
// Unlike the training load profile it keeps no ergospirometry switch and no back reference.
class TULastProfil : public TDBObject {
public:
    TULastProfil();
    QString ClassName() const override { return QStringLiteral("TULastProfil"); }

    // Rows written before some columns existed hold NULL there: Typ and LBProtokoll become 1, the
    // lactate switches and both treadmill recovery kinds false, the lactate intervals 0, whenever their
    // value holds no number, after every read attempt. Every other value stays as read, null included.
    bool AfterRead(fb::Attachment* db, fb::Transaction* tr) override;
    QString windowLabel(const TEigenschaft& e) const override;
};

// A load profile's value as the load-profile window shows it (with its group or page where the label
// alone would name several), for both kinds of load profile; empty for a value the string table names.
QString loadProfileWindowLabel(const QString& property);

} // namespace orv
