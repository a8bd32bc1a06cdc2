#include "records/edcZuweiserAdr.h"

#include "db/edcDBObject.h"
#include "db/eddmPatient.h"
#include "db/extdb.h"
#include "fb/StoredProcedure.h"
#include "fb/Transaction.h"
#include "platform/BinaryStream.h"
#include "platform/MessageService.h"
#include "platform/StringTable.h"
#include "platform/Win1252.h"

#include <QBuffer>
#include <QFile>
#include <QHash>
#include <QSaveFile>
#include <QSet>

#include <QtEndian>

#include <algorithm>
#include <limits>
#include <unordered_set>

namespace orv {

namespace {

constexpr int kStrWrongVersion = 15330;

// The texts of an address in stream order, which is also the mirror's order after Surrogat and Aktiv,
// with the mirror's field name and size.
struct TextField {
    const char* name;
    int size;
    QString TZuweiserAdresse::*member;
};

const TextField kTexts[] = {
    {"ZID", 60, &TZuweiserAdresse::ZID},
    {"MatchCode", 60, &TZuweiserAdresse::MatchCode},
    {"Praxis1", 60, &TZuweiserAdresse::Praxis1},
    {"Praxis2", 60, &TZuweiserAdresse::Praxis2},
    {"Praxis3", 60, &TZuweiserAdresse::Praxis3},
    {"Praxis4", 60, &TZuweiserAdresse::Praxis4},
    {"StrasseNr", 60, &TZuweiserAdresse::StrasseNr},
    {"PLZ", 20, &TZuweiserAdresse::PLZ},
    {"Ort", 60, &TZuweiserAdresse::Ort},
    {"Telefon", 20, &TZuweiserAdresse::Telefon},
    {"Fax", 20, &TZuweiserAdresse::Fax},
    {"Email", 60, &TZuweiserAdresse::EMail},
    {"Frei1", 255, &TZuweiserAdresse::Frei1},
    {"Frei2", 255, &TZuweiserAdresse::Frei2},
    {"Frei3", 255, &TZuweiserAdresse::Frei3},
    {"Frei4", 255, &TZuweiserAdresse::Frei4},
};

const QString kSurrogat = QStringLiteral("Surrogat");
const QString kAktiv = QStringLiteral("Aktiv");
const QString kMatchCode = QStringLiteral("MatchCode");
constexpr int kSurrogatSize = 30;

// Whether the mirror has a field of exactly this name (CreateFields makes these and no others); a list
// without mirror keeps its sort field by the same rule.
bool isMirrorFieldZuweiser(const QString& name) {
    if (name == kSurrogat || name == kAktiv)
        return true;
    for (const TextField& t : kTexts)
        if (name == QLatin1String(t.name))
            return true;
    return false;
}

void errorBox(const QString& text) {
    showError(text);
}

void fileErrorBox(const QString& text) {
    showMessage(text, QString(), MB_OK | MB_ICONERROR | MB_TASKMODAL);
}

// A string of the stream: the count must lie between 0 and what the stream still holds; the text ends
// at the first zero byte.
QString readText(BinaryReader& in) {
    const qint32 n = in.readInt32();
    if (n < 0 || n > in.remaining())
        throw StreamError(
            QStringLiteral("Zuweiserliste beschädigt: Textlänge %1 an Position %2").arg(n).arg(in.pos() - 4));
    QByteArray bytes = in.readBytes(n);
    const qsizetype zero = bytes.indexOf('\0');
    if (zero >= 0)
        bytes.truncate(zero);
    return fromWin1252(bytes);
}

// Upper-cases a to z only and trims blanks and control characters at both ends.
QString lookupForm(const QString& text) {
    QString s = text;
    for (QChar& c : s)
        if (c >= QLatin1Char('a') && c <= QLatin1Char('z'))
            c = QChar(c.unicode() - 0x20);
    qsizetype begin = 0;
    qsizetype end = s.size();
    while (begin < end && s.at(begin).unicode() <= 0x20)
        ++begin;
    while (end > begin && s.at(end - 1).unicode() <= 0x20)
        --end;
    return s.mid(begin, end - begin);
}

// The stream's int32: little-endian.
void appendInt32Zuweiser(QByteArray& out, qint32 v) {
    char bytes[4];
    qToLittleEndian<qint32>(v, bytes);
    out.append(bytes, 4);
}

// A text as BinaryWriter::writeString writes it: the Windows-1252 byte count, then the bytes.
void appendTextZuweiser(QByteArray& out, const QString& text) {
    const QByteArray bytes = toWin1252(text);
    if (bytes.size() > std::numeric_limits<qint32>::max())
        throw StreamError(
            QStringLiteral("String of %1 bytes too long for its length field").arg(bytes.size()));
    appendInt32Zuweiser(out, qint32(bytes.size()));
    out.append(bytes);
}

class ResetOnExit {
public:
    explicit ResetOnExit(bool& flag) : flag_(flag) { flag_ = true; }
    ~ResetOnExit() { flag_ = false; }

private:
    bool& flag_;
};

ZuweiserDialogFactory& dialogFactoryZuweiserAdr() {
    static ZuweiserDialogFactory factory;
    return factory;
}

} // namespace

ZuweiserDialogFactory setZuweiserDialogFactory(ZuweiserDialogFactory factory) {
    ZuweiserDialogFactory previous = std::move(dialogFactoryZuweiserAdr());
    dialogFactoryZuweiserAdr() = std::move(factory);
    return previous;
}

// --- TZuweiserAdresse ---------------------------------------------------------------------------------

void TZuweiserAdresse::readRecord(QIODevice* stream) {
    BinaryReader in(stream);
    const qint32 version = in.readInt32();
    if (version != kVersion)
        throw EWrongZWVersion(LoadStr(kStrWrongVersion));
    // Taken over only whole: a record that breaks off leaves the address as it was.
    TZuweiserAdresse read;
    read.Surrogat = readText(in);
    read.Aktiv = in.readUInt8() != 0;
    for (const TextField& t : kTexts)
        read.*t.member = readText(in);
    *this = read;
}

void TZuweiserAdresse::writeRecord(QIODevice* stream) const {
    // Put together first and written at once: a practice network's list has thousands of records, and
    // a device write per field was most of the time of writing it.
    QByteArray record;
    record.reserve(kMinRecordBytes + 256);
    appendInt32Zuweiser(record, kVersion);
    appendTextZuweiser(record, Surrogat);
    record.append(char(Aktiv ? 1 : 0));
    for (const TextField& t : kTexts)
        appendTextZuweiser(record, this->*t.member);
    BinaryWriter(stream).writeBytes(record);
}

bool TZuweiserAdresse::Read(QIODevice* stream) {
    if (stream == nullptr)
        return false;
    try {
        readRecord(stream);
        return true;
    } catch (const std::exception& e) {
        errorBox(messageOf(e));
        return false;
    }
}

bool TZuweiserAdresse::Write(QIODevice* stream) {
    if (stream == nullptr)
        return false;
    try {
        writeRecord(stream);
        return true;
    } catch (const std::exception& e) {
        errorBox(messageOf(e));
        return false;
    }
}

// --- TZuweiserAdressen: list, stream, files -----------------------------------------------------------

TZuweiserAdressen::TZuweiserAdressen(DBKeySource* dmPat, Mirror mirror)
    : rxmdZwAdr_(mirror == Mirror::Kept ? std::make_unique<MemoryDataSet>() : nullptr), dmPat_(dmPat) {
    if (!rxmdZwAdr_)
        return;
    CreateFields();
    MemoryDataSet& ds = *rxmdZwAdr_;
    ds.beforeInsert = [this](MemoryDataSet& d) { rxmdZwAdrBeforeInsert(d); };
    ds.afterInsert = [this](MemoryDataSet& d) { rxmdZwAdrAfterInsert(d); };
    ds.beforePost = [this](MemoryDataSet& d) { rxmdZwAdrBeforePost(d); };
    ds.afterPost = [this](MemoryDataSet& d) { rxmdZwAdrAfterPost(d); };
    ds.onFilterRecord = [this](const MemoryDataSet::Record& r) { return rxmdZwAdrOnFilterRecord(r); };
    ds.open();
}

TZuweiserAdressen::~TZuweiserAdressen() {
    Clear();
    if (rxmdZwAdr_)
        rxmdZwAdr_->close();
}

void TZuweiserAdressen::Clear() {
    while (!items_.empty())
        items_.pop_back();
}

void TZuweiserAdressen::refuseWrite() const {
    errorBox(LoadStr(kStrWrongVersion));
}

bool TZuweiserAdressen::Read(QIODevice* stream, bool bAppend) {
    if (stream == nullptr)
        return false;
    if (!bAppend)
        Clear();
    bool ok = true;
    QString sortField;
    try {
        BinaryReader in(stream);
        // An empty stream is an empty list; one that ends inside the head is damaged.
        if (!in.atEnd()) {
            const qint32 version = in.readInt32();
            if (version != kVersion)
                throw EWrongZWVersion(LoadStr(kStrWrongVersion));
            const qint32 count = in.readInt32();
            // Nothing is allocated from a count the stream cannot hold.
            if (count < 0 || count > in.remaining() / TZuweiserAdresse::kMinRecordBytes)
                throw StreamError(
                    QStringLiteral("Zuweiserliste beschädigt: %1 Adressen angegeben, %2 Bytes vorhanden")
                        .arg(count)
                        .arg(in.remaining()));
            for (qint32 i = 0; i < count; ++i) {
                auto adresse = std::make_unique<TZuweiserAdresse>();
                if (ok)
                    ok = adresse->Read(stream);
                AddZuweiserAdresse(std::move(adresse));
            }
            // After a failed record the rest of the stream is not trusted: the sort field and the flags
            // keep their values.
            if (ok && !in.atEnd()) {
                sortField = readText(in);
                if (!in.atEnd())
                    bSortDesc_ = in.readUInt8() != 0;
                if (!in.atEnd())
                    bNurAktive_ = in.readUInt8() != 0;
            }
        }
    } catch (const std::exception& e) {
        ok = false;
        sortField.clear();
        errorBox(messageOf(e));
    }
    try {
        asSortField_.clear();
        List2MD();
        SetasSortField(sortField);
    } catch (const std::exception& e) {
        ok = false;
        errorBox(messageOf(e));
    }
    if (!ok)
        bReadFailed_ = true;
    else if (!bAppend)
        bReadFailed_ = false; // an append onto a list read in part is still that part
    return ok;
}

bool TZuweiserAdressen::PrepareWrite(bool bKeepList) {
    if (bReadFailed_) {
        refuseWrite();
        return false;
    }
    try {
        if (!bKeepList)
            MD2List();
        return true;
    } catch (const std::exception& e) {
        errorBox(messageOf(e));
        return false;
    }
}

bool TZuweiserAdressen::Write(QIODevice* stream, bool bKeepList) {
    if (!PrepareWrite(bKeepList))
        return false;
    try {
        if (stream == nullptr)
            return false;
        BinaryWriter out(stream);
        out.writeInt32(kVersion);
        out.writeInt32(qint32(items_.size()));
        for (const auto& adresse : items_)
            adresse->writeRecord(stream);
        out.writeString(asSortField_);
        out.writeUInt8(bSortDesc_ ? 1 : 0);
        out.writeUInt8(bNurAktive_ ? 1 : 0);
        return true;
    } catch (const std::exception& e) {
        errorBox(messageOf(e));
        return false;
    }
}

bool TZuweiserAdressen::LoadFromFile(const QString& fileName) {
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) {
        fileErrorBox(
            QStringLiteral("Die Datei %1 kann nicht geöffnet werden: %2").arg(fileName, file.errorString()));
        return false;
    }
    return Read(&file, false);
}

bool TZuweiserAdressen::SaveToFile(const QString& fileName) {
    if (bReadFailed_) {
        refuseWrite();
        return false;
    }
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly)) {
        fileErrorBox(
            QStringLiteral("Die Datei %1 kann nicht angelegt werden: %2").arg(fileName, file.errorString()));
        return false;
    }
    if (!Write(&file, false)) {
        file.cancelWriting();
        return false;
    }
    if (!file.commit()) {
        fileErrorBox(QStringLiteral("Die Datei %1 kann nicht geschrieben werden: %2")
                         .arg(fileName, file.errorString()));
        return false;
    }
    return true;
}

QString TZuweiserAdressen::newKey() {
    fb::StoredProcedure& proc = dmPat_->ibspGetSurMul();
    fb::Transaction* tr = proc.transaction();
    const bool started = tr != nullptr && !tr->active();
    if (started)
        tr->start();
    try {
        proc.param(QStringLiteral("NANZAHL_")).setInteger(1);
        proc.execProc();
        const QString key = proc.output(QStringLiteral("VCNEWSUR0_")).asString();
        if (started)
            tr->commit();
        return key;
    } catch (...) {
        if (started && tr->active())
            tr->rollback();
        throw;
    }
}

int TZuweiserAdressen::AddZuweiserAdresse(TZuweiserAdresse* adresse) {
    return AddZuweiserAdresse(std::unique_ptr<TZuweiserAdresse>(adresse));
}

int TZuweiserAdressen::AddZuweiserAdresse(std::unique_ptr<TZuweiserAdresse> adresse) {
    if (!adresse)
        return -1;
    if (adresse->Surrogat.isEmpty() && dmPat_ != nullptr)
        adresse->Surrogat = newKey(); // on error the address is freed and the error reaches the caller
    items_.push_back(std::move(adresse));
    return Count();
}

void TZuweiserAdressen::DeleteZuweiserAdresse(int index) {
    if (index < 1 || index > Count())
        return;
    items_.erase(items_.begin() + (index - 1));
}

TZuweiserAdresse* TZuweiserAdressen::GetZuweiserAdressen(int index) const {
    if (index < 1 || index > Count())
        return nullptr;
    return items_[std::size_t(index - 1)].get();
}

TZuweiserAdresse* TZuweiserAdressen::GetZuweiserAdressenByMatchCode(const QString& matchCode) const {
    const QString wanted = lookupForm(matchCode);
    for (const auto& a : items_)
        if (lookupForm(a->MatchCode) == wanted)
            return a.get();
    return nullptr;
}

TZuweiserAdresse* TZuweiserAdressen::GetZuweiserAdressenByID(const QString& id) const {
    const QString wanted = lookupForm(id);
    for (const auto& a : items_)
        if (lookupForm(a->ZID) == wanted)
            return a.get();
    return nullptr;
}

TZuweiserAdresse* TZuweiserAdressen::GetZuweiserAdressenBySurrogat(const QString& surrogat) const {
    for (const auto& a : items_)
        if (a->Surrogat == surrogat)
            return a.get();
    return nullptr;
}

void TZuweiserAdressen::SetlscAktSort(TListSortCompare compare) {
    if (compare == lscAktSort_)
        return;
    lscAktSort_ = compare;
    if (compare != nullptr)
        std::stable_sort(items_.begin(), items_.end(),
                         [compare](const auto& a, const auto& b) { return compare(a.get(), b.get()) < 0; });
}

// --- TZuweiserAdressen: what the database holds -------------------------------------------------------

namespace {

QByteArray recordBytesZuweiser(const TZuweiserAdresse& a) {
    QBuffer b;
    b.open(QIODevice::WriteOnly);
    a.writeRecord(&b);
    return b.data();
}

// Whether two referrers are stored as the same record. Equal texts are; texts that differ may still be
// stored alike (the stream holds Windows-1252, where a character it lacks becomes its substitute), so
// only then the two records are written out and compared byte for byte.
bool storedAlikeZuweiser(const TZuweiserAdresse& a, const TZuweiserAdresse& b) {
    if (a.Aktiv != b.Aktiv)
        return false;
    bool same = a.Surrogat == b.Surrogat;
    for (std::size_t i = 0; same && i < std::size(kTexts); ++i)
        same = a.*kTexts[i].member == b.*kTexts[i].member;
    return same || recordBytesZuweiser(a) == recordBytesZuweiser(b);
}

} // namespace

namespace {

std::shared_ptr<const TZuweiserAdressen::AddressCopies>
copiedZuweiser(const std::vector<std::unique_ptr<TZuweiserAdresse>>& items) {
    auto copy = std::make_shared<TZuweiserAdressen::AddressCopies>();
    copy->reserve(items.size());
    for (const auto& a : items)
        copy->push_back(std::make_unique<const TZuweiserAdresse>(*a));
    return copy;
}

} // namespace

void TZuweiserAdressen::TakeAsStored() {
    stored_ = copiedZuweiser(items_);
    storedSortField_ = asSortField_;
    storedSortDesc_ = bSortDesc_;
    storedNurAktive_ = bNurAktive_;
    storedStream_.clear();
    storedVersion_.reset();
}

void TZuweiserAdressen::TakeAsStored(const QByteArray& storedStream,
                                     const std::optional<SysParRowVersion>& version) {
    TakeAsStored();
    // A list read only in part is not what the stream holds.
    if (!bReadFailed_) {
        storedStream_ = storedStream;
        storedVersion_ = version;
    }
}

std::unique_ptr<TZuweiserAdressen> TZuweiserAdressen::KeptStoredList() const {
    auto liste = std::make_unique<TZuweiserAdressen>(nullptr, Mirror::None);
    liste->items_.reserve(stored_->size());
    for (const auto& a : *stored_)
        liste->items_.push_back(std::make_unique<TZuweiserAdresse>(*a));
    liste->asSortField_ = storedSortField_;
    liste->bSortDesc_ = storedSortDesc_;
    liste->bNurAktive_ = storedNurAktive_;
    return liste;
}

std::unique_ptr<TZuweiserAdressen> TZuweiserAdressen::StoredListOf(const QByteArray& stream) const {
    if (stream.isEmpty())
        return std::make_unique<TZuweiserAdressen>(nullptr, Mirror::None);
    // The same bytes are the same list: what this list kept of them is what a read would give, and
    // the bytes were read under the caller's lock, so nobody can have changed them since.
    if (!storedStream_.isEmpty() && stream == storedStream_)
        return KeptStoredList();
    auto liste = std::make_unique<TZuweiserAdressen>(nullptr, Mirror::None);
    QBuffer in;
    in.setData(stream);
    in.open(QIODevice::ReadOnly);
    if (!liste->Read(&in, false))
        return nullptr;
    return liste;
}

QString TZuweiserAdressen::shownName(const TZuweiserAdresse& adresse) {
    const QString name = adresse.MatchCode.trimmed().isEmpty() ? adresse.Praxis1 : adresse.MatchCode;
    return name.trimmed().isEmpty() ? QStringLiteral("(leer)") : name.trimmed();
}

TZuweiserAdressen::MergeResult TZuweiserAdressen::MergeChangesInto(TZuweiserAdressen& stored) const {
    MergeResult result;
    // Each referrer is looked up by its key in tables made once: a practice network's list runs into
    // thousands, and a scan of the other lists per referrer made the save grow with the square of the
    // list. The tables find what the scans found: the first referrer of a key, in list order.
    QHash<QString, const TZuweiserAdresse*> readByKey;
    for (const auto& a : *stored_)
        if (!readByKey.contains(a->Surrogat))
            readByKey.insert(a->Surrogat, a.get());
    QSet<QString> keysHere;
    for (const auto& a : items_)
        keysHere.insert(a->Surrogat);
    QHash<QString, std::vector<TZuweiserAdresse*>> storedByKey;
    for (const auto& a : stored.items_)
        storedByKey[a->Surrogat].push_back(a.get());
    // Removed from `stored` once the merge is through, so that a key removed is not found again.
    std::unordered_set<const TZuweiserAdresse*> removed;
    auto storedOf = [&](const QString& key) -> TZuweiserAdresse* {
        const auto it = storedByKey.constFind(key);
        if (it == storedByKey.constEnd())
            return nullptr;
        for (TZuweiserAdresse* a : *it)
            if (removed.count(a) == 0)
                return a;
        return nullptr;
    };
    for (const auto& mine : items_) {
        const TZuweiserAdresse* read = mine->Surrogat.isEmpty() ? nullptr : readByKey.value(mine->Surrogat);
        if (read && storedAlikeZuweiser(*read, *mine))
            continue;
        result.changedHere = true;
        TZuweiserAdresse* there = mine->Surrogat.isEmpty() ? nullptr : storedOf(mine->Surrogat);
        if (there == nullptr) {
            // Added here, or changed here and removed there: only a new referrer goes in.
            if (read) {
                result.conflicts << shownName(*mine) + QStringLiteral(" (dort gelöscht)");
            } else {
                stored.items_.push_back(std::make_unique<TZuweiserAdresse>(*mine));
                storedByKey[mine->Surrogat].push_back(stored.items_.back().get());
            }
            continue;
        }
        if (storedAlikeZuweiser(*there, *mine))
            continue;
        if (read && storedAlikeZuweiser(*there, *read))
            *there = *mine;
        else
            result.conflicts << shownName(*mine) + QStringLiteral(" (dort geändert)");
    }
    for (const auto& readCopy : *stored_) {
        const TZuweiserAdresse& read = *readCopy;
        if (keysHere.contains(read.Surrogat))
            continue;
        result.changedHere = true;
        TZuweiserAdresse* there = storedOf(read.Surrogat);
        if (there == nullptr)
            continue;
        if (storedAlikeZuweiser(*there, read))
            removed.insert(there);
        else
            result.conflicts << shownName(*there) + QStringLiteral(" (dort geändert)");
    }
    if (!removed.empty())
        stored.items_.erase(std::remove_if(stored.items_.begin(), stored.items_.end(),
                                           [&removed](const auto& a) { return removed.count(a.get()) != 0; }),
                            stored.items_.end());
    if (asSortField_ != storedSortField_ || bSortDesc_ != storedSortDesc_ ||
        bNurAktive_ != storedNurAktive_) {
        result.changedHere = true;
        stored.asSortField_ = asSortField_;
        stored.bSortDesc_ = bSortDesc_;
        stored.bNurAktive_ = bNurAktive_;
    }
    return result;
}

void TZuweiserAdressen::TakeOver(const TZuweiserAdressen& other) {
    std::vector<std::unique_ptr<TZuweiserAdresse>> taken;
    taken.reserve(other.items_.size());
    for (const auto& a : other.items_)
        taken.push_back(std::make_unique<TZuweiserAdresse>(*a));
    std::shared_ptr<const AddressCopies> shown = copiedZuweiser(taken);
    takeOverAddresses(std::move(taken), std::move(shown), other);
}

void TZuweiserAdressen::TakeOverAsStored(TZuweiserAdressen&& merged, const QByteArray& storedStream,
                                         const std::optional<SysParRowVersion>& version) {
    std::vector<std::unique_ptr<TZuweiserAdresse>> taken = std::move(merged.items_);
    merged.items_.clear();
    // One copy serves as what the database holds and as what the mirror is to show: both are the
    // list as taken over.
    std::shared_ptr<const AddressCopies> shown = copiedZuweiser(taken);
    takeOverAddresses(std::move(taken), shown, merged);
    stored_ = std::move(shown);
    storedSortField_ = asSortField_;
    storedSortDesc_ = bSortDesc_;
    storedNurAktive_ = bNurAktive_;
    storedStream_ = bReadFailed_ ? QByteArray() : storedStream;
    storedVersion_ = bReadFailed_ ? std::nullopt : version;
}

void TZuweiserAdressen::takeOverAddresses(std::vector<std::unique_ptr<TZuweiserAdresse>> taken,
                                          std::shared_ptr<const AddressCopies> shown,
                                          const TZuweiserAdressen& other) {
    Clear();
    items_ = std::move(taken);
    bSortDesc_ = other.bSortDesc_;
    bNurAktive_ = other.bNurAktive_;
    asSortField_ = other.asSortField_;
    CheckSortField();
    bReadFailed_ = other.bReadFailed_;
    if (!rxmdZwAdr_)
        return;
    mirrorPending_ = std::move(shown);
    // A row without key is given one as it is posted into the mirror, by the key procedure: that is
    // done now, so that its error reaches this caller and not whoever looks at the mirror next.
    if (dmPat_ != nullptr &&
        std::any_of(items_.begin(), items_.end(), [](const auto& a) { return a->Surrogat.isEmpty(); }))
        catchUpMirror();
}

// --- TZuweiserAdressen: the mirror ---------------------------------------------------------------------

void TZuweiserAdressen::CreateFields() {
    mirrorPending_.reset(); // the mirror is closed and loses its rows
    if (!rxmdZwAdr_)
        return;
    MemoryDataSet& ds = *rxmdZwAdr_;
    ds.close();
    ds.clearFields();
    ds.addField(kSurrogat, MemoryDataSet::FieldKind::Text, kSurrogatSize);
    ds.addField(kAktiv, MemoryDataSet::FieldKind::Boolean);
    for (const TextField& t : kTexts)
        ds.addField(QLatin1String(t.name), MemoryDataSet::FieldKind::Text, t.size);
}

MemoryDataSet* TZuweiserAdressen::rxmdZwAdr() const {
    catchUpMirror();
    return rxmdZwAdr_.get();
}

void TZuweiserAdressen::catchUpMirror() const {
    if (!mirrorPending_ || bFillingMirror_)
        return;
    const std::shared_ptr<const AddressCopies> taken = mirrorPending_;
    std::vector<const TZuweiserAdresse*> rows;
    rows.reserve(taken->size());
    for (const auto& a : *taken)
        rows.push_back(a.get());
    fillMirror(rows);
    // Caught up only once the last row is in: a key procedure failing half-way leaves the mirror to be
    // filled again at its next use, instead of showing (and a rebuild from it keeping) the rows before.
    if (mirrorPending_ == taken)
        mirrorPending_.reset();
}

void TZuweiserAdressen::List2MD() {
    mirrorPending_.reset();
    if (!rxmdZwAdr_)
        return;
    std::vector<const TZuweiserAdresse*> rows;
    rows.reserve(items_.size());
    for (const auto& a : items_)
        rows.push_back(a.get());
    fillMirror(rows);
}

void TZuweiserAdressen::fillMirror(const std::vector<const TZuweiserAdresse*>& rows) const {
    if (!rxmdZwAdr_)
        return;
    MemoryDataSet& ds = *rxmdZwAdr_;
    {
        // A stable sort once after the last row gives the order a sort after every post would.
        ResetOnExit filling(bFillingMirror_);
        ds.emptyTable();
        ds.setFiltered(false);
        for (const TZuweiserAdresse* a : rows) {
            ds.append();
            ds.setFieldValue(kSurrogat, a->Surrogat);
            ds.setFieldValue(kAktiv, a->Aktiv);
            for (const TextField& t : kTexts)
                ds.setFieldValue(QLatin1String(t.name), (*a).*t.member);
            ds.post();
        }
    }
    sortMirror();
}

void TZuweiserAdressen::MD2List() {
    catchUpMirror();
    if (!rxmdZwAdr_)
        return;
    MemoryDataSet& ds = *rxmdZwAdr_;
    ds.setFiltered(false);
    // Built aside and swapped in, so that a key procedure failing half-way leaves the list as it was.
    std::vector<std::unique_ptr<TZuweiserAdresse>> rebuilt;
    rebuilt.reserve(std::size_t(ds.recordCount()));
    const int sCol = ds.findField(kSurrogat);
    const int aCol = ds.findField(kAktiv);
    for (int row = 0; row < ds.recordCount(); ++row) {
        auto a = std::make_unique<TZuweiserAdresse>();
        a->Surrogat = ds.data(ds.index(row, sCol), Qt::EditRole).toString();
        a->Aktiv = ds.data(ds.index(row, aCol), Qt::EditRole).toBool();
        for (std::size_t i = 0; i < std::size(kTexts); ++i)
            (*a).*kTexts[i].member = ds.data(ds.index(row, sCol + 2 + int(i)), Qt::EditRole).toString();
        if (a->Surrogat.isEmpty() && dmPat_ != nullptr)
            a->Surrogat = newKey();
        rebuilt.push_back(std::move(a));
    }
    Clear();
    items_ = std::move(rebuilt);
}

void TZuweiserAdressen::sortMirror() const {
    if (!rxmdZwAdr_ || rxmdZwAdr_->findField(asSortField_) < 0)
        return;
    rxmdZwAdr_->sortOnField(asSortField_, true, bSortDesc_);
}

void TZuweiserAdressen::CheckSortField() {
    if (!asSortField_.isEmpty() && isMirrorFieldZuweiser(asSortField_))
        return;
    asSortField_ = kMatchCode;
}

void TZuweiserAdressen::SetasSortField(const QString& field) {
    if (field == asSortField_ && !field.isEmpty())
        return;
    catchUpMirror(); // a new sort starts from the order shown
    asSortField_ = field;
    CheckSortField();
    sortMirror();
}

void TZuweiserAdressen::SetbSortDesc(bool value) {
    if (value == bSortDesc_)
        return;
    catchUpMirror();
    bSortDesc_ = value;
    CheckSortField();
    sortMirror();
}

void TZuweiserAdressen::SetbNurAktive(bool value) {
    if (value == bNurAktive_)
        return;
    catchUpMirror();
    bNurAktive_ = value;
    if (rxmdZwAdr_)
        rxmdZwAdr_->setFiltered(value);
    CheckSortField();
    sortMirror();
}

void TZuweiserAdressen::rxmdZwAdrBeforePost(MemoryDataSet& ds) {
    if (ds.fieldValue(kSurrogat).toString().isEmpty() && dmPat_ != nullptr)
        ds.setFieldValue(kSurrogat, newKey());
}

void TZuweiserAdressen::rxmdZwAdrAfterPost(MemoryDataSet&) {
    if (!bFillingMirror_)
        sortMirror();
}

bool TZuweiserAdressen::rxmdZwAdrOnFilterRecord(const MemoryDataSet::Record& record) const {
    return record.value(kAktiv).toBool(); // an empty Aktiv counts as inactive
}

bool TZuweiserAdressen::Edit() {
    const ZuweiserDialogFactory& factory = dialogFactoryZuweiserAdr();
    std::unique_ptr<ZuweiserDialog> dialog = factory ? factory() : nullptr;
    if (!dialog || !rxmdZwAdr_)
        return true;
    catchUpMirror();
    MemoryDataSet& ds = *rxmdZwAdr_;
    dialog->setDataSource(&ds);
    dialog->setZuweiserAdressen(this);
    dialog->setNurAktiveChecked(bNurAktive_);
    ds.setFiltered(bNurAktive_);
    ds.locate(kSurrogat, asAktSurrogat);
    dialog->setGridSortDesc(bSortDesc_);
    dialog->setGridSortFieldName(asSortField_);
    if (dialog->ShowModal() == 1)
        asAktSurrogat =
            ds.recordCount() > 0 && ds.recNo() >= 0 ? ds.fieldValue(kSurrogat).toString() : QString();
    else
        asAktSurrogat.clear();
    MD2List();
    return true;
}

// --- the patient's list ---------------------------------------------------------------------------------

TZuweiserAdressen* ZuweiserListeOfPatient::Get(TdmPat* dmPat) {
    if (liste_)
        return liste_.get();
    if (dmPat == nullptr || dmPat->owner() == nullptr)
        return nullptr;
    TExtDB* ext = dmPat->owner()->extDB();
    if (ext == nullptr)
        return nullptr;
    liste_.reset(ext->LoadZuweiserAdressen());
    return liste_.get();
}

void ZuweiserListeOfPatient::Free() {
    liste_.reset();
}

} // namespace orv
