#pragma once

#include "db/edcDBObject.h"
#include "records/ParAuswWindow.h"

#include <memory>

namespace orv {

class TLangzeitBlutdruckMessung;

// How the blood-pressure recorder was programmed: one row of tbLBDMParAufn_ under its measurement.
// Phase1Start and Phase2Start are the recorder's day and night starts; the other columns belong to the
// recorder import and are stored and read back unchanged.
class TLBDMParAufn : public TDBObject {
public:
    TLBDMParAufn();
    QString ClassName() const override { return QStringLiteral("TLBDMParAufn"); }
    QString windowLabel(const TEigenschaft& e) const override;
    int Edit() override { return 0; }
    void EditFelderFuellen() override { TDBObject::EditFelderFuellen(); }
    bool EditFelderLesen() override { return TDBObject::EditFelderLesen(); }

    TLangzeitBlutdruckMessung* lbdmOwner = nullptr;
};

// The findings and the evaluation results of a blood-pressure measurement: one row of tbLBDMParAusw_.
// The 84 result columns follow one pattern over the kinds Sys, Dias, Puls and the phases Tag, Nacht,
// Gesamt; the measurement moves its members in and out (VariablenLesen, VariablenFuellen). Edit shows
// the findings window.
class TLBDMParAusw : public TDBObject {
public:
    TLBDMParAusw();
    ~TLBDMParAusw() override;
    QString ClassName() const override { return QStringLiteral("TLBDMParAusw"); }
    QString windowLabel(const TEigenschaft& e) const override;

    int Edit() override;
    void EditFelderFuellen() override;
    bool EditFelderLesen() override;
    // Ausgelesen starts as an empty text, which its integer column stores as no value.
    bool BeforeWrite(fb::Attachment* db, fb::Transaction* tr) override;

    TLangzeitBlutdruckMessung* lbdmOwner = nullptr;
    // The window of a running Edit; null otherwise.
    std::unique_ptr<ParAuswWindow> fmParAusw;

    // The names of the result properties in column order ("SysMinTag", ..., "SysPulsKorRGesamt").
    static const QStringList& ErgebnisNamen();
};

} // namespace orv
