#pragma once

#include "db/edcDBObject.h"
#include "records/ParAuswWindow.h"

#include <memory>

namespace orv {

class TLangzeitEKG;

// The recording parameters of a Holter examination: one row of tbLZEKGParAufn_ (device, begin, end,
// channels, bytes per sample, sampling rate).
class TLZEKGParAufn : public TDBObject {
public:
    TLZEKGParAufn();
    QString ClassName() const override { return QStringLiteral("TLZEKGParAufn"); }
    int Edit() override { return 0; }
    void EditFelderFuellen() override { TDBObject::EditFelderFuellen(); }
    bool EditFelderLesen() override { return TDBObject::EditFelderLesen(); }

    TLangzeitEKG* lzekgOwner = nullptr; // not owned
};

// The evaluation of a Holter examination: one row of tbLZEKGParAusw_ with the analysis channels, the
// prematurity percentage, the HES choice, the findings texts and the state of the evaluation, which is
// kept as "0" to "3" in the therapist-key column. Ausgelesen and AnfangsZeitpunkt are written by the
// insert only.
class TLZEKGParAusw : public TDBObject {
public:
    TLZEKGParAusw();
    ~TLZEKGParAusw() override;
    QString ClassName() const override { return QStringLiteral("TLZEKGParAusw"); }

    // The findings window with the Holter extras: the indication caption, the Holter summary entry and,
    // when the setting "bZustandAnzeigen" asks for it, the state box. Returns the last modal result.
    int Edit() override;
    void EditFelderFuellen() override;
    bool EditFelderLesen() override;
    // Reads the four state columns (Zustand, BefundetDurch, BefundetAm, Befundet) of the row whose key
    // is set; a column without value leaves its property alone.
    bool ReadZustandFromDB(fb::Attachment* db, fb::Transaction* tr);

    // The items of the state box, in the order of the stored values 0 to 3.
    static const QStringList& ZustandTexte();
    // The stored state as a number: 0 when it is no number from 0 to 3.
    static int ZustandNummer(const QVariant& value);

    TLangzeitEKG* lzekgOwner = nullptr; // not owned
    // The window of a running Edit; null otherwise.
    std::unique_ptr<ParAuswWindow> fmParAusw;
    bool bZustandAnzeigen = false;
};

} // namespace orv
