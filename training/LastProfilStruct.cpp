// The conversion of a load profile to and from its 1760-byte image.
#include "db/VariantType.h"
#include "training/edcLastprofil.h"
#include "training/LastProfilInternal.h"

#include <QtEndian>

#include <cstring>

namespace orv {

using lastprofil_detail::blobBytes;
using lastprofil_detail::setBlobBytes;

namespace {

// Converts a load profile between the record's properties and the fixed image with its three entry
// vectors. FillStruct goes outward and SetFromStruct comes back. Both walk kFields, so a scalar's
// property name, offset and type are stated once and serve both directions. The load form, the
// ergospirometry flag and the treadmill protocols are handled beside that table, and the free-load
// tables pass through entriesOf and entriesInto. Each direction has an order to keep: outward the
// counts are taken from the vectors after these are filled, and back the ergospirometry flag is
// set before the load form that depends on it.
enum class FieldType { Int, Bool, Double };

// The type decides how many bytes are touched at the offset: 4 for Int, 1 for Bool, 8 for Double.
// It must match the member's declared type, since a Bool member listed as Int would also overwrite
// the three bytes behind it.
struct ImageField {
    const char* property;
    size_t offset;
    FieldType type;
    // A column added after the first release: a row from before it leaves NULL, which the image turns
    // into zero in the profile itself.
    bool later;
};

// The offset comes from the struct itself, so a row follows its member when the layout changes,
// but the type is not checked against the member. The AGHF row expands to the name "AGHF", offset
// 32, FieldType::Int and false.
#define ORV_FIELD(name, member, type, later)                                                                 \
    { name, offsetof(TLastProfilImage, member), FieldType::type, later }

// Every scalar of the image but the load-form code and the ergospirometry byte, which follow rules of
// their own.
const ImageField kFields[] = {
    ORV_FIELD("Nummer", nNummer, Int, false),
    ORV_FIELD("Anfangslast", nAnfangslast, Int, false),
    ORV_FIELD("Anfangslastdauer", nAnfangslastdauer, Int, false),
    ORV_FIELD("Stufenhoehe", nStufenhoehe, Int, false),
    ORV_FIELD("Stufendauer", nStufendauer, Int, false),
    ORV_FIELD("Rampensteigung", nRampensteigung, Int, false),
    ORV_FIELD("AGHFAktiv", bAGHFAktiv, Bool, false),
    ORV_FIELD("AGSysAktiv", bAGSysAktiv, Bool, false),
    ORV_FIELD("AGDiasAktiv", bAGDiasAktiv, Bool, false),
    ORV_FIELD("AGSTAktiv", bAGSTAktiv, Bool, false),
    ORV_FIELD("AGHF", nAGHF, Int, false),
    ORV_FIELD("AGSys", nAGSys, Int, false),
    ORV_FIELD("AGDias", nAGDias, Int, false),
    ORV_FIELD("AGST", nAGST, Int, false),
    ORV_FIELD("MaxLast", nMaxLast, Int, false),
    ORV_FIELD("E1Dauer", nE1Dauer, Int, false),
    ORV_FIELD("E2Dauer", nE2Dauer, Int, false),
    ORV_FIELD("E1Typ", bE1Typ, Bool, false),
    ORV_FIELD("E2Typ", bE2Typ, Bool, false),
    ORV_FIELD("E1AbsWert", nE1AbsWert, Int, false),
    ORV_FIELD("E2AbsWert", nE2AbsWert, Int, false),
    ORV_FIELD("E1RelWert", nE1RelWert, Int, false),
    ORV_FIELD("E2RelWert", nE2RelWert, Int, false),
    ORV_FIELD("BDIntervallLast", nBDIntervallLast, Int, false),
    ORV_FIELD("BDIntervallErholung", nBDIntervallErholung, Int, false),
    ORV_FIELD("BDMAuto", bBDMAuto, Bool, false),
    ORV_FIELD("AGVESAktiv", bAGVESAktiv, Bool, true),
    ORV_FIELD("AGVESMinute", nAGVESMinute, Int, true),
    ORV_FIELD("AGVTACHAktiv", bAGVTACHAktiv, Bool, true),
    ORV_FIELD("LaktatLaststufe", bLaktatLaststufe, Bool, true),
    ORV_FIELD("LaktatLastRampe", bLaktatLastRampe, Bool, true),
    ORV_FIELD("LaktatRampeMinute", nLaktatRampeMinute, Int, true),
    ORV_FIELD("LaktatErholung", bLaktatErholung, Bool, true),
    ORV_FIELD("LaktatErholungMinute", nLaktatErholungMinute, Int, true),
    ORV_FIELD("LaktatAuto", bLaktatAuto, Bool, true),
    ORV_FIELD("Typ", nTyp, Int, true),
    ORV_FIELD("LBProtokoll", nLBProtokoll, Int, true),
    ORV_FIELD("LBAnfangDauer", nLBAnfangDauer, Int, true),
    ORV_FIELD("LBAnfangGeschwindigkeit", dLBAnfangGeschwindigkeit, Double, true),
    ORV_FIELD("LBAnfangSteigung", dLBAnfangSteigung, Double, true),
    ORV_FIELD("LBStufeDauer", nLBStufeDauer, Int, true),
    ORV_FIELD("LBStufeGeschwindigkeit", dLBStufeGeschwindigkeit, Double, true),
    ORV_FIELD("LBStufeSteigung", dLBStufeSteigung, Double, true),
    ORV_FIELD("LBMaxGeschwindigkeit", dLBMaxGeschwindigkeit, Double, true),
    ORV_FIELD("LBMaxSteigung", dLBMaxSteigung, Double, true),
    ORV_FIELD("LBE1Dauer", nLBE1Dauer, Int, true),
    ORV_FIELD("LBE2Dauer", nLBE2Dauer, Int, true),
    ORV_FIELD("LBE1Typ", bLBE1Typ, Bool, true),
    ORV_FIELD("LBE2Typ", bLBE2Typ, Bool, true),
    ORV_FIELD("LBE1GeschwindigkeitAbsWert", dLBE1GeschwindigkeitAbsWert, Double, true),
    ORV_FIELD("LBE1SteigungAbsWert", dLBE1SteigungAbsWert, Double, true),
    ORV_FIELD("LBE1GeschwindigkeitRelWert", nLBE1GeschwindigkeitRelWert, Int, true),
    ORV_FIELD("LBE1SteigungRelWert", nLBE1SteigungRelWert, Int, true),
    ORV_FIELD("LBE2GeschwindigkeitAbsWert", dLBE2GeschwindigkeitAbsWert, Double, true),
    ORV_FIELD("LBE2SteigungAbsWert", dLBE2SteigungAbsWert, Double, true),
    ORV_FIELD("LBE2GeschwindigkeitRelWert", nLBE2GeschwindigkeitRelWert, Int, true),
    ORV_FIELD("LBE2SteigungRelWert", nLBE2SteigungRelWert, Int, true),
    ORV_FIELD("LaktatLBAutoStop", bLaktatLBAutoStop, Bool, true),
};

#undef ORV_FIELD

// The zero has the field's own kind, so a Bool property receives false and a Double property 0.0,
// not an integer 0.
QVariant profilStructZeroOf(FieldType type) {
    switch (type) {
    case FieldType::Int:
        return qint32(0);
    case FieldType::Bool:
        return false;
    case FieldType::Double:
        return 0.0;
    }
    return {};
}

// Copies by memcpy because the target is addressed as raw bytes. QVariant's conversions give zero
// for a null or unconvertible value, so such a property ends up as zero in the image.
void writeField(TLastProfilImage& image, const ImageField& f, const QVariant& v) {
    auto* at = reinterpret_cast<unsigned char*>(&image) + f.offset;
    switch (f.type) {
    case FieldType::Int: {
        const qint32 n = v.toInt();
        std::memcpy(at, &n, sizeof n);
        break;
    }
    case FieldType::Bool:
        *at = v.toBool() ? 1 : 0;
        break;
    case FieldType::Double: {
        const double d = v.toDouble();
        std::memcpy(at, &d, sizeof d);
        break;
    }
    }
}

// The inverse of writeField over the same offset and width. The result has the field's kind and is
// not null for the three listed types.
QVariant readField(const TLastProfilImage& image, const ImageField& f) {
    const auto* at = reinterpret_cast<const unsigned char*>(&image) + f.offset;
    switch (f.type) {
    case FieldType::Int: {
        qint32 n = 0;
        std::memcpy(&n, at, sizeof n);
        return n;
    }
    case FieldType::Bool:
        return *at != 0;
    case FieldType::Double: {
        double d = 0;
        std::memcpy(&d, at, sizeof d);
        return d;
    }
    }
    return {};
}

// The entries of a free-load blob: its count and as many entries behind it as it holds. A count beyond
// the blob's content (a damaged blob) is cut to the entries that are there, so nothing is allocated for
// entries that do not exist and the image never promises more than the arrays carry.
template <class Entry> std::vector<Entry> entriesOf(TEigenschaft* blob) {
    const QByteArray bytes = blobBytes(blob);
    // The count alone takes four bytes; anything shorter, an empty blob included, means no
    // entries.
    if (bytes.size() < 4) {
        return {};
    }
    const qint32 count = qFromLittleEndian<qint32>(bytes.constData());
    // Only whole entries count. A 41-byte blob of 16-byte entries has 37 bytes behind the count,
    // which makes 2 entries and ignores the last 5 bytes.
    const qsizetype available = (bytes.size() - 4) / static_cast<qsizetype>(sizeof(Entry));
    // A negative count becomes 0. A stored count of 5 with room for 2 entries gives 2.
    const qsizetype n = std::min<qsizetype>(std::max<qint32>(count, 0), available);
    std::vector<Entry> entries(static_cast<size_t>(n));
    if (n > 0) {
        std::memcpy(entries.data(), bytes.constData() + 4, static_cast<size_t>(n) * sizeof(Entry));
    }
    return entries;
}

// A free-load blob from the image's count and the entries beside it: empty unless both are there; no
// more entries than the array holds.
template <class Entry> void entriesInto(TEigenschaft* blob, qint32 count, const std::vector<Entry>& entries) {
    // The smaller of both sides wins: a count of 3 beside two entries stores two, and a count of 0
    // stores none even if the vector is filled.
    const qsizetype n =
        std::min<qsizetype>(std::max<qint32>(count, 0), static_cast<qsizetype>(entries.size()));
    QByteArray bytes;
    if (n > 0) {
        // Two blood-pressure points take 4 + 2 * 8 = 20 bytes. Without entries the array stays
        // empty, so not even a zero count is written.
        bytes.resize(4 + n * static_cast<qsizetype>(sizeof(Entry)));
        // The stored count is the limited one, not the parameter, so count and entries in the blob
        // agree.
        const qint32 written = static_cast<qint32>(n);
        std::memcpy(bytes.data(), &written, 4);
        std::memcpy(bytes.data() + 4, entries.data(), static_cast<size_t>(n) * sizeof(Entry));
    }
    setBlobBytes(blob, bytes);
}

} // namespace

// The gap bytes of the image are not touched here and keep what the caller passed in, so a
// value-initialised structure is needed for them to be zero. The call can also change the record,
// see the NULL handling below. A null pointer does nothing.
void TLastProfil::FillStruct(TLastProfilStruct* lps) {
    if (!lps) {
        return;
    }
    TLastProfilImage& image = lps->image;
    for (const ImageField& f : kFields) {
        TEigenschaft* e = EsName(QLatin1String(f.property));
        // The zero is put into the property as well as the image. For the older columns a NULL
        // stays in the property, and only the image gets the zero.
        if (f.later && !varIsNumber(e->vWert)) {
            e->vWert = profilStructZeroOf(f.type);
        }
        writeField(image, f, e->vWert);
    }
    // Seven characters cut off the ergospirometry suffix: BFSTUFE_SPIRO becomes BFSTUFE and gives
    // 1. BFFREI has only six, so it must match as a whole. The suffix is not lost, because the
    // flag has its own byte.
    const QString form = EsName(QStringLiteral("Belastungsform"))->vWert.toString().left(7);
    image.nBelastungsform = form == QLatin1String("BFSTUFE")   ? 1
                            : form == QLatin1String("BFRAMPE") ? 2
                            : form == QLatin1String("BFFREI")  ? 3
                                                               : 0;
    image.bErgospirometrie = GetbErgospirometrie() ? 1 : 0;
    // All five protocols go out, 5 * 296 = 1480 bytes, although SetFromStruct takes back only one
    // stage of each.
    std::memcpy(image.LBProfile, LBProfile.data(), sizeof image.LBProfile);

    lps->FRLastFrei = entriesOf<TFRLastFreiEintrag>(EsName(QStringLiteral("FRLastFrei")));
    lps->BDLFrei = entriesOf<TBDFreiEintrag>(EsName(QStringLiteral("BDLFrei")));
    lps->BDEFrei = entriesOf<TBDFreiEintrag>(EsName(QStringLiteral("BDEFrei")));
    // Taken from the vectors and not from the blobs, so a count that was cut while reading is also
    // cut in the image.
    image.nFRLastFreiAnzahl = static_cast<qint32>(lps->FRLastFrei.size());
    image.nBDLFreiAnzahl = static_cast<qint32>(lps->BDLFrei.size());
    image.nBDEFreiAnzahl = static_cast<qint32>(lps->BDEFrei.size());
    image.nFRLastFreiSlot = 0;
    image.nBDLFreiSlot = 0;
    image.nBDEFreiSlot = 0;
}

// Every scalar in kFields is overwritten, so a cleared structure sets them all to zero and empties
// the free-load blobs. The load form is the exception and keeps its value then. A null pointer
// does nothing.
void TLastProfil::SetFromStruct(const TLastProfilStruct* lps) {
    if (!lps) {
        return;
    }
    const TLastProfilImage& image = lps->image;
    SetbErgospirometrie(image.bErgospirometrie != 0);
    TEigenschaft* form = EsName(QStringLiteral("Belastungsform"));
    // Read back after the set, so the form's suffix follows the flag the record now holds.
    const bool spiro = GetbErgospirometrie();
    switch (image.nBelastungsform) {
    case 1:
        form->vWert = spiro ? QStringLiteral("BFSTUFE_SPIRO") : QStringLiteral("BFSTUFE");
        break;
    case 2:
        form->vWert = spiro ? QStringLiteral("BFRAMPE_SPIRO") : QStringLiteral("BFRAMPE");
        break;
    // The free form has one code with or without ergospirometry.
    case 3:
        form->vWert = QStringLiteral("BFFREI");
        break;
    // Code 0 or an unknown number leaves the load form as it was.
    default:
        break;
    }
    for (const ImageField& f : kFields) {
        EsName(QLatin1String(f.property))->vWert = readField(image, f);
    }
    // Only stage 10, which the user sets, is taken over. The other stages, names and stage counts
    // stay those of the record, whatever the image carries.
    for (int p = 0; p < kLBProfilAnzahl; ++p) {
        LBProfile[static_cast<size_t>(p)].Stufen[kLBStufeErholung] =
            image.LBProfile[p].Stufen[kLBStufeErholung];
    }
    entriesInto(EsName(QStringLiteral("FRLastFrei")), image.nFRLastFreiAnzahl, lps->FRLastFrei);
    entriesInto(EsName(QStringLiteral("BDLFrei")), image.nBDLFreiAnzahl, lps->BDLFrei);
    entriesInto(EsName(QStringLiteral("BDEFrei")), image.nBDEFreiAnzahl, lps->BDEFrei);
}

} // namespace orv
