#pragma once

#include "db/edcSysPar.h"
#include "platform/Error.h"
#include "platform/MemoryDataSet.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QIODevice;

namespace orv {

class DBKeySource;
class TdmPat;
class TZuweiserAdressen;

// A referrer list stream of another version, in its head or in one of its addresses (string 15330).
class EWrongZWVersion : public Error {
public:
    using Error::Error;
};

// One referring practice. Its record in the list stream: int32 version 1, Surrogat, one Aktiv byte and
// the 16 texts ZID ... Frei4; each text an int32 byte count and that many Windows-1252 bytes.
class TZuweiserAdresse {
public:
    TZuweiserAdresse() = default;
    virtual ~TZuweiserAdresse() = default;
    TZuweiserAdresse(const TZuweiserAdresse&) = default;
    TZuweiserAdresse(TZuweiserAdresse&&) noexcept = default;
    TZuweiserAdresse& operator=(const TZuweiserAdresse&) = default;
    TZuweiserAdresse& operator=(TZuweiserAdresse&&) noexcept = default;

    // One record at the stream's position. False for a null stream and for a record of another
    // version or a damaged one, with the error box.
    virtual bool Read(QIODevice* stream);
    virtual bool Write(QIODevice* stream);

    static constexpr qint32 kVersion = 1;
    // The least a stored record takes: version, two counts, the flag and 16 empty texts.
    static constexpr qint64 kMinRecordBytes = 4 + 4 + 1 + 16 * 4;

    bool Aktiv = false;
    QString Surrogat;
    QString ZID;
    QString MatchCode;
    QString Praxis1;
    QString Praxis2;
    QString Praxis3;
    QString Praxis4;
    QString StrasseNr;
    QString PLZ;
    QString Ort;
    QString Telefon;
    QString Fax;
    QString EMail;
    QString Frei1;
    QString Frei2;
    QString Frei3;
    QString Frei4;

    // Reads a record, raising on a wrong version or damaged data (the list reader's inner step).
    void readRecord(QIODevice* stream);
    void writeRecord(QIODevice* stream) const;
};

// The referrer dialog (TfmZuweiser) as the list drives it: the list's mirror as its data source, the
// list it works on, the two radio buttons (checking one runs the dialog's handler, which calls
// SetbNurAktive with the button's state), the grid's sort direction and field (a grid column showing the
// field reports a column sort, which the dialog passes to SetasSortField, SetbSortDesc and a sort of the
// mirror) and the modal showing: 1 a referrer chosen, 7 "no referrer", 2 closed. The window layer
// implements it and installs a factory.
class ZuweiserDialog {
public:
    virtual ~ZuweiserDialog() = default;
    virtual void setDataSource(MemoryDataSet* dataSet) = 0;
    virtual void setZuweiserAdressen(TZuweiserAdressen* liste) = 0;
    // Checks rbtnNurAktive (true) or rbtnAlle (false).
    virtual void setNurAktiveChecked(bool nurAktive) = 0;
    // dbgZuweiser's SetbSortDesc and SetstrSortFieldName.
    virtual void setGridSortDesc(bool desc) = 0;
    virtual void setGridSortFieldName(const QString& field) = 0;
    virtual int ShowModal() = 0;
};

using ZuweiserDialogFactory = std::function<std::unique_ptr<ZuweiserDialog>()>;

// Installs the factory for the process (an empty function: none) and returns the one installed before.
ZuweiserDialogFactory setZuweiserDialogFactory(ZuweiserDialogFactory factory);

// The practice's referrer list: owns its addresses, reads and writes the list stream (int32 version 1,
// int32 count, the records, the sort field as a string and the two flag bytes bSortDesc and bNurAktive),
// and keeps the mirror rxmdZwAdr that the referrer dialog shows and edits.
//
// A list whose last read failed (another version, a damaged stream) refuses to be written until a read
// succeeds: writing back the part that was read would replace every referrer of the practice.
class TZuweiserAdressen {
public:
    using TListSortCompare = int (*)(const TZuweiserAdresse*, const TZuweiserAdresse*);

    // Whether the list keeps the mirror. A list without one (rxmdZwAdr() is null) is for what nobody
    // shows: the stored list a save reads and merges into.
    enum class Mirror { Kept, None };

    // dmPat gives new keys (SPGETSURMUL_ through its ibspGetSurMul); may be null.
    explicit TZuweiserAdressen(DBKeySource* dmPat = nullptr, Mirror mirror = Mirror::Kept);
    virtual ~TZuweiserAdressen();
    TZuweiserAdressen(const TZuweiserAdressen&) = delete;
    TZuweiserAdressen& operator=(const TZuweiserAdressen&) = delete;

    virtual void Clear();
    // The whole list stream; bAppend adds its addresses to those held. False (with the error box) for
    // another version or a damaged stream; an empty stream is an empty list.
    virtual bool Read(QIODevice* stream, bool bAppend);
    // The whole list stream; unless bKeepList the list is first rebuilt from the mirror (MD2List).
    virtual bool Write(QIODevice* stream, bool bKeepList);
    // What Write does before its first byte: false (with the box) for a list whose last read failed or
    // when the rebuild from the mirror (unless bKeepList) fails. A list it accepts is written whole.
    bool PrepareWrite(bool bKeepList);
    virtual bool LoadFromFile(const QString& fileName);
    // Writes a new file beside the target and replaces the target only when it is complete.
    virtual bool SaveToFile(const QString& fileName);

    int Count() const { return int(items_.size()); }
    // Appends the address (the list owns it from then on) and returns its 1-based position; -1 for null.
    // An address without key gets a new one first when the list has a data module; an error of the key
    // procedure reaches the caller.
    int AddZuweiserAdresse(TZuweiserAdresse* adresse);
    int AddZuweiserAdresse(std::unique_ptr<TZuweiserAdresse> adresse);
    void DeleteZuweiserAdresse(int index);
    // 1-based; null outside 1 to Count.
    TZuweiserAdresse* GetZuweiserAdressen(int index) const;
    // Match code and ID compare upper-cased (a to z only) and trimmed; the key compares exactly.
    TZuweiserAdresse* GetZuweiserAdressenByMatchCode(const QString& matchCode) const;
    TZuweiserAdresse* GetZuweiserAdressenByID(const QString& id) const;
    TZuweiserAdresse* GetZuweiserAdressenBySurrogat(const QString& surrogat) const;
    void SetlscAktSort(TListSortCompare compare);
    TListSortCompare lscAktSort() const { return lscAktSort_; }

    // The mirror.
    void CreateFields();
    void List2MD();
    void MD2List();
    void SetasSortField(const QString& field);
    void SetbSortDesc(bool value);
    void SetbNurAktive(bool value);
    void CheckSortField();
    // The referrer dialog; errors reach the caller. Without an installed dialog nothing changes.
    bool Edit();

    const QString& asSortField() const { return asSortField_; }
    bool bSortDesc() const { return bSortDesc_; }
    bool bNurAktive() const { return bNurAktive_; }
    // Whether the last read failed, so that Write refuses.
    bool bReadFailed() const { return bReadFailed_; }
    DBKeySource* dmPat() const { return dmPat_; }

    // Several workstations keep the one stored list. The list remembers what the database held when it
    // was read from there or stored (TakeAsStored); a save then applies only the changes made here
    // since onto the list the database holds at that moment.
    void TakeAsStored();
    // The same, with the stream the database holds now, which this list was just read from or written
    // as: a save that finds that very stream stored again need not read it (StoredListOf). `version`:
    // the version of the stream's row, where it was read or written with the stream.
    void TakeAsStored(const QByteArray& storedStream, const std::optional<SysParRowVersion>& version = {});
    // The version of the row at which the database holds the stream given to TakeAsStored or
    // TakeOverAsStored; none when not known (or when this list was read only in part).
    const std::optional<SysParRowVersion>& storedVersion() const { return storedVersion_; }
    qsizetype storedStreamSize() const { return storedStream_.size(); }
    // The list the database holds at storedVersion(), made from what this list kept of it, without mirror.
    std::unique_ptr<TZuweiserAdressen> KeptStoredList() const;
    // The list the database holds as `stream`, without mirror, for a save to merge into: read from the
    // stream, or, when the stream is byte for byte the one given to TakeAsStored, made from what this
    // list kept of it. Null (with box 15330 or the damage) for a stream that cannot be read.
    std::unique_ptr<TZuweiserAdressen> StoredListOf(const QByteArray& stream) const;
    struct MergeResult {
        bool changedHere = false;
        // How staff know each referrer whose change here was not applied.
        QStringList conflicts;
    };
    // Applies this list's changes since TakeAsStored (referrers added, changed, removed; sort and
    // filter) onto `stored`. A referrer changed or removed here whose stored state is neither what was
    // read here nor this list's own stays as stored and is named in the conflicts.
    MergeResult MergeChangesInto(TZuweiserAdressen& stored) const;
    // Takes over the addresses, sort and filter of `other`; the mirror is filled anew with them. The
    // filling waits until the mirror is next used (shown, sorted, filtered or copied back): a save takes
    // over the merged list each time, and a list is saved far more often than its mirror is shown.
    void TakeOver(const TZuweiserAdressen& other);
    // TakeOver and TakeAsStored(storedStream, version) in one step, for a save that stored `merged` as
    // that stream; the addresses are taken out of `merged`, which is left empty.
    void TakeOverAsStored(TZuweiserAdressen&& merged, const QByteArray& storedStream,
                          const std::optional<SysParRowVersion>& version = {});
    // How staff know a referrer: its match code, else its practice.
    static QString shownName(const TZuweiserAdresse& adresse);

    // Key of the selected referrer, exchanged with the dialog.
    QString asAktSurrogat;
    // The mirror, owned by the list; filled first when a TakeOver left that to its next use.
    MemoryDataSet* rxmdZwAdr() const;

    static constexpr qint32 kVersion = 1;

    // Copies of addresses, each held on its own: a list of thousands in one block would be a block the
    // allocator maps and unmaps from the system at every save.
    using AddressCopies = std::vector<std::unique_ptr<const TZuweiserAdresse>>;

private:
    void rxmdZwAdrBeforeInsert(MemoryDataSet&) {}
    void rxmdZwAdrAfterInsert(MemoryDataSet&) {}
    void rxmdZwAdrBeforePost(MemoryDataSet& ds);
    void rxmdZwAdrAfterPost(MemoryDataSet& ds);
    bool rxmdZwAdrOnFilterRecord(const MemoryDataSet::Record& record) const;
    void sortMirror() const;
    // The addresses are `taken`, held as they are, and the mirror is to show `shown`, a copy of them.
    void takeOverAddresses(std::vector<std::unique_ptr<TZuweiserAdresse>> taken,
                           std::shared_ptr<const AddressCopies> shown, const TZuweiserAdressen& other);
    // Fills the mirror with these rows and sorts it once after the last one.
    void fillMirror(const std::vector<const TZuweiserAdresse*>& rows) const;
    // Fills the mirror with what a TakeOver left to be shown, if anything.
    void catchUpMirror() const;
    QString newKey();
    void refuseWrite() const;

    std::vector<std::unique_ptr<TZuweiserAdresse>> items_;
    // Never null; shared with the mirror's pending copy after a TakeOverAsStored.
    std::shared_ptr<const AddressCopies> stored_ = std::make_shared<const AddressCopies>();
    QString storedSortField_;
    QByteArray storedStream_; // empty: not known
    std::optional<SysParRowVersion> storedVersion_;
    bool storedSortDesc_ = false;
    bool storedNurAktive_ = false;
    TListSortCompare lscAktSort_ = nullptr;
    std::unique_ptr<MemoryDataSet> rxmdZwAdr_;
    QString asSortField_;
    bool bSortDesc_ = false;
    DBKeySource* dmPat_;
    bool bNurAktive_ = false;
    bool bReadFailed_ = false;
    mutable bool bFillingMirror_ = false; // List2MD sorts once after its last row
    // The addresses as the last TakeOver took them, while the mirror does not show them yet. Kept
    // apart from the list so that the mirror, when filled, shows exactly what was taken over, as if it
    // had been filled right then (a change of the list after that is not in the mirror).
    mutable std::shared_ptr<const AddressCopies> mirrorPending_;
};

// The patient's referrer list, as TPatient::GetzalAkt and FreeZuweiser keep it: loaded on first use
// from the database component that owns the patient's data module, kept until freed. The patient
// record holds one and forwards GetzalAkt to Get and FreeZuweiser to Free.
class ZuweiserListeOfPatient {
public:
    // The list held; otherwise a newly loaded one from TExtDB::LoadZuweiserAdressen of the component
    // that owns dmPat. Null without data module, when the owner is no database component, or when it
    // hands back none.
    TZuweiserAdressen* Get(TdmPat* dmPat);
    void Free();

private:
    std::unique_ptr<TZuweiserAdressen> liste_;
};

} // namespace orv
