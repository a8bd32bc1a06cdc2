#pragma once

#include "db/edcDBObject.h"
#include "records/ParAuswWindow.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace orv {

class TIPNTest;

// The recording values of an IPN fitness test as host programs exchange them: 108 bytes,
// little-endian, every field at its fixed offset; padding is 0. A char is the first byte of the text
// (WIN1252), a bool one byte 0 or 1.
struct TIPNAufnStruct {
    std::int32_t PatAlter;
    float PatGewicht;
    float PatGroesse;
    float PatBMI;
    char PatGeschlecht;
    std::uint8_t pad17[3];
    std::int32_t Typ;
    std::int32_t RuheHF;
    std::int32_t ZielHF;
    std::int32_t PatAlterEd;
    float PatGewichtEd;
    float PatGroesseEd;
    float PatBMIEd;
    char PatGeschlechtEd;
    std::uint8_t pad49[3];
    std::int32_t TypEd;
    std::int32_t RuheHFEd;
    std::int32_t ZielHFEd;
    std::int32_t ZielHFAuto;
    std::int32_t BBHFOffset;
    std::int32_t Sys;
    std::int32_t Dia;
    bool BetaBlocker;
    bool EinvstAusw;
    std::uint8_t pad82[2];
    std::int32_t ZielHFAutoEd;
    std::int32_t BBHFOffsetEd;
    std::int32_t SysEd;
    std::int32_t DiaEd;
    bool BetaBlockerEd;
    bool EinvstAuswEd;
    bool BDErfasst;
    bool BBErfasst;
    bool EAErfasst;
    bool BDErfasstEd;
    bool BBErfasstEd;
    bool EAErfasstEd;
};

// The evaluation values of an IPN fitness test as host programs exchange them: 1016 bytes,
// little-endian; the recorded values at 4 to 511, the edited twins at 512 to 1015 in the same order.
struct TIPNAuswStruct {
    static constexpr int kMaxMerker = 100;
    std::int32_t FreiVersion; // 3, 2, 1 (other content) or 0 (no Frei block)
    std::int32_t Intervall;
    std::int32_t DeltaLast;
    std::int32_t AnfangsLast;
    bool HFGrenzeErreicht;
    std::uint8_t pad17[3];
    std::int32_t ZHFIndex;
    std::int32_t HFErreicht;
    std::int32_t HFMerkerAnzahl;
    std::int32_t HFMerker[kMaxMerker];
    std::int32_t Score;
    std::int32_t SportTyp;
    bool ErschoepfungsAbbruch;
    std::uint8_t pad441[3];
    float EndeLast;
    float PWCSoll;
    float PWCErreicht;
    float AbsolutLeistung;
    std::uint8_t pad460[4];
    double FitnessIndex;
    std::int32_t BewertungGrob;
    std::int32_t BewertungFein;
    float PWCSollModeratAlt;
    float PWCSollModerat;
    std::int32_t KardAlter;
    std::int32_t AusdauerHFLB;
    std::int32_t AusdauerHFFR;
    std::int32_t FettVerbrnHFLB;
    std::int32_t FettVerbrnHFFR;
    std::int32_t NormStatus25;
    std::int32_t IntervallEd;
    std::int32_t DeltaLastEd;
    std::int32_t AnfangsLastEd;
    bool HFGrenzeErreichtEd;
    std::uint8_t pad525[3];
    std::int32_t ZHFIndexEd;
    std::int32_t HFErreichtEd;
    std::int32_t HFMerkerEdAnzahl;
    std::int32_t HFMerkerEd[kMaxMerker];
    std::int32_t ScoreEd;
    std::int32_t SportTypEd;
    bool ErschoepfungsAbbruchEd;
    std::uint8_t pad949[3];
    float EndeLastEd;
    float PWCSollEd;
    float PWCErreichtEd;
    float AbsolutLeistungEd;
    double FitnessIndexEd;
    std::int32_t BewertungGrobEd;
    std::int32_t BewertungFeinEd;
    float PWCSollModeratAltEd;
    float PWCSollModeratEd;
    std::int32_t KardAlterEd;
    std::int32_t AusdauerHFLBEd;
    std::int32_t AusdauerHFFREd;
    std::int32_t FettVerbrnHFLBEd;
    std::int32_t FettVerbrnHFFREd;
    std::int32_t NormStatus25Ed;
};

// Recording values of an IPN fitness test: one row of tbIPNParAufn_. Every value has its edited twin
// ("...Ed").
class TIPNParAufn : public TDBObject {
public:
    TIPNParAufn();
    QString ClassName() const override { return QStringLiteral("TIPNParAufn"); }
    QString windowLabel(const TEigenschaft& e) const override;

    // Structure <-> properties for host programs; a null structure does nothing. Nothing is caught: a
    // value that cannot be converted reaches the caller with the structure or record partly filled.
    virtual void FillStruct(TIPNAufnStruct* s);
    virtual void FillFields(TIPNAufnStruct* s);
    // Every edited twin gets its recorded value.
    virtual void RestoreOrgWerte();

    TIPNTest* ipnOwner = nullptr;
};

// Evaluation values and findings of an IPN fitness test: one row of tbIPNParAusw_. The blobs HFMerker
// and HFMerkerEd hold int32 n and n heart-rate marks; Frei holds the grades and the moderate PWC target
// in a versioned block (version 3: 8 values, version 2: 6 values). Edit shows the findings window.
class TIPNParAusw : public TDBObject {
public:
    TIPNParAusw();
    ~TIPNParAusw() override;
    QString ClassName() const override { return QStringLiteral("TIPNParAusw"); }
    QString windowLabel(const TEigenschaft& e) const override;

    int Edit() override;
    void EditFelderFuellen() override;
    bool EditFelderLesen() override;

    virtual void FillStruct(TIPNAuswStruct* s);
    virtual void FillFields(TIPNAuswStruct* s);
    virtual void RestoreOrgWerte();

    // The window of a running Edit; null otherwise.
    std::unique_ptr<ParAuswWindow> fmParAusw;
    TIPNTest* ipnOwner = nullptr;
};

// The layouts host programs rely on.
static_assert(sizeof(TIPNAufnStruct) == 108);
static_assert(offsetof(TIPNAufnStruct, PatAlter) == 0);
static_assert(offsetof(TIPNAufnStruct, PatGewicht) == 4);
static_assert(offsetof(TIPNAufnStruct, PatGroesse) == 8);
static_assert(offsetof(TIPNAufnStruct, PatBMI) == 12);
static_assert(offsetof(TIPNAufnStruct, PatGeschlecht) == 16);
static_assert(offsetof(TIPNAufnStruct, Typ) == 20);
static_assert(offsetof(TIPNAufnStruct, RuheHF) == 24);
static_assert(offsetof(TIPNAufnStruct, ZielHF) == 28);
static_assert(offsetof(TIPNAufnStruct, PatAlterEd) == 32);
static_assert(offsetof(TIPNAufnStruct, PatGewichtEd) == 36);
static_assert(offsetof(TIPNAufnStruct, PatGroesseEd) == 40);
static_assert(offsetof(TIPNAufnStruct, PatBMIEd) == 44);
static_assert(offsetof(TIPNAufnStruct, PatGeschlechtEd) == 48);
static_assert(offsetof(TIPNAufnStruct, TypEd) == 52);
static_assert(offsetof(TIPNAufnStruct, RuheHFEd) == 56);
static_assert(offsetof(TIPNAufnStruct, ZielHFEd) == 60);
static_assert(offsetof(TIPNAufnStruct, ZielHFAuto) == 64);
static_assert(offsetof(TIPNAufnStruct, BBHFOffset) == 68);
static_assert(offsetof(TIPNAufnStruct, Sys) == 72);
static_assert(offsetof(TIPNAufnStruct, Dia) == 76);
static_assert(offsetof(TIPNAufnStruct, BetaBlocker) == 80);
static_assert(offsetof(TIPNAufnStruct, EinvstAusw) == 81);
static_assert(offsetof(TIPNAufnStruct, ZielHFAutoEd) == 84);
static_assert(offsetof(TIPNAufnStruct, BBHFOffsetEd) == 88);
static_assert(offsetof(TIPNAufnStruct, SysEd) == 92);
static_assert(offsetof(TIPNAufnStruct, DiaEd) == 96);
static_assert(offsetof(TIPNAufnStruct, BetaBlockerEd) == 100);
static_assert(offsetof(TIPNAufnStruct, EinvstAuswEd) == 101);
static_assert(offsetof(TIPNAufnStruct, BDErfasst) == 102);
static_assert(offsetof(TIPNAufnStruct, BBErfasst) == 103);
static_assert(offsetof(TIPNAufnStruct, EAErfasst) == 104);
static_assert(offsetof(TIPNAufnStruct, BDErfasstEd) == 105);
static_assert(offsetof(TIPNAufnStruct, BBErfasstEd) == 106);
static_assert(offsetof(TIPNAufnStruct, EAErfasstEd) == 107);

static_assert(sizeof(TIPNAuswStruct) == 1016);
static_assert(offsetof(TIPNAuswStruct, FreiVersion) == 0);
static_assert(offsetof(TIPNAuswStruct, Intervall) == 4);
static_assert(offsetof(TIPNAuswStruct, DeltaLast) == 8);
static_assert(offsetof(TIPNAuswStruct, AnfangsLast) == 12);
static_assert(offsetof(TIPNAuswStruct, HFGrenzeErreicht) == 16);
static_assert(offsetof(TIPNAuswStruct, ZHFIndex) == 20);
static_assert(offsetof(TIPNAuswStruct, HFErreicht) == 24);
static_assert(offsetof(TIPNAuswStruct, HFMerkerAnzahl) == 28);
static_assert(offsetof(TIPNAuswStruct, HFMerker) == 32);
static_assert(offsetof(TIPNAuswStruct, Score) == 432);
static_assert(offsetof(TIPNAuswStruct, SportTyp) == 436);
static_assert(offsetof(TIPNAuswStruct, ErschoepfungsAbbruch) == 440);
static_assert(offsetof(TIPNAuswStruct, EndeLast) == 444);
static_assert(offsetof(TIPNAuswStruct, PWCSoll) == 448);
static_assert(offsetof(TIPNAuswStruct, PWCErreicht) == 452);
static_assert(offsetof(TIPNAuswStruct, AbsolutLeistung) == 456);
static_assert(offsetof(TIPNAuswStruct, FitnessIndex) == 464);
static_assert(offsetof(TIPNAuswStruct, BewertungGrob) == 472);
static_assert(offsetof(TIPNAuswStruct, BewertungFein) == 476);
static_assert(offsetof(TIPNAuswStruct, PWCSollModeratAlt) == 480);
static_assert(offsetof(TIPNAuswStruct, PWCSollModerat) == 484);
static_assert(offsetof(TIPNAuswStruct, KardAlter) == 488);
static_assert(offsetof(TIPNAuswStruct, AusdauerHFLB) == 492);
static_assert(offsetof(TIPNAuswStruct, AusdauerHFFR) == 496);
static_assert(offsetof(TIPNAuswStruct, FettVerbrnHFLB) == 500);
static_assert(offsetof(TIPNAuswStruct, FettVerbrnHFFR) == 504);
static_assert(offsetof(TIPNAuswStruct, NormStatus25) == 508);
static_assert(offsetof(TIPNAuswStruct, IntervallEd) == 512);
static_assert(offsetof(TIPNAuswStruct, DeltaLastEd) == 516);
static_assert(offsetof(TIPNAuswStruct, AnfangsLastEd) == 520);
static_assert(offsetof(TIPNAuswStruct, HFGrenzeErreichtEd) == 524);
static_assert(offsetof(TIPNAuswStruct, ZHFIndexEd) == 528);
static_assert(offsetof(TIPNAuswStruct, HFErreichtEd) == 532);
static_assert(offsetof(TIPNAuswStruct, HFMerkerEdAnzahl) == 536);
static_assert(offsetof(TIPNAuswStruct, HFMerkerEd) == 540);
static_assert(offsetof(TIPNAuswStruct, ScoreEd) == 940);
static_assert(offsetof(TIPNAuswStruct, SportTypEd) == 944);
static_assert(offsetof(TIPNAuswStruct, ErschoepfungsAbbruchEd) == 948);
static_assert(offsetof(TIPNAuswStruct, EndeLastEd) == 952);
static_assert(offsetof(TIPNAuswStruct, PWCSollEd) == 956);
static_assert(offsetof(TIPNAuswStruct, PWCErreichtEd) == 960);
static_assert(offsetof(TIPNAuswStruct, AbsolutLeistungEd) == 964);
static_assert(offsetof(TIPNAuswStruct, FitnessIndexEd) == 968);
static_assert(offsetof(TIPNAuswStruct, BewertungGrobEd) == 976);
static_assert(offsetof(TIPNAuswStruct, BewertungFeinEd) == 980);
static_assert(offsetof(TIPNAuswStruct, PWCSollModeratAltEd) == 984);
static_assert(offsetof(TIPNAuswStruct, PWCSollModeratEd) == 988);
static_assert(offsetof(TIPNAuswStruct, KardAlterEd) == 992);
static_assert(offsetof(TIPNAuswStruct, AusdauerHFLBEd) == 996);
static_assert(offsetof(TIPNAuswStruct, AusdauerHFFREd) == 1000);
static_assert(offsetof(TIPNAuswStruct, FettVerbrnHFLBEd) == 1004);
static_assert(offsetof(TIPNAuswStruct, FettVerbrnHFFREd) == 1008);
static_assert(offsetof(TIPNAuswStruct, NormStatus25Ed) == 1012);

} // namespace orv
