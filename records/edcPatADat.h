#pragma once

#include "db/edcDBObject.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <array>
#include <functional>
#include <memory>

namespace orv {

class TExtDB;
class TPatient;
class PatADatWindow;

// One record of the anamnesis sheet in its stored byte form: a fixed part (little-endian int32
// numbers, one-byte flags, reserved bytes) followed by texts (int32 byte count and Windows-1252 bytes).
// The fixed part is kept as the bytes it is stored as, so reserved bytes read from a blob are written
// back unchanged; fields are reached by their offset.
template <int FixedSize, int TextCount> class TAnamneseRecord {
public:
    static constexpr int nFixedSize = FixedSize;
    static constexpr int nTextCount = TextCount;

    qint32 Version() const { return Int(0); }
    bool Flag(int offset) const { return fixed_.at(static_cast<size_t>(offset)) != 0; }
    void SetFlag(int offset, bool value) {
        fixed_.at(static_cast<size_t>(offset)) = value ? 1 : 0;
        bGeaendert = true;
    }
    qint32 Int(int offset) const {
        quint32 v = 0;
        for (int i = 3; i >= 0; --i)
            v = (v << 8) | fixed_.at(static_cast<size_t>(offset + i));
        return static_cast<qint32>(v);
    }
    void SetInt(int offset, qint32 value) {
        setIntRaw(offset, value);
        bGeaendert = true;
    }
    const QString& Text(int index) const { return texts_.at(static_cast<size_t>(index)); }
    void SetText(int index, const QString& value) {
        texts_.at(static_cast<size_t>(index)) = value;
        bGeaendert = true;
    }

    // The same fields and texts (whatever the change and unreadable-blob state).
    bool GleicherInhalt(const TAnamneseRecord& other) const {
        return fixed_ == other.fixed_ && texts_ == other.texts_;
    }

    // All fields zero, texts empty (version 0).
    void Clear() {
        fixed_.fill(0);
        for (QString& t : texts_)
            t.clear();
    }
    // Version 1, the fixed part as held, then the texts.
    QByteArray ToBytes();
    // Reads a stored record. False, with the record empty, for another version or an empty blob;
    // raises for a damaged one (cut short, a count below 0 or past the end), the record then empty.
    bool FromBytes(const QByteArray& bytes);

    // Changed since it was read (through the sheet or any setter).
    bool bGeaendert = false;
    // The blob as it was read when it held no readable version-1 record: written back unchanged until
    // the record is changed, so a sheet of another program version is not destroyed.
    QByteArray baUnlesbar;

private:
    void setIntRaw(int offset, qint32 value) {
        const auto v = static_cast<quint32>(value);
        for (int i = 0; i < 4; ++i)
            fixed_.at(static_cast<size_t>(offset + i)) = static_cast<quint8>((v >> (8 * i)) & 0xFF);
    }
    std::array<quint8, FixedSize> fixed_{};
    std::array<QString, TextCount> texts_{};
};

// Diagnoses: 72 fixed bytes, then 8 texts (offsets of the fields below).
using TDiagnosenStruct = TAnamneseRecord<72, 8>;
// Medication: 16 fixed bytes, then 1 text.
using TMedikamenteStruct = TAnamneseRecord<16, 1>;
// Echocardiography: 24 bytes.
using TEchoStruct = TAnamneseRecord<24, 0>;
// Exercise ECG: 32 bytes.
using TBEKGStruct = TAnamneseRecord<32, 0>;

// Field offsets of the four records and the texts of the diagnoses record, as the sheet names them.
namespace anamnese {
enum Diagnosen : int {
    AnginaPectoris = 4,
    GE = 8,
    ZnHerzinfarkt = 12,
    VWI = 13,
    HWI = 14,
    KHKSonstige = 15,
    RhythmusStoerungen = 16,
    VArrhythmien = 17,
    SVArrhythmien = 18,
    Vorhofflimmern = 19,
    AVBlock = 20,
    AVBlockGrad = 24,
    ArrhythmiaAbsoluta = 28,
    Schrittmacher = 29,
    ICD = 30,
    RhythmusSonstige = 31,
    PCI = 32,
    PCIStent = 33,
    ACB = 34,
    IMA = 35,
    MKErsatz = 36,
    AKErsatz = 37,
    TKErsatz = 38,
    PKErsatz = 39,
    EingriffeSonstige = 40,
    DCM = 41,
    HCM = 42,
    RCM = 43,
    ARVC = 44,
    NichtKlassifizierteCM = 45,
    SpezifischeCM = 46,
    CMSonstige = 47,
    Vitien = 48,
    SonstigeHerzerkrankungen = 49,
    PAVK = 50,
    ArterielleHypertonie = 51,
    DiabetesMellitus = 52,
    DiabetesTyp = 56,
    COPD = 60,
    Niereninsuffizienz = 61,
    BAA = 62,
    Aneurysma = 63,
    Orthopaedisch = 64,
    ErkrankungenSonstige = 65,
    NYHA = 68,
};
enum DiagnosenText : int {
    TextKHKSonstige = 0,
    TextRhythmusSonstige,
    TextEingriffeSonstige,
    TextSpezifischeCM,
    TextCMSonstige,
    TextVitien,
    TextSonstigeHerzerkrankungen,
    TextErkrankungenSonstige,
};
enum Medikamente : int {
    ACEHemmer = 4,
    Diuretika = 5,
    Betablocker = 6,
    Kalziumantagonisten = 7,
    TAH = 8,
    Antikoagulantien = 9,
    Lipidsenker = 10,
    Antiarrhythmika = 11,
    Digitalis = 12,
    Nitrate = 13,
    MedikamenteSonstige = 14,
};
enum Echo : int { Echokardiographie = 4, EF = 8, PE = 12, PLE = 16, LVKlasse = 20 };
enum BEKG : int {
    BelastungsEKG = 4,
    UnterBetablocker = 5,
    MuskErschoepfung = 6,
    Dyspnoe = 7,
    STSenkung = 8,
    AP = 9,
    AbbruchRhythmus = 10,
    Begrenzung = 11,
    RuheHF = 12,
    MaxHF = 16,
    MaxLast = 20,
    MaxSys = 24,
    MaxDia = 28,
};
} // namespace anamnese

// The anamnesis sheet of a patient: one row of tbPatTrADat_ with the four records in blobs. The patient
// gives it its key and foreign key and stores it with its own row.
class TPatADat : public TDBObject {
public:
    explicit TPatADat(TPatient* owner);
    ~TPatADat() override;
    QString ClassName() const override { return QStringLiteral("TPatADat"); }

    // Writes the four records into their blobs; a record that was unreadable and is unchanged goes back
    // byte for byte.
    bool BeforeWrite(fb::Attachment* db, fb::Transaction* tr) override;
    // Reads the four records from their blobs (another version or an empty blob: an empty record;
    // a damaged one: an empty record and the error box).
    bool AfterRead(fb::Attachment* db, fb::Transaction* tr) override;
    // By the patient it belongs to, whichever path writes it (also alone, from its own window).
    QString shownInBox() const override;
    QString windowLabel(const TEigenschaft& e) const override;
    // The diagnoses are a set of independent entries that several workstations tick: under the row's
    // lock only the entries changed here since they were read are written onto the diagnoses stored
    // now, so a diagnosis ticked elsewhere stays. One entry changed at both to different values keeps
    // the stored value and is named in a box; the rest is stored as every record stores it.
    bool UpdateInDB(fb::Attachment* db, const TDataSetList& datasets, fb::Transaction* tr) override;
    // The database component that owns the owning patient's data module, or null.
    TExtDB* GetedbOwner() const;

    // Opens the anamnesis sheet, filled from the records, and reads it back on OK, showing it again
    // while that fails; returns the last modal result (1 OK), 0 when no sheet could be made. Storing
    // is the caller's business.
    int Edit() override;
    // Fills the open sheet from the records.
    void EditFelderFuellen() override;
    // Takes the open sheet's state into the records; false (with the error box) when it cannot. A
    // record the sheet leaves as it was is not marked changed, so an unreadable blob stays as it is.
    bool EditFelderLesen() override;

    // The summaries, each built by a sheet of its own (never the one Edit shows) that is filled from
    // the records and not shown; empty on failure (with the error box) or without a sheet.
    QString GetasDiagnostik();
    QString GetasDiagnosen();
    QString GetasMedikation();
    QString GetasUntersuchungen();

    // The sheet while Edit shows it, else null.
    std::unique_ptr<PatADatWindow> fmPatADat;
    TDiagnosenStruct Diagnosen;
    TMedikamenteStruct Medikamente;
    TEchoStruct Echo;
    TBEKGStruct BEKG;
    TPatient* patOwner = nullptr;

private:
    // The diagnoses as read or last stored here; none before the first read.
    std::unique_ptr<TDiagnosenStruct> readDiagnosen_;
    QString Zusammenfassung(const std::function<QString(PatADatWindow&)>& text);
};

} // namespace orv
