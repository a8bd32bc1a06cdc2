#pragma once

#include "holter/PointerList.h"

#include <QStringList>
#include <QtGlobal>

#include <array>
#include <vector>

class QIODevice;

namespace orv {

class TLangzeitEKG;
class TCKDatenList;

// The rhythm check marks of one HRV interval: three grades each of atrial fibrillation (VHF1-3),
// atrial flutter (VFF1-3) and atrial tachycardia (AT1-3), and the strip position fixed for it.
class TCKDaten {
public:
    // Number of marks; mark i is byte i of byCKChecked and bit i of wCKMaske.
    static constexpr int kMarken = 9;
    // Mark values: not present, half (printed 0.5), present (1), 9, unknown (?).
    static constexpr quint8 kNein = 0;
    static constexpr quint8 kHalb = 1;
    static constexpr quint8 kJa = 2;
    static constexpr quint8 kNeun = 3;
    static constexpr quint8 kUnbekannt = 255;
    // Stored size of one item: version 2 (nine mark bytes, strip position) and version 1 (mask, position).
    static constexpr int kGroesse = 13;
    static constexpr int kGroesseV1 = 6;

    TCKDaten() = default;
    virtual ~TCKDaten() = default;
    TCKDaten(const TCKDaten&) = delete;
    TCKDaten& operator=(const TCKDaten&) = delete;

    // Mark i; 255 for an index outside 0 .. 8.
    virtual quint8 GetbyCKChecked(int i) const;
    // Stores v for 0 <= i <= 8; the list's status is recomputed in every case.
    virtual void SetbyCKChecked(int i, quint8 v);
    // Bit i of the older mask; false outside 0 .. 8.
    virtual bool GetbCKChecked(int i) const;
    virtual void SetbCKChecked(int i, bool b);
    virtual void SetnStreifenPos(int pos);
    // Whether the older mask or the strip position differ from a fresh item (the mark bytes do not count).
    virtual bool GetbNonStandard() const;

    // The stored item. A null stream does nothing; a stream that ends early throws StreamError.
    void Write(QIODevice* stream) const;
    void Read(QIODevice* stream);
    void WriteV1(QIODevice* stream) const;
    // Reads the mask and position and sets each mark byte to "present" where its bit is set, else 0.
    void ReadV1(QIODevice* stream);

    std::array<quint8, kMarken> byCKChecked{};
    quint16 wCKMaske = 0;
    qint32 nStreifenPos = -1;
    TCKDatenList* ckdlListe = nullptr; // the list the item was added to

private:
    void refreshList();
};

// One check item per HRV interval of a Holter record, rebuilt when the interval division changes. Stored
// in the analysis blob as "RV24", int32 version 2 (version 1 still read), int32 interval selector, int32
// count and the items.
class TCKDatenList : public PointerList<TCKDaten> {
public:
    // Tag and version the list writes; the version-1 form is still read.
    static constexpr int kVersion = 2;
    static constexpr int kKopfGroesse = 16;

    TCKDatenList() = default;
    explicit TCKDatenList(TLangzeitEKG* record); // then Init(record)
    ~TCKDatenList() override;

    // One empty item per interval of the owner's HRV calculator's interval list. A given record becomes
    // the owner. False without owner, calculator or interval list (the list is then unchanged).
    bool Init(TLangzeitEKG* record);
    // Appends; null is ignored.
    virtual void Add(TCKDaten* item);
    // Item i, null outside 0 .. Count() - 1.
    virtual TCKDaten* GetCKDaten(int i) const;
    // Frees the items when bFreeItems is set, then empties the list.
    void Clear();
    // Frees every item, last first, and removes it.
    void FreeItems();
    void RefreshStatus();

    // False for a null stream or a device that does not take the data.
    bool Write(QIODevice* stream) const;
    // True after reading version 2 or 1. Another tag or version, an interval selector outside 1 .. 288,
    // a count the stream cannot hold or a stream that ends inside an item leave the list as it was.
    bool Read(QIODevice* stream);

    // The exclusion mask of the interval statistics: per item three rows (checks 1 to 3) of one byte per
    // base unit, 1 where the check is not clear. p is replaced by Count() x nPCIntervall x 3 bytes; the
    // byte count, or -1 when the mask cannot be built.
    int GetClearList(std::vector<quint8>& p) const;

    // The marks as a text table: a header line and one line per item with the interval's begin time.
    // Fills and returns liste when given (cleared first), else a new list the caller owns; null without
    // owner. An error is shown in the error box; the lines added so far stay.
    QStringList* GetStatistikASCII(QStringList* liste) const;

    TLangzeitEKG* lzekgOwner = nullptr;
    qint16 nPCIntervall = 0;
    bool bFreeItems = false;
    bool bNonStandard = false;
};

} // namespace orv
