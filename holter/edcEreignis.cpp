/*
 * Holds ECG events, lists of events and a list of those lists looked up by text, together with the
 * sort orders and the binary form. Storage is nested: the outer list writes a count and calls each
 * event list, which writes its head and calls each event; reading follows the same path. Failure
 * at one level is passed up as false, and the stream may then stand in the middle of a record. The
 * lists hold plain pointers, and bFreeItems decides whether a destructor deletes what they point
 * to. AddEKGEreignis applies the sort order and the maximum, whereas Read does neither.
 */
#include "holter/edcEreignis.h"

#include "holter/StreamSupport.h"
#include "platform/StringTable.h"
#include "platform/Win1252.h"

#include <QIODevice>

#include <exception>
#include <memory>

namespace orv {

using holterstream::get;
using holterstream::put;

namespace {

// Smallest stored event: the fixed fields and a text of one 0 byte.
constexpr qint64 kMinEventBytes = 32 + 1;
// Smallest stored event list: kind, n, one text byte, maximum and count.
constexpr qint64 kMinEventListBytes = 16 + 1;

// The stored text: n = length + 1 limited to 256, the first n - 1 bytes (Windows-1252) and a 0 byte.
QByteArray storedText(const QString& text) {
    // The cut leaves room for the 0 byte: 300 bytes become 255 plus the 0, so n is 256. An empty
    // text gives n = 1.
    QByteArray bytes = toWin1252(text);
    if (bytes.size() > TEKGEreignis::kMaxTextBytes - 1)
        bytes.truncate(TEKGEreignis::kMaxTextBytes - 1);
    bytes.append('\0');
    return bytes;
}

void writeText(BinaryWriter& out, const QString& text) {
    const QByteArray bytes = storedText(text);
    out.writeInt32(qint32(bytes.size()));
    out.writeBytes(bytes);
}

// n and the text; a length the writer never produces (outside 1 .. 256) is a damaged stream: reading
// on after it would take every later field from the wrong place.
QString readText(BinaryReader& in) {
    const qint32 n = in.readInt32();
    if (n < 1 || n > TEKGEreignis::kMaxTextBytes)
        throw StreamError(QStringLiteral("Stored text length %1 outside 1 .. 256").arg(n));
    char buffer[TEKGEreignis::kMaxTextBytes];
    in.readRaw(buffer, n);
    // The text ends at the first 0 byte, or after n bytes if there is none, so the buffer needs no
    // terminator of its own.
    return fromWin1252(QByteArray(buffer, qstrnlen(buffer, uint(n))));
}

// Widened before the sign changes, because the most negative qint32 has no positive counterpart in
// 32 bits.
qint64 magnitude(qint32 v) {
    return v < 0 ? -qint64(v) : qint64(v);
}

// Compares instead of subtracting, so values far apart cannot overflow. Swapping the arguments
// gives descending order.
template <class T> int ascending(T a, T b) {
    return a < b ? -1 : (b < a ? 1 : 0);
}

// Null entries: 1 when they sort last, -1 when first; 2 when neither is null.
int nullOrder(const TEKGEreignis* a, const TEKGEreignis* b, bool nullLast) {
    // 2 lies outside the comparison results -1, 0 and 1, so it can tell the comparators to go on
    // to the fields.
    if (a && b)
        return 2;
    if (!a && !b)
        return 0;
    const int aFirst = a ? -1 : 1; // a is the event: it sorts before a null that goes last
    return nullLast ? aFirst : -aFirst;
}

} // namespace

// The string table holds the names in order of kind, starting at the base number.
QString ereignisArtName(int kind) {
    return LoadStr(kEreignisArtStringBase + kind);
}

// ---------------------------------------------------------------------------------------------
// TEKGEreignis

TEKGEreignis::TEKGEreignis(_TEKGEreignisArt eaTyp_, const QString& asText_, qint32 nStart_, qint32 nEnde_,
                           qint32 nAnzahl_, qint32 nHF_, qint32 nDauer_, bool bAuto_, bool bDrucken_,
                           quint8 byReserve_)
    : eaTyp(eaTyp_), asText(asText_), nStart(nStart_), nEnde(nEnde_), nAnzahl(nAnzahl_), nHF(nHF_),
      nDauer(nDauer_), bAuto(bAuto_), bDrucken(bDrucken_), byReserve(byReserve_) {}

// Starts from the default values and leaves the copying to Assign. A new field therefore has to be
// added there, or both copying constructors lose it.
TEKGEreignis::TEKGEreignis(const TEKGEreignis& other) : TEKGEreignis() {
    TEKGEreignis::Assign(&other);
}

// A null source is ignored by Assign, which leaves an event with the default values.
TEKGEreignis::TEKGEreignis(const TEKGEreignis* source) : TEKGEreignis() {
    TEKGEreignis::Assign(source);
}

void TEKGEreignis::Assign(const TEKGEreignis* source) {
    if (!source || source == this)
        return;
    asText = source->asText;
    nStart = source->nStart;
    nEnde = source->nEnde;
    nAnzahl = source->nAnzahl;
    nHF = source->nHF;
    nDauer = source->nDauer;
    bAuto = source->bAuto;
    bDrucken = source->bDrucken;
    byReserve = source->byReserve;
    bStreifen = source->bStreifen;
    eaTyp = source->eaTyp;
}

// An event without a text of its own is described by the name of its kind.
QString TEKGEreignis::GetasBeschreibung() const {
    return asText.isEmpty() ? ereignisArtName(eaTyp) : asText;
}

// Only the two kinds for atrial fibrillation or flutter, suspected and definite, have a code; -1
// means none.
int TEKGEreignis::GetHESEreignisCode(_TEKGEreignisArt kind) {
    switch (kind) {
    case ekgeVerdachtVorhofFlimmernFlattern:
        return 50;
    case ekgeVorhofFlimmernFlattern:
        return 51;
    default:
        return -1;
    }
}

// The record is put together in memory and handed over in one write. Kind and four single bytes
// take offsets 0 to 7, n is at 8 and the text at 12, followed by five 32-bit values. For the text
// "ab", n is 3, the tail starts at 15 and the record has 35 bytes. Read depends on exactly this
// order.
bool TEKGEreignis::Write(QIODevice* stream) const {
    if (!stream)
        return false;
    try {
        const QByteArray text = storedText(asText);
        QByteArray record(32 + text.size(), '\0');
        char* p = record.data();
        put<qint32>(p, qint32(eaTyp));
        put<quint8>(p + 4, bAuto ? 1 : 0);
        put<quint8>(p + 5, bDrucken ? 1 : 0);
        put<quint8>(p + 6, byReserve);
        put<quint8>(p + 7, bStreifen ? 1 : 0);
        put<qint32>(p + 8, qint32(text.size()));
        std::memcpy(p + 12, text.constData(), size_t(text.size()));
        char* tail = p + 12 + text.size();
        put<qint32>(tail, nAnzahl);
        put<qint32>(tail + 4, nHF);
        put<qint32>(tail + 8, nStart);
        put<qint32>(tail + 12, nEnde);
        put<qint32>(tail + 16, nDauer);
        BinaryWriter(stream).writeBytes(record);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

bool TEKGEreignis::Read(QIODevice* stream) {
    if (!stream)
        return false;
    // All three parts are read before a field is assigned, so a short stream or a bad text length
    // leaves the event as it was.
    try {
        BinaryReader in(stream);
        char head[8];
        in.readRaw(head, 8);
        const QString text = readText(in);
        char tail[20];
        in.readRaw(tail, 20);
        // Only the low 16 bits of the stored kind count: 0x00010005 is read as 5.
        eaTyp = _TEKGEreignisArt(qint16(get<qint32>(head)));
        bAuto = head[4] != 0;
        bDrucken = head[5] != 0;
        byReserve = quint8(head[6]);
        bStreifen = head[7] != 0;
        asText = text;
        nAnzahl = get<qint32>(tail);
        nHF = get<qint32>(tail + 4);
        nStart = get<qint32>(tail + 8);
        nEnde = get<qint32>(tail + 12);
        nDauer = get<qint32>(tail + 16);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

// ---------------------------------------------------------------------------------------------
// Comparators

int VergleicheEreignisBetragStart(const TEKGEreignis* a, const TEKGEreignis* b) {
    // Nulls are settled first, since the lines below dereference both events.
    if (const int n = nullOrder(a, b, true); n != 2)
        return n;
    if (const int c = ascending(magnitude(a->nStart), magnitude(b->nStart)))
        return c;
    return ascending(int(a->eaTyp), int(b->eaTyp));
}

// bAuto counts as 0 or 1, which puts manual events before automatic ones; within each group the
// order is that of VergleicheEreignisBetragStart.
int VergleicheEreignisManuellZuerst(const TEKGEreignis* a, const TEKGEreignis* b) {
    if (const int n = nullOrder(a, b, true); n != 2)
        return n;
    if (const int c = ascending(int(a->bAuto), int(b->bAuto)))
        return c;
    if (const int c = ascending(magnitude(a->nStart), magnitude(b->nStart)))
        return c;
    return ascending(int(a->eaTyp), int(b->eaTyp));
}

// Uses the signed start, unlike the two orders above: -500 comes before 100 here, but after it
// there.
int VergleicheEreignisStart(const TEKGEreignis* a, const TEKGEreignis* b) {
    if (const int n = nullOrder(a, b, true); n != 2)
        return n;
    if (const int c = ascending(a->nStart, b->nStart))
        return c;
    return ascending(int(a->eaTyp), int(b->eaTyp));
}

int VergleicheEreignisHFAb(const TEKGEreignis* a, const TEKGEreignis* b) {
    if (const int n = nullOrder(a, b, false); n != 2)
        return n;
    // The swapped arguments put the higher value first: 120 against 80 gives -1. Equal values give
    // 0, with no further criterion.
    return ascending(b->nHF, a->nHF);
}

// Shortest duration first, with null entries ahead of the events.
int VergleicheEreignisDauerAuf(const TEKGEreignis* a, const TEKGEreignis* b) {
    if (const int n = nullOrder(a, b, false); n != 2)
        return n;
    return ascending(a->nDauer, b->nDauer);
}

// Longest duration first, with null entries at the end.
int VergleicheEreignisDauerAb(const TEKGEreignis* a, const TEKGEreignis* b) {
    if (const int n = nullOrder(a, b, true); n != 2)
        return n;
    return ascending(b->nDauer, a->nDauer);
}

int VergleicheEreignisHFAufStart(const TEKGEreignis* a, const TEKGEreignis* b) {
    if (const int n = nullOrder(a, b, true); n != 2)
        return n;
    // Only events with equal nHF reach the second key, the start without its sign.
    if (const int c = ascending(a->nHF, b->nHF))
        return c;
    return ascending(magnitude(a->nStart), magnitude(b->nStart));
}

// Highest nHF first, but equal values still run by ascending start, as the arguments are swapped
// in the first key only.
int VergleicheEreignisHFAbStart(const TEKGEreignis* a, const TEKGEreignis* b) {
    if (const int n = nullOrder(a, b, false); n != 2)
        return n;
    if (const int c = ascending(b->nHF, a->nHF))
        return c;
    return ascending(magnitude(a->nStart), magnitude(b->nStart));
}

// ---------------------------------------------------------------------------------------------
// TEKGEreignisList

TEKGEreignisList::TEKGEreignisList(_TEKGEreignisArt eaTyp_, const QString& asText_)
    : eaTyp(eaTyp_), asText(asText_) {}

// Without bFreeItems the events outlive the list and somebody else has to delete them.
TEKGEreignisList::~TEKGEreignisList() {
    if (bFreeItems)
        TEKGEreignisList::FreeItems();
}

QString TEKGEreignisList::GetasBeschreibung() const {
    return asText.isEmpty() ? ereignisArtName(eaTyp) : asText;
}

// An index outside the list is ignored, and the event then stays with the caller.
void TEKGEreignisList::SetEKGEreignisse(int i, TEKGEreignis* event) {
    if (i >= 0 && i < Count())
        Put(i, event);
}

void TEKGEreignisList::FreeItems() {
    auto& items = entries();
    // Each pointer leaves the list before its event is deleted, so the list never holds a dangling
    // one.
    while (!items.empty()) {
        TEKGEreignis* event = items.back();
        items.pop_back();
        delete event;
    }
}

// The new event may itself be the one that Shrink drops. With a maximum of 3 and three events
// present, a fourth that sorts last is released at once, so callers must not rely on the pointer
// afterwards.
void TEKGEreignisList::AddEKGEreignis(TEKGEreignis* event) {
    if (!event)
        return;
    if (fnVergleich)
        InsertSorted(event, fnVergleich);
    else
        Add(event);
    if (nMaxEreignisse > 0)
        Shrink();
}

void TEKGEreignisList::SetnMaxEreignisse(int n) {
    nMaxEreignisse = n;
    Shrink();
}

// Drops from the end, which under a sort order means the events that rank last. A dropped event
// goes to releaseHook_ if one is set and is deleted otherwise, whatever bFreeItems says. A maximum
// of 0 or less means no limit.
void TEKGEreignisList::Shrink() {
    if (nMaxEreignisse <= 0)
        return;
    auto& items = entries();
    while (int(items.size()) > nMaxEreignisse) {
        TEKGEreignis* dropped = items.back();
        items.pop_back();
        if (releaseHook_)
            releaseHook_(dropped);
        else
            delete dropped;
    }
}

// Null entries count neither here nor as manual events, so the two counts can add up to less than
// Count().
int TEKGEreignisList::GetAutoEreignisseCount() const {
    int n = 0;
    for (const TEKGEreignis* e : entries())
        if (e && e->bAuto)
            ++n;
    return n;
}

int TEKGEreignisList::GetManEreignisseCount() const {
    int n = 0;
    for (const TEKGEreignis* e : entries())
        if (e && !e->bAuto)
            ++n;
    return n;
}

bool TEKGEreignisList::Write(QIODevice* stream) const {
    if (!stream)
        return false;
    try {
        BinaryWriter out(stream);
        out.writeInt32(qint32(eaTyp));
        writeText(out, asText);
        out.writeInt32(nMaxEreignisse);
        out.writeInt32(Count());
        // The count is already written at this point, so a null entry or a failed event leaves an
        // incomplete list on the stream.
        for (const TEKGEreignis* event : entries())
            if (!event || !event->Write(stream))
                return false;
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

// Appends to the events already present, in stored order. Kind, text and maximum are replaced
// before the count is checked, and events read before a failure stay in the list, so false does
// not mean unchanged.
bool TEKGEreignisList::Read(QIODevice* stream) {
    if (!stream)
        return false;
    try {
        BinaryReader in(stream);
        const qint32 kind = in.readInt32();
        const QString text = readText(in);
        const qint32 maximum = in.readInt32();
        const qint32 n = in.readInt32();
        eaTyp = _TEKGEreignisArt(qint16(kind));
        asText = text;
        nMaxEreignisse = maximum;
        // With 100 bytes left, at most 100 / 33 = 3 events fit, and a count of 4 is refused before
        // anything is reserved.
        if (!holterstream::countFits(in, n, kMinEventBytes))
            return false;
        SetCapacity(Count() + holterstream::reservationFor(in, n, kMinEventBytes));
        for (qint32 i = 0; i < n; ++i) {
            // The unique_ptr frees an event that fails to read; release passes a complete one to
            // the list.
            auto event = std::make_unique<TEKGEreignis>();
            if (!event->Read(stream))
                return false;
            Add(event.release());
        }
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

// ---------------------------------------------------------------------------------------------
// TEKGEreignisListList

TEKGEreignisListList::~TEKGEreignisListList() {
    if (bFreeItems)
        TEKGEreignisListList::FreeItems();
}

QString TEKGEreignisListList::Strings(int i) const {
    return i >= 0 && i < Count() ? entries_[size_t(i)].text : QString();
}

// The text is taken once, when the list is added. Later changes to the list's asText or eaTyp do
// not alter the key it is found by.
void TEKGEreignisListList::AddEKGEreignisList(TEKGEreignisList* list) {
    if (list)
        entries_.push_back({list->GetasBeschreibung(), list});
}

// Ignores case and returns the first match, so of two lists with the same text the second can be
// reached only by index or kind.
int TEKGEreignisListList::IndexOf(const QString& text) const {
    for (size_t i = 0; i < entries_.size(); ++i)
        if (entries_[i].text.compare(text, Qt::CaseInsensitive) == 0)
            return int(i);
    return -1;
}

TEKGEreignisList* TEKGEreignisListList::GetEKGEreignisListen(const QString& text) const {
    const int i = IndexOf(text);
    return i >= 0 ? entries_[size_t(i)].list : nullptr;
}

TEKGEreignis* TEKGEreignisListList::GetEKGEreignisse(const QString& text, int index) const {
    const TEKGEreignisList* list = GetEKGEreignisListen(text);
    return list ? list->GetEKGEreignisse(index) : nullptr;
}

// Swaps the pointer only: the entry keeps its text, and the list it held before is not deleted. An
// unknown text changes nothing.
void TEKGEreignisListList::SetEKGEreignisListen(const QString& text, TEKGEreignisList* list) {
    const int i = IndexOf(text);
    if (i >= 0)
        entries_[size_t(i)].list = list;
}

TEKGEreignisList* TEKGEreignisListList::GetEKGEreignisListenByIndex(int i) const {
    return i >= 0 && i < Count() ? entries_[size_t(i)].list : nullptr;
}

void TEKGEreignisListList::SetEKGEreignisListenByIndex(int i, TEKGEreignisList* list) {
    if (i >= 0 && i < Count())
        entries_[size_t(i)].list = list;
}

// Entries can hold a null list through the setters, hence the test; the first list of the kind
// wins.
TEKGEreignisList* TEKGEreignisListList::GetEKGEreignisListenByType(_TEKGEreignisArt kind) const {
    for (const Entry& e : entries_)
        if (e.list && e.list->eaTyp == kind)
            return e.list;
    return nullptr;
}

// Removes the entry but does not delete its list, which the caller must still hold if it is to be
// freed.
void TEKGEreignisListList::Delete(int i) {
    if (i >= 0 && i < Count())
        entries_.erase(entries_.begin() + i);
}

// Deletes the lists; whether their events go too depends on the bFreeItems of each list.
void TEKGEreignisListList::FreeItems() {
    while (!entries_.empty()) {
        TEKGEreignisList* list = entries_.back().list;
        entries_.pop_back();
        delete list;
    }
}

bool TEKGEreignisListList::Write(QIODevice* stream) const {
    if (!stream)
        return false;
    try {
        BinaryWriter(stream).writeInt32(Count());
        for (const Entry& e : entries_)
            if (!e.list || !e.list->Write(stream))
                return false;
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

// Appends to the present entries. When a later list fails, those completed before it remain.
bool TEKGEreignisListList::Read(QIODevice* stream) {
    if (!stream)
        return false;
    try {
        BinaryReader in(stream);
        const qint32 n = in.readInt32();
        // The smallest list takes 17 bytes, so 50 remaining bytes can hold at most two.
        if (!holterstream::countFits(in, n, kMinEventListBytes))
            return false;
        entries_.reserve(entries_.size() + size_t(holterstream::reservationFor(in, n, kMinEventListBytes)));
        for (qint32 i = 0; i < n; ++i) {
            auto list = std::make_unique<TEKGEreignisList>();
            if (!list->Read(stream)) {
                // Has to be set before the return, where the unique_ptr destroys the list and its
                // destructor looks at this flag.
                list->bFreeItems = true; // its events were read for it alone
                return false;
            }
            AddEKGEreignisList(list.release());
        }
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

} // namespace orv
