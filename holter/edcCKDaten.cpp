/*
 * Keeps nine rhythm marks and a strip position for each HRV interval of a Holter record, stores
 * them and turns them into a byte mask and a text table. Init builds fresh items from the record's
 * interval list and Read builds them from a stream; both pass them through Add, which links each
 * item back to its list. Through that link an item's setters make the list recompute bNonStandard.
 * Item k stands for interval k, so GetStatistikASCII relies on the record's interval list still
 * matching the items.
 */
#include "holter/edcCKDaten.h"

#include "ecg/HRVCalculator.h"
#include "holter/edcLZEKG.h"
#include "platform/BinaryStream.h"
#include "platform/DateTime.h"
#include "platform/MessageService.h"

#include <QIODevice>

#include <memory>

namespace orv {

namespace {

const QByteArray kTag = QByteArrayLiteral("RV24");

bool markeGueltig(int i) {
    return i >= 0 && i < TCKDaten::kMarken;
}

// Each known mark gives four characters; GetStatistikASCII puts one blank in front, which keeps
// the columns under their five-character headings.
QString markenText(quint8 v) {
    switch (v) {
    case TCKDaten::kNein:
        return QStringLiteral("   0");
    case TCKDaten::kHalb:
        return QStringLiteral(" 0.5");
    case TCKDaten::kJa:
        return QStringLiteral("   1");
    case TCKDaten::kNeun:
        return QStringLiteral("   9");
    case TCKDaten::kUnbekannt:
        return QStringLiteral("   ?");
    default:
        return {};
    }
}

// Whether one check of an interval is not clear: some finding present (a mark from 2 to 254), or no
// mark unknown and at least two half marks among the three findings.
bool nichtKlar(quint8 a, quint8 b, quint8 c) {
    auto sicher = [](quint8 v) {
        return v != TCKDaten::kNein && v != TCKDaten::kHalb && v != TCKDaten::kUnbekannt;
    };
    if (sicher(a) || sicher(b) || sicher(c))
        return true;
    // The order of the tests matters: 2, 255, 0 has already returned true above, whereas 1, 1, 255
    // ends here with false.
    if (a == TCKDaten::kUnbekannt || b == TCKDaten::kUnbekannt || c == TCKDaten::kUnbekannt)
        return false;
    // Only 0 and 1 are left here, so the sum counts the half marks: 1, 1, 0 gives 2 and is not
    // clear, 1, 0, 0 gives 1 and is clear.
    return a + b + c > 1;
}

} // namespace

// ---------------------------------------------------------------------------------------------------
// One interval's marks

quint8 TCKDaten::GetbyCKChecked(int i) const {
    return markeGueltig(i) ? byCKChecked[size_t(i)] : kUnbekannt;
}

void TCKDaten::SetbyCKChecked(int i, quint8 v) {
    if (markeGueltig(i))
        byCKChecked[size_t(i)] = v;
    refreshList();
}

bool TCKDaten::GetbCKChecked(int i) const {
    return markeGueltig(i) && (wCKMaske >> i & 1u) != 0;
}

// Changes the mask only; the mark bytes stay as they are. For i = 3 the bit is 8, which is set or
// masked out.
void TCKDaten::SetbCKChecked(int i, bool b) {
    if (markeGueltig(i)) {
        const quint16 bit = quint16(1u << i);
        wCKMaske = b ? quint16(wCKMaske | bit) : quint16(wCKMaske & ~bit);
    }
    refreshList();
}

void TCKDaten::SetnStreifenPos(int pos) {
    nStreifenPos = pos;
    refreshList();
}

bool TCKDaten::GetbNonStandard() const {
    return wCKMaske != 0 || nStreifenPos != -1;
}

// ckdlListe is null until the item is added, so a loose item can be changed without a list.
// Otherwise each call scans the list up to its first non-standard item.
void TCKDaten::refreshList() {
    if (ckdlListe)
        ckdlListe->RefreshStatus();
}

// Version 2 form: nine mark bytes and a four-byte position, 13 bytes in all. wCKMaske is not
// stored.
void TCKDaten::Write(QIODevice* stream) const {
    if (!stream)
        return;
    BinaryWriter out(stream);
    out.writeRaw(reinterpret_cast<const char*>(byCKChecked.data()), kMarken);
    out.writeInt32(nStreifenPos);
}

void TCKDaten::Read(QIODevice* stream) {
    if (!stream)
        return;
    // Both values go into locals first, so a stream that ends early throws before the item
    // changes. wCKMaske keeps its value.
    BinaryReader in(stream);
    std::array<quint8, kMarken> marken{};
    in.readRaw(reinterpret_cast<char*>(marken.data()), kMarken);
    const qint32 pos = in.readInt32();
    byCKChecked = marken;
    nStreifenPos = pos;
}

void TCKDaten::WriteV1(QIODevice* stream) const {
    if (!stream)
        return;
    BinaryWriter out(stream);
    out.writeUInt16(wCKMaske);
    out.writeInt32(nStreifenPos);
}

void TCKDaten::ReadV1(QIODevice* stream) {
    if (!stream)
        return;
    BinaryReader in(stream);
    const quint16 maske = in.readUInt16();
    const qint32 pos = in.readInt32();
    wCKMaske = maske;
    nStreifenPos = pos;
    // A mask of 5 sets marks 0 and 2 to kJa and the other seven to kNein.
    for (int i = 0; i < kMarken; ++i)
        byCKChecked[size_t(i)] = (wCKMaske >> i & 1u) != 0 ? kJa : kNein;
}

// ---------------------------------------------------------------------------------------------------
// The list

TCKDatenList::TCKDatenList(TLangzeitEKG* record) {
    // The result is dropped: a given record becomes the owner even when Init returns false.
    Init(record);
}

TCKDatenList::~TCKDatenList() {
    if (bFreeItems)
        FreeItems();
}

// A null record keeps the present owner, so Init(nullptr) rebuilds the items from that owner's
// current interval list.
bool TCKDatenList::Init(TLangzeitEKG* record) {
    if (record)
        lzekgOwner = record;
    if (!lzekgOwner || !lzekgOwner->hrvcHRV)
        return false;
    TNNArrayList* intervalle = lzekgOwner->hrvcHRV->prlIntervalle();
    if (!intervalle)
        return false;
    // Must come before Clear, which deletes the old items only when this flag is set.
    bFreeItems = true;
    Clear();
    nPCIntervall = intervalle->pciAkt();
    const int n = intervalle->nCount();
    SetCapacity(n);
    for (int k = 0; k < n; ++k)
        Add(new TCKDaten());
    return true;
}

void TCKDatenList::Add(TCKDaten* item) {
    if (!item)
        return;
    item->ckdlListe = this;
    // Adding can only turn the flag on; RefreshStatus and Clear turn it off.
    bNonStandard = bNonStandard || item->GetbNonStandard();
    PointerList<TCKDaten>::Add(item);
}

TCKDaten* TCKDatenList::GetCKDaten(int i) const {
    return Items(i);
}

void TCKDatenList::Clear() {
    if (bFreeItems)
        FreeItems();
    bNonStandard = false;
    PointerList<TCKDaten>::Clear();
}

void TCKDatenList::FreeItems() {
    // Going from the end leaves the lower indexes valid after each Delete.
    for (int i = Count() - 1; i >= 0; --i) {
        delete Items(i);
        Delete(i);
    }
}

void TCKDatenList::RefreshStatus() {
    bNonStandard = false;
    for (const TCKDaten* item : entries())
        if (item->GetbNonStandard()) {
            bNonStandard = true;
            break;
        }
}

bool TCKDatenList::Write(QIODevice* stream) const {
    if (!stream)
        return false;
    // A failure midway returns false, but whatever the device has already taken stays there.
    try {
        BinaryWriter out(stream);
        out.writeBytes(kTag);
        out.writeInt32(kVersion);
        out.writeInt32(nPCIntervall);
        out.writeInt32(Count());
        for (const TCKDaten* item : entries())
            item->Write(stream);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

bool TCKDatenList::Read(QIODevice* stream) {
    if (!stream)
        return false;
    try {
        BinaryReader in(stream);
        const QByteArray tag = in.readBytes(kTag.size());
        const qint32 version = in.readInt32();
        if (tag != kTag || (version != 1 && version != kVersion))
            return false;
        const qint32 intervall = in.readInt32();
        const qint32 anzahl = in.readInt32();
        const int groesse = version == kVersion ? TCKDaten::kGroesse : TCKDaten::kGroesseV1;
        // The interval selector sizes the exclusion mask and the count the items: neither is taken from a
        // damaged section.
        if (intervall < 1 || intervall > kPCIntervallMax)
            return false;
        // On a pipe only the sign can be checked. Elsewhere 130 remaining bytes allow at most ten
        // version 2 items of 13 bytes.
        if (anzahl < 0 || (!stream->isSequential() && anzahl > in.remaining() / groesse))
            return false;
        // Read whole before anything is replaced, so a section that ends inside an item leaves the list.
        std::vector<std::unique_ptr<TCKDaten>> neu;
        // A pipe's count is unproven, so no memory is set aside for it; the vector grows as items
        // really arrive.
        neu.reserve(size_t(stream->isSequential() ? 0 : anzahl));
        for (qint32 k = 0; k < anzahl; ++k) {
            auto item = std::make_unique<TCKDaten>();
            if (version == kVersion)
                item->Read(stream);
            else
                item->ReadV1(stream);
            neu.push_back(std::move(item));
        }
        bFreeItems = true;
        Clear();
        nPCIntervall = qint16(intervall);
        SetCapacity(int(neu.size()));
        for (auto& item : neu)
            Add(item.release());
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

int TCKDatenList::GetClearList(std::vector<quint8>& p) const {
    // The product is formed in 64 bits. A negative selector makes it negative and is turned away
    // before it becomes a size; an empty list gives 0 and an empty p.
    const qint64 n = qint64(Count()) * nPCIntervall * 3;
    p.clear();
    if (n < 0)
        return -1;
    try {
        p.assign(size_t(n), 0);
        for (int k = 0; k < Count(); ++k) {
            const TCKDaten* item = Items(k);
            for (int g = 0; g < 3; ++g) {
                // Check g takes the same grade of all three findings: g = 1 reads bytes 1, 4 and
                // 7, which are VHF2, VFF2 and AT2.
                if (!nichtKlar(item->byCKChecked[size_t(g)], item->byCKChecked[size_t(g + 3)],
                               item->byCKChecked[size_t(g + 6)]))
                    continue;
                // With nPCIntervall = 12, item 2 and check 1 start at 12 * 7 = 84 and fill bytes
                // 84 to 95.
                const size_t start = size_t(nPCIntervall) * size_t(g + 3 * k);
                std::fill_n(p.begin() + qsizetype(start), nPCIntervall, quint8(1));
            }
        }
    } catch (const std::exception&) {
        return -1;
    }
    return int(n);
}

QStringList* TCKDatenList::GetStatistikASCII(QStringList* liste) const {
    if (!lzekgOwner)
        return nullptr;
    if (liste)
        liste->clear();
    else
        liste = new QStringList();
    liste->append(QStringLiteral("T     VHF1 VHF2 VHF3 VFF1 VFF2 VFF3  AT1  AT2  AT3   MS"));
    try {
        TNNArrayList* intervalle = lzekgOwner->hrvcHRV ? lzekgOwner->hrvcHRV->prlIntervalle() : nullptr;
        for (int k = 0; k < Count(); ++k) {
            const TCKDaten* item = Items(k);
            TNNArray* a = intervalle ? intervalle->GetNNArrays(k) : nullptr;
            // Items and intervals are matched by index alone. A missing interval ends the table
            // here, and the message counts intervals from 1.
            if (!a)
                throw Error(QStringLiteral("Das HRV-Intervall %1 ist nicht vorhanden.").arg(k + 1));
            QString zeile = timeFromTDateTime(a->dtBeginn).toString(QStringLiteral("hh:mm"));
            for (quint8 v : item->byCKChecked)
                zeile += u' ' + markenText(v);
            zeile += QString::asprintf(" %4i", item->nStreifenPos > 0 ? 1 : 0);
            liste->append(zeile);
        }
    } catch (const std::exception& e) {
        showError(messageOf(e));
    }
    return liste;
}

} // namespace orv
