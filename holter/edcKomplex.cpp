/*
 * Turns heart beats and lists of them into byte records and back, and searches the lists by sample
 * position. A single beat and a whole list write through the same encode, so both give the same
 * bytes per beat; the list only gathers the records in a buffer first. The main list owns the
 * beats while other lists hold bare pointers to them, so a flag changed through one list shows in
 * the others. The position searches count on ascending order, which sorted insertion keeps and
 * which reading takes over as stored.
 */
#include "holter/edcKomplex.h"

#include "holter/StreamSupport.h"

#include <QIODevice>

#include <exception>
#include <vector>

namespace orv {

using holterstream::get;
using holterstream::put;

namespace {

// Indexed by detector type code, which is a different numbering from the category below: 1 is "N"
// here but "S" there.
constexpr char kTypeLetters[14] = {'A', 'N', 'S', 0, 0, 'V', 0, 0, 0, 0, 0, 0, 'P', 'U'};
constexpr char kCategoryLetters[6] = {'N', 'S', 'V', 'U', 'A', 'P'};

// hesClass fills this by position, so the field order must match its return values.
struct HESClass {
    quint8 byTyp;
    char cKlasse;
    quint16 nTemplate;
};

// Class fields of a beat of the outside HES analysis from its beat code.
HESClass hesClass(int code) {
    // A code and the same code plus 100 give the same class. Codes 80 and 180 leave type, letter
    // and template at zero, so the class letter is then a 0 character and not "U".
    switch (code) {
    case 0:
    case 100:
        return {13, 'U', 1};
    case 1:
    case 101:
        return {1, 'N', 1};
    case 2:
    case 102:
        return {1, 'N', 2};
    case 3:
    case 103:
        return {1, 'N', 3};
    case 4:
    case 104:
        return {1, 'N', 10};
    case 5:
    case 105:
        return {0, 'A', 5};
    case 65:
    case 165:
        return {12, 'P', 1};
    case 70:
    case 170:
        return {2, 'S', 1};
    case 80:
    case 180:
        return {0, 0, 0};
    default:
        break;
    }
    // Each code of this range has its own template number: 10 gives 2, 23 gives 15 and 60 gives
    // 52. The next range repeats this, so 123 gives 15 too.
    if (code >= 10 && code <= 60)
        return {5, 'V', quint16(code - 8)};
    if (code >= 110 && code <= 160)
        return {5, 'V', quint16(code - 108)};
    // Codes not handled above, such as 7, 62 or a negative one, get template 3, which keeps them
    // apart from code 0 with its template 1.
    return {13, 'U', 3};
}

} // namespace

char Kat2Class(_TKategorie kategorie) {
    const int k = int(kategorie);
    return k >= 0 && k < 6 ? kCategoryLetters[k] : 'U';
}

// Inverse of Kat2Class for the six categories; "U" itself comes back through the default branch.
_TKategorie Class2Kat(char klasse) {
    switch (klasse) {
    case 'N':
        return katN;
    case 'S':
        return katS;
    case 'V':
        return katV;
    case 'A':
        return katA;
    case 'P':
        return katP;
    default:
        return katU;
    }
}

char classLetterOfType(int byTyp) {
    return byTyp >= 0 && byTyp < 14 ? kTypeLetters[byTyp] : 0;
}

// ---------------------------------------------------------------------------------------------
// TEKGKomplex

TEKGKomplex::TEKGKomplex() = default;

TEKGKomplex::TEKGKomplex(qint32 nPos_, quint8 byTyp_, char cKlasse_, quint16 nTemplate_, quint8 byQuelle_,
                         qint32 nRR_, qint16 nBegin_, qint16 nEnd_, qint16 nOnset_, qint16 nOffset_,
                         qint16 nIsoLevel_, qint16 n0a, qint16 n0b, qint16 n0c, qint16 n0d, qint16 n0e,
                         qint16 nSTLevel_, qint16 n1a, qint16 n1b, qint16 n1c, qint16 n1d, qint16 n1e,
                         qint16 n1f, qint16 n1g, qint16 n1h, bool bRepraesentant_)
    : nPos(nPos_), byTyp(byTyp_), cKlasse(cKlasse_), nTemplate(nTemplate_), byQuelle(byQuelle_), nRR(nRR_),
      nEnd(nEnd_), nBegin(nBegin_), nOnset(nOnset_), nOffset(nOffset_),
      nIsoLevel(nIsoLevel_), nUnused1{n0a, n0b, n0c, n0d, n0e},
      nSTLevel(nSTLevel_), nUnused2{n1a, n1b, n1c, n1d, n1e, n1f, n1g, n1h}, bRepraesentant(bRepraesentant_) {
}

TEKGKomplex::TEKGKomplex(const QString& /*asText*/, quint32 nZeitMS_, qint16 nHESTyp_,
                         const std::array<qint16, 7>& nHESWerte_, bool bErweitert_, int nOffsetSamples,
                         int /*nFrei1*/, int /*nFrei2*/)
    : bErweitert(bErweitert_), nZeitMS(nZeitMS_), nHESTyp(nHESTyp_), nHESWerte(nHESWerte_) {
    // The division drops the remainder: 1234 ms with an offset of 1000 gives 246 samples and
    // position 1246. The sum is taken in 64 bits before it is narrowed.
    nPos = qint32(qint64(nOffsetSamples) + qint64(nZeitMS_ / 5u));
    const HESClass c = hesClass(nHESTyp_);
    byTyp = c.byTyp;
    cKlasse = c.cKlasse;
    nTemplate = c.nTemplate;
}

// Positions are computed wide and wrapped, so values read from a damaged stream cannot overflow.
int TEKGKomplex::GetnBeginAbs() const {
    // nBegin and nOnset are distances back from nPos, nOffset and nEnd distances forward. With
    // nPos 1000, nBegin 20 and nEnd 30 the beat spans 980 to 1030.
    return int(qint64(nPos) - nBegin);
}
int TEKGKomplex::GetnOnsetAbs() const {
    return int(qint64(nPos) - nOnset);
}
int TEKGKomplex::GetnOffsetAbs() const {
    return int(qint64(nPos) + nOffset);
}
int TEKGKomplex::GetnEndAbs() const {
    return int(qint64(nPos) + nEnd);
}

// The offsets are the file format and leave no padding: the last array ends at 35 + 16 = 51, and
// the flag byte completes the 52. decodeBlock must mirror every change made here.
void TEKGKomplex::encodeBlock(char* out) const {
    put<qint32>(out + 0, nPos);
    put<quint8>(out + 4, byTyp);
    put<quint8>(out + 5, quint8(cKlasse));
    put<quint16>(out + 6, nTemplate);
    put<quint8>(out + 8, byQuelle);
    put<qint32>(out + 9, nRR);
    put<qint16>(out + 13, nEnd);
    put<qint16>(out + 15, nBegin);
    put<qint16>(out + 17, nOnset);
    put<qint16>(out + 19, nOffset);
    put<qint16>(out + 21, nIsoLevel);
    for (int i = 0; i < 5; ++i)
        put<qint16>(out + 23 + 2 * i, nUnused1[size_t(i)]);
    put<qint16>(out + 33, nSTLevel);
    for (int i = 0; i < 8; ++i)
        put<qint16>(out + 35 + 2 * i, nUnused2[size_t(i)]);
    put<quint8>(out + 51, bRepraesentant ? 1 : 0);
}

void TEKGKomplex::decodeBlock(const char* in) {
    nPos = get<qint32>(in + 0);
    byTyp = get<quint8>(in + 4);
    cKlasse = char(get<quint8>(in + 5));
    nTemplate = get<quint16>(in + 6);
    byQuelle = get<quint8>(in + 8);
    nRR = get<qint32>(in + 9);
    nEnd = get<qint16>(in + 13);
    nBegin = get<qint16>(in + 15);
    nOnset = get<qint16>(in + 17);
    nOffset = get<qint16>(in + 19);
    nIsoLevel = get<qint16>(in + 21);
    for (int i = 0; i < 5; ++i)
        nUnused1[size_t(i)] = get<qint16>(in + 23 + 2 * i);
    nSTLevel = get<qint16>(in + 33);
    for (int i = 0; i < 8; ++i)
        nUnused2[size_t(i)] = get<qint16>(in + 35 + 2 * i);
    // Any non-zero byte counts as set, and encodeBlock writes it back as 1.
    bRepraesentant = get<quint8>(in + 51) != 0;
}

void TEKGKomplex::encode(char* out) const {
    if (writtenExtended()) {
        // The marker stands where a plain record has nPos, which lets Read tell the forms apart by
        // the first four bytes. The block follows at 4 and the extension at 56, 76 bytes in all.
        put<qint32>(out, kExtendedMarker);
        encodeBlock(out + 4);
        char* ext = out + 4 + kBlockBytes;
        put<quint32>(ext, nZeitMS);
        put<qint16>(ext + 4, nHESTyp);
        for (int i = 0; i < 7; ++i)
            put<qint16>(ext + 6 + 2 * i, nHESWerte[size_t(i)]);
    } else {
        encodeBlock(out);
    }
}

bool TEKGKomplex::Write(QIODevice* stream) const {
    if (!stream)
        return false;
    try {
        // Sized for the longer form; only streamBytes() of it are filled and written.
        char record[4 + kBlockBytes + kExtensionBytes];
        encode(record);
        BinaryWriter(stream).writeRaw(record, streamBytes());
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

bool TEKGKomplex::Read(QIODevice* stream) {
    if (!stream)
        return false;
    try {
        // The whole record is read before any field changes: a record cut short leaves the beat as it was.
        BinaryReader in(stream);
        char block[4 + kBlockBytes];
        // These four bytes are either the marker or already the position of a plain beat, so they
        // are looked at before the rest is fetched.
        in.readRaw(block, 4);
        const bool marker = get<qint32>(block) == kExtendedMarker;
        const char* start = block;
        // After a marker the whole block is read over it; otherwise the remaining 48 bytes go
        // behind the four already held. Either way the block starts at the front of the buffer.
        if (marker)
            in.readRaw(block, kBlockBytes);
        else
            in.readRaw(block + 4, kBlockBytes - 4);
        // A beat already set as extended expects the 20 extra bytes even without a marker. Reading
        // never clears bErweitert, so only a beat that starts with it false can take a plain
        // record.
        const bool extended = bErweitert || marker;
        char ext[kExtensionBytes];
        if (extended)
            in.readRaw(ext, kExtensionBytes);
        decodeBlock(start);
        if (extended) {
            bErweitert = true;
            nZeitMS = get<quint32>(ext);
            nHESTyp = get<qint16>(ext + 4);
            for (int i = 0; i < 7; ++i)
                nHESWerte[size_t(i)] = get<qint16>(ext + 6 + 2 * i);
        }
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

int VergleicheKomplexPos(const TEKGKomplex* a, const TEKGKomplex* b) {
    if (!a || !b)
        return a ? 1 : (b ? -1 : 0);
    // Compared, not subtracted, because the difference of two int32 positions can overflow.
    if (a->nPos != b->nPos)
        return a->nPos < b->nPos ? -1 : 1;
    return 0;
}

int VergleicheKomplexZeitPos(const TEKGKomplex* a, const TEKGKomplex* b) {
    if (!a || !b)
        return a ? 1 : (b ? -1 : 0);
    if (a->nZeitMS != b->nZeitMS)
        return a->nZeitMS < b->nZeitMS ? -1 : 1;
    if (a->nPos != b->nPos)
        return a->nPos < b->nPos ? -1 : 1;
    return 0;
}

// ---------------------------------------------------------------------------------------------
// TEKGKomplexList

TEKGKomplexList::~TEKGKomplexList() {
    // Virtual calls no longer reach a derived class in a destructor; the qualified name makes that
    // plain.
    if (bFreeItems)
        TEKGKomplexList::FreeItems();
}

// Lists that refer to the same beats are left with dangling pointers, so they must be emptied or
// destroyed before they are used again. The null slots left here make a later Write return false.
void TEKGKomplexList::FreeItems() {
    auto& items = entries();
    for (auto it = items.rbegin(); it != items.rend(); ++it) {
        delete *it;
        *it = nullptr;
    }
}

void TEKGKomplexList::AddEKGKomplex(TEKGKomplex* beat) {
    if (!beat)
        return;
    // The index is needed at once: SetnRepraesentant clears the flag on the list's other beats and
    // keeps it on this one.
    const int index = InsertSorted(beat, VergleicheKomplexPos);
    if (beat->bRepraesentant)
        SetnRepraesentant(index);
}

bool TEKGKomplexList::Write(QIODevice* stream) const {
    if (!stream)
        return false;
    try {
        BinaryWriter out(stream);
        out.writeInt32(Count());
        // Records go out in blocks: one device write per beat is most of the time of a day's list.
        constexpr int kBlockBytes = 64 * 1024;
        // This buffer size shares its name with the 52-byte block of a beat but is unrelated to
        // it. 1260 plain records fill 65520 bytes, so the next one causes a flush first.
        std::vector<char> buffer(kBlockBytes);
        int used = 0;
        for (const TEKGKomplex* beat : entries()) {
            // A freed slot ends the write with false, although the count and perhaps earlier
            // blocks are already out.
            if (!beat)
                return false;
            if (used + beat->streamBytes() > kBlockBytes) {
                out.writeRaw(buffer.data(), used);
                used = 0;
            }
            beat->encode(buffer.data() + used);
            used += beat->streamBytes();
        }
        out.writeRaw(buffer.data(), used);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

bool TEKGKomplexList::Read(QIODevice* stream) {
    if (!stream)
        return false;
    try {
        BinaryReader in(stream);
        const qint32 n = in.readInt32();
        // Checked against 52 bytes per beat, the shortest record; extended ones only need more.
        // This comes before the reservation, so a damaged count does not decide how much memory is
        // asked for.
        if (!holterstream::countFits(in, n, TEKGKomplex::kBlockBytes))
            return false;
        SetCapacity(Count() + holterstream::reservationFor(in, n, TEKGKomplex::kBlockBytes));
        for (qint32 i = 0; i < n; ++i) {
            // bErweitert starts out false, so the marker alone decides how each record is read.
            auto* beat = new TEKGKomplex(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                         0, 0, false);
            if (!beat->Read(stream)) {
                // The beat is not in the list yet, so nothing else would free it.
                delete beat;
                return false;
            }
            Add(beat);
        }
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

int TEKGKomplexList::FindeNaechstenKomplex(int nPos, int nVon, int nBis) const {
    const int count = Count();
    // Bounds outside the list widen to its ends instead of failing. A list with fewer than two
    // beats then has no pair and gives -1.
    if (nVon < 0 || nVon > count - 1)
        nVon = 0;
    if (nBis < 0 || nBis > count - 1)
        nBis = count - 1;
    if (nVon >= nBis)
        return -1;
    // The last matching pair: search from the top.
    for (int i = nBis - 1; i >= nVon; --i) {
        const TEKGKomplex* a = Items(i);
        const TEKGKomplex* b = Items(i + 1);
        if (a && b && a->nPos <= nPos && nPos <= b->nPos)
            return i;
    }
    return -1;
}

int TEKGKomplexList::FindeKomplexAnPos(int nPos, int nModus, int /*nUnbenutzt*/) const {
    auto key = [nModus](const TEKGKomplex* k) {
        switch (nModus) {
        case 1:
            return k->GetnBeginAbs();
        case 2:
            return k->GetnEndAbs();
        default:
            return int(k->nPos);
        }
    };
    const int count = Count();
    int lo = 0;
    int hi = count - 1;
    int mid = count / 2;
    while (hi - lo > 1) {
        const TEKGKomplex* k = Items(mid);
        if (!k)
            return -1; // a freed slot: the search cannot go on
        // Keys up to and including nPos move lo up, so the keys must ascend in the chosen mode,
        // not just the positions.
        if (key(k) > nPos)
            hi = mid;
        else
            lo = mid;
        mid = (lo + hi) / 2;
    }
    int i = lo;
    // For ascending keys this takes at most one step. With 100, 200, 300, 400, 500 and nPos 250
    // the bisection ends at 1 and the step gives 2; nPos 600 stays at 3, which is Count - 2. A
    // list of one beat gives 0.
    while (Items(i) && key(Items(i)) < nPos && i < count - 2)
        ++i;
    return i;
}

// An index without a beat leaves all flags as they are but is still stored, and
// GetekgkRepraesentant then returns null.
void TEKGKomplexList::SetnRepraesentant(int n) {
    if (TEKGKomplex* chosen = Items(n)) {
        for (TEKGKomplex* beat : entries())
            if (beat)
                beat->bRepraesentant = beat == chosen;
    }
    nRepraesentant = n;
}

void TEKGKomplexList::SetnAktKomplex(int n) {
    // -1 is accepted here, unlike for the start and end index. Other values outside the list are
    // ignored and the old index stays.
    if (n >= -1 && n < Count())
        nAktKomplex = n;
}

void TEKGKomplexList::SetnStartKomplex(int n) {
    if (n >= 0 && n < Count())
        nStartKomplex = n;
}

void TEKGKomplexList::SetnEndeKomplex(int n) {
    if (n >= 0 && n < Count())
        nEndeKomplex = n;
}

// ---------------------------------------------------------------------------------------------
// TEKGKomplexListList

TEKGKomplexListList::~TEKGKomplexListList() {
    if (bFreeItems)
        TEKGKomplexListList::FreeItems();
}

TEKGKomplexList* TEKGKomplexListList::GetEKGKomplexListen(int row, int column) const {
    // The index stays in 64 bits until it is checked, so a huge row cannot wrap into the table.
    // Row 2, column 3 is slot 113. Only the combined index is checked; callers must keep the
    // column below 55.
    const qint64 i = slot(row, column);
    return i >= 0 && i < Count() ? Items(int(i)) : nullptr;
}

void TEKGKomplexListList::SetEKGKomplexListen(int row, int column, TEKGKomplexList* list) {
    const qint64 i = slot(row, column);
    // Only slots that exist can be set, so the table has to be filled with Add first. Otherwise
    // the call does nothing and the list passed in stays with the caller.
    if (i >= 0 && i < Count())
        Put(int(i), list);
}

TEKGKomplex* TEKGKomplexListList::GetEKGKomplexe(int row, int column, int index) const {
    const TEKGKomplexList* list = GetEKGKomplexListen(row, column);
    return list ? list->GetEKGKomplexe(index) : nullptr;
}

void TEKGKomplexListList::FreeItems() {
    auto& items = entries();
    for (auto it = items.rbegin(); it != items.rend(); ++it) {
        // Each list's destructor decides about its beats: with its own bFreeItems false they live
        // on in the list that owns them.
        delete *it;
        *it = nullptr;
    }
}

} // namespace orv
