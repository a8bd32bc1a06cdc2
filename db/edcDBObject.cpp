#include "db/edcDBObject.h"

#include "db/VariantType.h"
#include "fb/FbError.h"
#include "fb/Statement.h"
#include "fb/StoredProcedure.h"
#include "fb/Transaction.h"
#include "platform/DataSet.h"
#include "platform/DateTime.h"
#include "platform/DebugOutput.h"
#include "platform/EditControls.h"
#include "platform/EDTools.h"
#include "platform/GermanFormat.h"
#include "platform/LinePrinter.h"
#include "platform/MessageService.h"
#include "platform/Registry.h"
#include "platform/StringTable.h"
#include "platform/WriteInProgress.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QThread>

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <limits>
#include <vector>

namespace orv {

// A column's value as the row holds it: a plain value, or for a blob the hash of the stored bytes and
// what identifies its content (the hash of the unpacked value, the name of a raw file).
struct StoredColumnValue {
    QVariant value;
    QByteArray storedHash;
    QByteArray contentKey;
};

struct ColumnSnapshot {
    QString column;
    // What this record last read or stored: a value that differs from it was changed here.
    StoredColumnValue last;
    // Values the row may hold without anyone else having changed it: the one read, or after an
    // update in a caller's transaction that is not yet confirmed, the former and the new one.
    QList<StoredColumnValue> accepted;
};

// The values of the record's properties as read from or last stored in one row of one database.
struct RowSnapshot {
    const fb::Attachment* db = nullptr;
    QString databaseName;
    QString key;
    std::vector<ColumnSnapshot> columns; // in the order of elEigenschaften
};

namespace {

const QString kNewSur = QStringLiteral("NEWSUR");
constexpr int kStrFehler = 15101;
constexpr int kStrMussFeld = 15111;
constexpr int kStrKlassenname = 15369;

// The text with its "%s" filled in order: the first with the first value, the next with the next.
QString mitPlatzhaltern(QString text, std::initializer_list<QString> werte) {
    qsizetype at = 0;
    for (const QString& wert : werte) {
        at = text.indexOf(QLatin1String("%s"), at);
        if (at < 0)
            break;
        text.replace(at, 2, wert);
        at += wert.size();
    }
    return text;
}

void errorBox(const QString& text) {
    messageService().messageBox(text, LoadStr(kStrFehler), MB_ICONERROR | MB_TASKMODAL);
}

std::unique_ptr<TEigenschaft> adminField(const QString& name, const QString& column, bool mandatory,
                                         const QVariant& value) {
    auto e = std::make_unique<TEigenschaft>(name, column, column, mandatory, false, -1, 0, nullptr, nullptr,
                                            false);
    e->vWert = value;
    return e;
}

// What staff are told when an update finds its row gone: the other workstation deleted what the row
// belongs to. The key and the table mean nothing to them and go to the debug output.
QString deletedMeanwhileText(const QString& table, const QString& key) {
    debugOutput(QStringLiteral("Update: der Datensatz %1 in %2 ist nicht mehr vorhanden").arg(key, table));
    const QString t = table.toLower();
    const char* what = "Die Untersuchung (oder ihr Patient) wurde";
    if (t.startsWith(QLatin1String("tbpat")))
        what = "Der Patient wurde";
    else if (t == QLatin1String("tbrtraingruppe_"))
        what = "Die Trainingsgruppe wurde";
    else if (t == QLatin1String("tblastprofil_") || t == QLatin1String("tbulastprofil_"))
        what = "Das Lastprofil wurde";
    return QString::fromUtf8(what) +
           QString::fromUtf8(
               " inzwischen an einem anderen Arbeitsplatz gelöscht; es wurde nichts gespeichert.");
}

QString joined(const QStringList& lines) {
    return lines.join(QLatin1Char('\n'));
}

void bindValue(fb::Statement& st, const TEigenschaft* e) {
    st.param(e->asParameterName).setValue(e->vWert);
}

QByteArray hashOfDevice(QIODevice* device);

// Binds a blob property: the raw-file reference, the archive or the value itself. The archive is
// removed once the server holds the content. Returns the hash of the bytes the column receives;
// `valueHash`, when known, is that of the value itself and saves reading it once more.
QByteArray bindBlob(fb::Statement& st, TEigenschaft* e, const QByteArray& valueHash = QByteArray()) {
    QIODevice* content = e->blobToStore();
    if (content == nullptr) {
        st.param(e->asParameterName).setNull();
        return hashOfDevice(nullptr);
    }
    const QByteArray hash = content == e->stAkt && !valueHash.isEmpty() ? valueHash : hashOfDevice(content);
    content->seek(0);
    st.param(e->asParameterName).setBlobFromDevice(*content);
    e->DeleteZipFile();
    if (e->stAkt)
        e->stAkt->seek(0);
    return hash;
}

// Binds a property; for a blob, returns the hash of the bytes the column receives.
QByteArray bindProperty(fb::Statement& st, TEigenschaft* e) {
    if (e->bBlob)
        return bindBlob(st, e);
    bindValue(st, e);
    return QByteArray();
}

QByteArray hashOfDevice(QIODevice* device) {
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (device == nullptr)
        return hash.result();
    device->seek(0);
    char buffer[64 * 1024];
    for (;;) {
        const qint64 got = device->read(buffer, sizeof buffer);
        if (got <= 0)
            break;
        hash.addData(QByteArrayView(buffer, got));
    }
    device->seek(0);
    return hash.result();
}

// Takes a blob's bytes as the database sends them and keeps only their hash.
class HashingSink : public QIODevice {
public:
    HashingSink() : hash_(QCryptographicHash::Sha256) { open(QIODevice::WriteOnly); }
    QByteArray result() const { return hash_.result(); }

protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char* data, qint64 len) override {
        hash_.addData(QByteArrayView(data, len));
        return len;
    }

private:
    QCryptographicHash hash_;
};

// What identifies a blob's value: a raw file by its name (its bytes are never rewritten in place and may
// be large), anything else by its content.
QByteArray contentKeyOf(TEigenschaft* e) {
    if (e->bRawFile())
        return QByteArrayLiteral("raw:") + e->asRawFileName.toUtf8();
    return hashOfDevice(e->stAkt);
}

StoredColumnValue currentValueOf(TEigenschaft* e) {
    StoredColumnValue v;
    if (e->bBlob)
        v.contentKey = contentKeyOf(e);
    else
        v.value = e->vWert;
    return v;
}

void readColumn(const fb::Statement& st, TEigenschaft* e, StoredColumnValue* asRead = nullptr) {
    const fb::Field field = st.field(e->asFeldName);
    if (e->bBlob) {
        e->prepareBlobRead(field.blobSize());
        if (!field.isNull() && e->stAkt != nullptr) {
            e->stAkt->seek(0);
            field.readBlob(*e->stAkt);
        }
        if (asRead)
            asRead->storedHash = hashOfDevice(e->stAkt);
        e->finishBlobRead();
        if (asRead)
            asRead->contentKey = contentKeyOf(e);
        return;
    }
    e->vWert = field.isNull() ? varNullValue() : field.asVariant();
    if (asRead)
        asRead->value = e->vWert;
}

// Whether the value in the record differs from the one last read or stored. Exact: a value that
// merely looks the same is written once more, which costs nothing.
bool differs(const StoredColumnValue& now, const StoredColumnValue& last, bool blob) {
    if (blob)
        return now.contentKey != last.contentKey;
    if (varIsEmptyOrNull(now.value) || varIsEmptyOrNull(last.value))
        return varIsEmptyOrNull(now.value) != varIsEmptyOrNull(last.value);
    return varType(now.value) != varType(last.value) || now.value != last.value;
}

// Whether a value the row holds is one written or read as `expected`. The column's own type decides
// what comes back (a FLOAT column keeps single precision, a text becomes a number), so numbers, times
// and texts compare as what they stand for.
bool sameStored(const QVariant& stored, const QVariant& expected) {
    if (varIsEmptyOrNull(stored) || varIsEmptyOrNull(expected))
        return varIsEmptyOrNull(stored) == varIsEmptyOrNull(expected);
    if (varIsNumber(stored) || varIsNumber(expected)) {
        bool ok1 = false, ok2 = false;
        const double a = stored.toDouble(&ok1);
        const double b = expected.toDouble(&ok2);
        if (ok1 && ok2)
            return a == b || static_cast<float>(a) == static_cast<float>(b);
    }
    if (varType(stored) == varDate || varType(expected) == varDate) {
        const QDateTime a = wallClockFromVariant(stored);
        const QDateTime b = wallClockFromVariant(expected);
        if (a.isValid() && b.isValid())
            return a.date() == b.date() && a.time() == b.time();
    }
    if (varType(stored) == varByteArray || varType(expected) == varByteArray)
        return stored.toByteArray() == expected.toByteArray();
    return stored.toString() == expected.toString();
}

QString shownValue(const QVariant& v) {
    if (varIsEmptyOrNull(v))
        return QStringLiteral("leer");
    if (varType(v) == varDate) {
        const QDateTime dt = wallClockFromVariant(v);
        return dt.time() == QTime(0, 0) ? de::formatDate(dt.date()) : de::formatDateTime(dt);
    }
    if (varType(v) == varDouble || varType(v) == varSingle)
        return de::formatFloat(v.toDouble());
    if (varType(v) == varBoolean)
        return v.toBool() ? QStringLiteral("ja") : QStringLiteral("nein");
    return v.toString();
}

// The records staff meet by name; any other is named by its table.
struct RecordKind {
    const char16_t* table;
    const char16_t* name;
};
constexpr RecordKind kRecordKinds[] = {
    {u"tbPatient_", u"Patientendaten"},           {u"tbPatTrKDat_", u"Trainings-Stammdaten des Patienten"},
    {u"tbPatTrADat_", u"Anamnese des Patienten"}, {u"tbRTrainGruppe_", u"Trainingsgruppe"},
    {u"tbUParAusw_", u"Befund der Untersuchung"}, {u"tbPatEreignis_", u"Untersuchung"},
};

void sleepMs(int ms) {
    if (ms > 0)
        QThread::msleep(static_cast<unsigned long>(ms));
}

bool isIntegerKind(int t) {
    return t == varSmallint || t == varInteger;
}
bool isFloatKind(int t) {
    return t == varSingle || t == varDouble;
}

// A Variant's standard conversion to a number; raises when the value cannot be one.
double toNumber(const QVariant& v) {
    bool ok = false;
    double d = 0;
    if (varType(v) == varString)
        d = de::parseFloat(v.toString(), &ok);
    else
        d = v.toDouble(&ok);
    if (!ok)
        throw Error(QStringLiteral("Der Wert '%1' ist keine gültige Zahl").arg(v.toString()));
    return d;
}

qint64 toInteger(const QVariant& v) {
    const double d = toNumber(v);
    if (!std::isfinite(d) || d > static_cast<double>(std::numeric_limits<qint32>::max()) ||
        d < static_cast<double>(std::numeric_limits<qint32>::min()))
        throw Error(QStringLiteral("Der Wert '%1' ist keine gültige ganze Zahl").arg(v.toString()));
    return static_cast<qint64>(std::llround(d));
}

bool toBoolean(const QVariant& v) {
    switch (varType(v)) {
    case varBoolean:
        return v.toBool();
    case varString: {
        const QString s = v.toString().trimmed();
        if (s.compare(QStringLiteral("true"), Qt::CaseInsensitive) == 0)
            return true;
        if (s.compare(QStringLiteral("false"), Qt::CaseInsensitive) == 0)
            return false;
        return toNumber(v) != 0;
    }
    default:
        return toNumber(v) != 0;
    }
}

// A date as typed into a control. A property shown with a two-digit year ("dd.MM.yy", a masked edit of
// eight characters) also takes its own display back: the year then lies within the hundred years that
// begin fifty years before today.
QDate dateTyped(const QString& text, const QString& format) {
    const QDate d = de::parseDate(text);
    if (d.isValid() || !format.contains(QLatin1String("yy")) || format.contains(QLatin1String("yyyy")))
        return d;
    static const QRegularExpression shortYear(QStringLiteral("^\\s*(\\d{1,2})\\.(\\d{1,2})\\.(\\d{2})\\s*$"));
    const auto m = shortYear.match(text);
    if (!m.hasMatch())
        return {};
    const int pivot = QDate::currentDate().year() - 50;
    int year = pivot - pivot % 100 + m.captured(3).toInt();
    if (year < pivot)
        year += 100;
    return QDate(year, m.captured(2).toInt(), m.captured(1).toInt());
}

QString displayText(const TEigenschaft* e) {
    const QVariant& v = e->vWert;
    const int t = varType(v);
    if (isIntegerKind(t))
        return QString::number(v.toLongLong());
    if (isFloatKind(t))
        return de::formatFloat(v.toDouble());
    if (t == varDate && v.typeId() == QMetaType::QTime) {
        // A time of day (a TIME column) has no date to show.
        const QTime tm = v.toTime();
        return tm.toString(e->asFormat.isEmpty() ? QStringLiteral("hh:mm:ss") : e->asFormat);
    }
    if (t == varDate) {
        const QDateTime dt = wallClockFromVariant(v);
        if (e->asFormat.isEmpty())
            return dt.time() == QTime(0, 0) ? de::formatDate(dt.date()) : de::formatDateTime(dt);
        return dt.toString(e->asFormat);
    }
    if (t == varString)
        return v.toString();
    return QString();
}

} // namespace

QString keyText(const TEigenschaft* e) {
    return e ? e->vWert.toString() : QString();
}

TDBObject::TDBObject(DBKeySource* dm) : dmPat(dm) {
    esPK = std::make_unique<TEigenschaft>();
    esPK->asName = QStringLiteral("Surrogat");
    esPK->asFeldName = QStringLiteral("vcSurrogat_");
    esPK->asParameterName = QStringLiteral("vcSurrogat_");
    esPK->vWert = kNewSur;

    elEigenschaften = std::make_unique<TEigenschaftsListe>();
    elForeignKeys = std::make_unique<TEigenschaftsListe>();
    elVerwaltungsFelder = std::make_unique<TEigenschaftsListe>();
    elEigenschaften->dboOwner = this;
    elForeignKeys->dboOwner = this;
    elVerwaltungsFelder->dboOwner = this;

    const QDateTime now = nowWallClock();
    AddVerwaltungsFeld(adminField(QStringLiteral("Status"), QStringLiteral("vcStatus_"), false, QString()));
    AddVerwaltungsFeld(adminField(QStringLiteral("Archiv"), QStringLiteral("vcArchiv_"), false, QString()));
    AddVerwaltungsFeld(
        adminField(QStringLiteral("CreateUser"), QStringLiteral("vcCreateUser_"), true, QString()));
    AddVerwaltungsFeld(
        adminField(QStringLiteral("UpdateUser"), QStringLiteral("vcUpdateUser_"), false, QString()));
    AddVerwaltungsFeld(
        adminField(QStringLiteral("CreateDatum"), QStringLiteral("dtCreateDatum_"), true, now));
    AddVerwaltungsFeld(
        adminField(QStringLiteral("UpdateDatum"), QStringLiteral("dtUpdateDatum_"), false, now));

    // Every record reads the retry settings anew; nothing here may stop a record from being built.
    try {
        Registry reg(RegRoot::LocalMachine, RegWrite::Default);
        if (reg.openKey(QStringLiteral("\\SOFTWARE\\Orvelle\\ExtDB"), true)) {
            auto readOrDefault = [&reg](const QString& name, qint32 def, qint32& field) {
                try {
                    qint32 value = def;
                    if (reg.readSetting(name, &value) == SettingRead::Missing)
                        reg.writeInteger(name, def);
                    field = value;
                } catch (const std::exception&) {
                }
            };
            readOrDefault(QStringLiteral("nLockConflictRetrySleep"), 10, nLockConflictRetrySleep);
            readOrDefault(QStringLiteral("nLockConflictRetries"), 15, nLockConflictRetries);
            reg.closeKey();
        }
    } catch (const std::exception&) {
    }
}

TDBObject::~TDBObject() = default;

TExtDB* TDBObject::ownerExtDB() const {
    return edbAkt ? edbAkt->extDB() : nullptr;
}

TEigenschaft* TDBObject::AddEigenschaft(std::unique_ptr<TEigenschaft> e) {
    TEigenschaft* raw = e.get();
    elEigenschaften->AddE(std::move(e));
    return raw;
}

TEigenschaft* TDBObject::AddForeignKey(std::unique_ptr<TEigenschaft> e) {
    TEigenschaft* raw = e.get();
    elForeignKeys->AddE(std::move(e));
    return raw;
}

TEigenschaft* TDBObject::AddVerwaltungsFeld(std::unique_ptr<TEigenschaft> e) {
    TEigenschaft* raw = e.get();
    elVerwaltungsFelder->AddE(std::move(e));
    return raw;
}

TEigenschaft* TDBObject::EsName(const QString& name) {
    return elEigenschaften->EigenschaftPerName(name);
}
TEigenschaft* TDBObject::EsNummer(int number) {
    return elEigenschaften->EigenschaftPerNummer(number);
}
TEigenschaft* TDBObject::FKName(const QString& name) {
    return elForeignKeys->EigenschaftPerName(name);
}
TEigenschaft* TDBObject::FKNummer(int number) {
    return elForeignKeys->EigenschaftPerNummer(number);
}
TEigenschaft* TDBObject::VFName(const QString& name) {
    return elVerwaltungsFelder->EigenschaftPerName(name);
}
TEigenschaft* TDBObject::VFNummer(int number) {
    return elVerwaltungsFelder->EigenschaftPerNummer(number);
}

void TDBObject::BuildQuerySQL() {
    const QString T = asTabellenname;
    const QString kCol = esPK->asFeldName;
    const QString kPar = esPK->asParameterName;
    const QString W = QStringLiteral("where ") + kCol + QStringLiteral(" = :") + kPar;
    const QString semi = QStringLiteral(";");

    slSelectPK = {QStringLiteral("select ") + kCol + QStringLiteral(" from ") + T, W, semi};
    slSelect = {QStringLiteral("select * from ") + T, W, semi};
    slDelete = {QStringLiteral("delete from ") + T, W, semi};

    auto assignments = [](const TEigenschaftsListe& list, auto include) {
        QStringList lines;
        for (int i = 0; i < list.Count(); ++i) {
            const TEigenschaft* e = list.Objects(i);
            if (include(e))
                lines << e->asFeldName + QStringLiteral(" = :") + e->asParameterName;
        }
        for (int i = 0; i + 1 < lines.size(); ++i)
            lines[i] += QLatin1Char(',');
        return lines;
    };

    slUpdate = {QStringLiteral("update ") + T, QStringLiteral("set")};
    slUpdate << assignments(*elEigenschaften, [](const TEigenschaft* e) { return !e->bNoUpdate; });
    slUpdate << W << semi;

    slUpdateVF = {QStringLiteral("update ") + T, QStringLiteral("set")};
    slUpdateVF << assignments(*elVerwaltungsFelder, [](const TEigenschaft* e) { return e->bMussFeld; });
    slUpdateVF << W;

    QList<const TEigenschaft*> columns;
    for (int i = 0; i < elForeignKeys->Count(); ++i)
        columns << elForeignKeys->Objects(i);
    for (int i = 0; i < elEigenschaften->Count(); ++i)
        columns << elEigenschaften->Objects(i);

    slInsert = {QStringLiteral("insert into ") + T, QStringLiteral("("), kCol + QStringLiteral(", ")};
    for (int i = 0; i < columns.size(); ++i)
        slInsert << columns[i]->asFeldName +
                        (i + 1 < columns.size() ? QStringLiteral(", ") : QStringLiteral(")"));
    slInsert << QStringLiteral("values (") << QStringLiteral(":") + kPar + QStringLiteral(", ");
    for (int i = 0; i < columns.size(); ++i)
        slInsert << QStringLiteral(":") + columns[i]->asParameterName +
                        (i + 1 < columns.size() ? QStringLiteral(", ") : QStringLiteral(" )"));
    slInsert << semi;
}

fb::Transaction* TDBObject::CheckCreateIBTransaction(fb::Attachment* db, fb::Transaction* tr, bool& created) {
    created = false;
    if (tr != nullptr)
        return tr;
    try {
        auto own = std::make_unique<fb::Transaction>(db, fb::Transaction::readCommittedParams());
        created = true;
        return own.release();
    } catch (const std::exception&) {
        return db ? db->defaultTransaction() : nullptr;
    }
}

OperationTransaction::OperationTransaction(TDBObject& record, fb::Attachment* db, fb::Transaction* given) {
    bool created = false;
    tr_ = record.CheckCreateIBTransaction(db, given, created);
    if (created)
        own_.reset(tr_);
}

OperationTransaction::~OperationTransaction() {
    rollback();
}

void OperationTransaction::readOnly() {
    if (own_ && !own_->active())
        own_->setParams(fb::Transaction::readOnlyCommittedParams());
}

void OperationTransaction::start() {
    if (own_ && !own_->active())
        own_->start();
}

void OperationTransaction::startAny() {
    if (tr_ && !tr_->active())
        tr_->start();
}

void OperationTransaction::commit() {
    if (own_ && own_->active())
        own_->commit();
}

void OperationTransaction::rollback() noexcept {
    try {
        if (own_ && own_->active())
            own_->rollback();
    } catch (...) {
    }
}

bool TDBObject::BeforeWrite(fb::Attachment*, fb::Transaction*) {
    return true;
}
bool TDBObject::AfterWrite(fb::Attachment*, fb::Transaction*) {
    return true;
}
bool TDBObject::BeforeRead(fb::Attachment*, fb::Transaction*) {
    return true;
}
bool TDBObject::AfterRead(fb::Attachment*, fb::Transaction*) {
    return true;
}

// Runs op, and again after a lock conflict, waiting before each retry; past the configured number
// of retries the conflict goes to the caller.
template <typename Op> bool TDBObject::withRetry(Op&& op) {
    int attempts = 0;
    for (;;) {
        try {
            op();
            return true;
        } catch (const fb::FbError& e) {
            if (!e.isLockConflict())
                throw;
            sleepMs(nLockConflictRetrySleep);
            ++attempts;
            if (attempts > nLockConflictRetries)
                throw;
        }
    }
}

namespace {

// Fills the record from the query's current row; with a snapshot, also the values as read.
void readRowInto(TDBObject& r, const fb::Statement& query, RowSnapshot* snap) {
    for (int i = 0; i < r.elEigenschaften->Count(); ++i) {
        TEigenschaft* e = r.elEigenschaften->Objects(i);
        if (snap == nullptr) {
            readColumn(query, e);
            continue;
        }
        ColumnSnapshot c;
        c.column = e->asFeldName;
        readColumn(query, e, &c.last);
        c.accepted = {c.last};
        snap->columns.push_back(std::move(c));
    }
    for (int i = 0; i < r.elForeignKeys->Count(); ++i)
        readColumn(query, r.elForeignKeys->Objects(i));
    for (int i = 0; i < r.elVerwaltungsFelder->Count(); ++i) {
        TEigenschaft* e = r.elVerwaltungsFelder->Objects(i);
        const fb::Field field = query.field(e->asFeldName);
        e->vWert = field.isNull() ? QVariant(QString()) : field.asVariant();
    }
}

} // namespace

void TDBObject::ReadRow(const fb::Statement& query) {
    // Values that did not come from ReadFromDB are no basis for telling what this workstation changed.
    snapshot_.reset();
    readRowInto(*this, query, nullptr);
}

bool TDBObject::ReadFromDB(fb::Attachment* db, fb::Transaction* tr) {
    if (db == nullptr)
        return false;
    OperationTransaction tx(*this, db, tr);
    {
        try {
            fb::Statement query(db, tx.get());
            query.setSql(joined(slSelect));
            tx.start();
            BeforeRead(db, tx.get());
            query.param(esPK->asParameterName).setString(keyText(esPK.get()));
            query.prepare();
            query.execute();
            if (query.next()) {
                snapshot_.reset();
                auto snap = std::make_unique<RowSnapshot>();
                snap->db = db;
                snap->databaseName = db->databaseName();
                snap->key = keyText(esPK.get());
                readRowInto(*this, query, snap.get());
                snapshot_ = std::move(snap);
                bNeu = false;
            }
            query.close();
            query.unprepare();
        } catch (const std::exception& e) {
            errorBox(messageOf(e));
            AfterRead(db, tx.get());
            tx.commit();
            return false;
        }
    }
    AfterRead(db, tx.get());
    tx.commit();
    return true;
}

bool TDBObject::SaveToDB(fb::Attachment* db, const TDataSetList& datasets, fb::Transaction* tr) {
    return bNeu ? InsertIntoDB(db, datasets, tr) : UpdateInDB(db, datasets, tr);
}

bool TDBObject::SaveToDB(fb::Attachment* db, DataSet* dataset, fb::Transaction* tr) {
    TDataSetList list;
    if (dataset)
        list << dataset;
    return SaveToDB(db, list, tr);
}

bool TDBObject::InsertIntoDB(fb::Attachment* db, const TDataSetList& datasets, fb::Transaction* tr) {
    return !InsertIntoDBSur(db, datasets, tr).isEmpty();
}

QString TDBObject::InsertIntoDBSur(fb::Attachment* db, const TDataSetList& datasets, fb::Transaction* tr) {
    if (db == nullptr)
        return QString();
    WriteInProgress schreibt;
    QString result;
    {
        OperationTransaction tx(*this, db, tr);
        try {
            fb::Statement st(db, tx.get());
            // Without a data module the database assigns the key; RETURNING tells us which, so the
            // object never holds "NEWSUR" for a stored row.
            const bool serverKey = dmPat == nullptr;
            if (serverKey) {
                QStringList lines = slInsert;
                if (!lines.isEmpty() && lines.last() == QStringLiteral(";"))
                    lines.removeLast();
                lines << QStringLiteral("returning ") + esPK->asFeldName << QStringLiteral(";");
                st.setSql(joined(lines));
            } else {
                st.setSql(joined(slInsert));
            }
            tx.start();
            BeforeWrite(db, tx.get());
            if (!serverKey) {
                fb::StoredProcedure& proc = dmPat->ibspGetSurMul();
                QString key;
                {
                    fb::ProcedureBinding binding(proc, db, tx.get());
                    proc.param(QStringLiteral("NANZAHL_")).setInteger(1);
                    proc.execProc();
                    key = proc.output(QStringLiteral("VCNEWSUR0_")).asString();
                }
                esPK->vWert = key;
            }
            st.param(esPK->asParameterName).setString(keyText(esPK.get()));
            QList<QByteArray> blobHashes;
            for (int i = 0; i < elEigenschaften->Count(); ++i)
                blobHashes << bindProperty(st, elEigenschaften->Objects(i));
            for (int i = 0; i < elForeignKeys->Count(); ++i)
                bindProperty(st, elForeignKeys->Objects(i));
            st.prepare();
            withRetry([&] { st.execute(); });
            if (serverKey && st.next())
                esPK->vWert = st.field(esPK->asFeldName).asString();
            AfterWrite(db, tx.get());
            tx.commit();
            st.unprepare();
            bNeu = false;
            result = keyText(esPK.get());
            snapshotOfStored(db, blobHashes);
        } catch (const std::exception& e) {
            tx.rollback();
            result.clear();
            errorBox(messageOf(e));
        }
    }
    UpdateOther(datasets);
    return result;
}

namespace {

// An update refused because another workstation changed a value this one changed too.
class ERecordChangedElsewhere : public Error {
public:
    using Error::Error;
};

QString captionOf(const TEigenschaft* e) {
    return e->asBezeichner.isEmpty() ? e->asName : e->asBezeichner;
}

} // namespace

QString TDBObject::recordKindName() const {
    for (const RecordKind& k : kRecordKinds)
        if (asTabellenname.compare(QString::fromUtf16(k.table), Qt::CaseInsensitive) == 0)
            return QString::fromUtf16(k.name);
    return asTabellenname;
}

bool TDBObject::snapshotFits(const fb::Attachment* db) const {
    if (!snapshot_ || snapshot_->db != db || snapshot_->databaseName != db->databaseName() ||
        snapshot_->key != keyText(esPK.get()) ||
        snapshot_->columns.size() != static_cast<size_t>(elEigenschaften->Count()))
        return false;
    for (int i = 0; i < elEigenschaften->Count(); ++i)
        if (snapshot_->columns[static_cast<size_t>(i)].column != elEigenschaften->Objects(i)->asFeldName)
            return false;
    return true;
}

void TDBObject::snapshotOfStored(const fb::Attachment* db, const QList<QByteArray>& storedBlobHashes) {
    auto snap = std::make_unique<RowSnapshot>();
    snap->db = db;
    snap->databaseName = db->databaseName();
    snap->key = keyText(esPK.get());
    for (int i = 0; i < elEigenschaften->Count(); ++i) {
        TEigenschaft* e = elEigenschaften->Objects(i);
        ColumnSnapshot c;
        c.column = e->asFeldName;
        c.last = currentValueOf(e);
        if (e->bBlob)
            c.last.storedHash = storedBlobHashes.value(i);
        c.accepted = {c.last};
        snap->columns.push_back(std::move(c));
    }
    snapshot_ = std::move(snap);
}

void TDBObject::confirmStoredValues() {
    if (!snapshot_)
        return;
    for (ColumnSnapshot& c : snapshot_->columns)
        c.accepted = {c.last};
}

bool TDBObject::UpdateInDB(fb::Attachment* db, const TDataSetList& datasets, fb::Transaction* tr) {
    if (db == nullptr)
        return false;
    WriteInProgress schreibt;
    bool ok = false;
    bChangedElsewhere_ = false;
    QString refusal;
    {
        OperationTransaction tx(*this, db, tr);
        try {
            const QString W =
                QStringLiteral("where ") + esPK->asFeldName + QStringLiteral(" = :") + esPK->asParameterName;
            const QString key = keyText(esPK.get());
            tx.start();
            if (snapshotFits(db)) {
                // Only what this workstation changed since it read (or stored) the row is written, and
                // only while the row still holds what it read there: another workstation's change of
                // the same value is not overwritten, one of another value survives.
                struct Change {
                    int index;
                    TEigenschaft* e;
                    StoredColumnValue now;
                };
                std::vector<Change> changes;
                withRetry([&] {
                    changes.clear();
                    BeforeWrite(db, tx.get());
                    for (int i = 0; i < elEigenschaften->Count(); ++i) {
                        TEigenschaft* e = elEigenschaften->Objects(i);
                        const ColumnSnapshot& c = snapshot_->columns[static_cast<size_t>(i)];
                        if (e->bNoUpdate)
                            continue;
                        StoredColumnValue now = currentValueOf(e);
                        if (c.accepted.size() > 1 || differs(now, c.last, e->bBlob))
                            changes.push_back({i, e, std::move(now)});
                    }
                    QStringList columns;
                    for (const Change& ch : changes)
                        columns << ch.e->asFeldName;
                    if (columns.isEmpty())
                        columns << esPK->asFeldName;
                    fb::Statement lock(db, tx.get());
                    lock.setSql(QStringLiteral("select ") + columns.join(QStringLiteral(", ")) +
                                QStringLiteral(" from ") + asTabellenname + QLatin1Char('\n') + W +
                                QStringLiteral("\nwith lock"));
                    lock.param(esPK->asParameterName).setString(key);
                    lock.prepare();
                    lock.execute();
                    if (!lock.next())
                        throw Error(deletedMeanwhileText(asTabellenname, key));
                    QStringList conflicts;
                    for (const Change& ch : changes) {
                        const ColumnSnapshot& c = snapshot_->columns[static_cast<size_t>(ch.index)];
                        const fb::Field field = lock.field(ch.e->asFeldName);
                        if (ch.e->bBlob) {
                            HashingSink sink;
                            if (!field.isNull())
                                field.readBlob(sink);
                            const QByteArray stored = sink.result();
                            // A value stored as it is (not packed, no raw file) that the other
                            // workstation changed the same way loses nothing either.
                            const bool sameChange =
                                !ch.e->bKomprimiert() && !ch.e->bRawFile() && stored == ch.now.contentKey;
                            if (!sameChange && std::none_of(c.accepted.begin(), c.accepted.end(),
                                                            [&](const StoredColumnValue& v) {
                                                                return v.storedHash == stored;
                                                            }))
                                conflicts << captionOf(ch.e) + QStringLiteral(": Inhalt geändert");
                            continue;
                        }
                        const QVariant stored = field.isNull() ? varNullValue() : field.asVariant();
                        const bool expected = std::any_of(
                            c.accepted.begin(), c.accepted.end(),
                            [&](const StoredColumnValue& v) { return sameStored(stored, v.value); });
                        // The same change made there loses nothing.
                        if (!expected && !sameStored(stored, ch.now.value))
                            conflicts
                                << QStringLiteral("%1: hier gelesen %2, dort gespeichert %3")
                                       .arg(captionOf(ch.e), shownValue(c.last.value), shownValue(stored));
                    }
                    lock.close();
                    if (!conflicts.isEmpty())
                        throw ERecordChangedElsewhere(
                            QStringLiteral(
                                "Der Datensatz \u201E%1\u201C (%2) wurde inzwischen an einem anderen "
                                "Arbeitsplatz geändert:\n%3\n\nIhre Änderungen wurden nicht "
                                "gespeichert. Die Daten werden neu gelesen; bitte geben Sie Ihre "
                                "Änderungen danach erneut ein.")
                                .arg(recordKindName(), key, conflicts.join(QLatin1Char('\n'))));
                    if (changes.empty())
                        return;
                    QStringList lines = {QStringLiteral("update ") + asTabellenname, QStringLiteral("set")};
                    for (size_t i = 0; i < changes.size(); ++i)
                        lines << changes[i].e->asFeldName + QStringLiteral(" = :") +
                                     changes[i].e->asParameterName +
                                     (i + 1 < changes.size() ? QStringLiteral(",") : QString());
                    lines << W << QStringLiteral(";");
                    fb::Statement st(db, tx.get());
                    st.setSql(joined(lines));
                    st.param(esPK->asParameterName).setString(key);
                    for (Change& ch : changes) {
                        if (ch.e->bBlob)
                            ch.now.storedHash = bindBlob(st, ch.e, ch.now.contentKey);
                        else
                            bindValue(st, ch.e);
                    }
                    st.prepare();
                    st.execute();
                    st.unprepare();
                });
                AfterWrite(db, tx.get());
                tx.commit();
                // After a caller's commit the new values are the row's; until the caller confirms it,
                // a rollback may still bring back the former ones.
                for (Change& ch : changes) {
                    ColumnSnapshot& c = snapshot_->columns[static_cast<size_t>(ch.index)];
                    c.last = ch.now;
                    if (tx.own())
                        c.accepted = {ch.now};
                    else
                        c.accepted << ch.now;
                }
            } else {
                fb::Statement st(db, tx.get());
                st.setSql(joined(slUpdate));
                QList<QByteArray> blobHashes;
                withRetry([&] {
                    st.unprepare();
                    BeforeWrite(db, tx.get());
                    blobHashes.clear();
                    st.param(esPK->asParameterName).setString(key);
                    for (int i = 0; i < elEigenschaften->Count(); ++i) {
                        TEigenschaft* e = elEigenschaften->Objects(i);
                        blobHashes << (e->bNoUpdate ? QByteArray() : bindProperty(st, e));
                    }
                    st.prepare();
                    st.execute();
                });
                // An update that touched no row did not store anything: say so instead of reporting success.
                if (st.rowsAffected() == 0)
                    throw Error(deletedMeanwhileText(asTabellenname, key));
                AfterWrite(db, tx.get());
                tx.commit();
                st.unprepare();
                // Values stored in a caller's transaction are the row's only once the caller commits.
                snapshot_.reset();
                if (tx.own())
                    snapshotOfStored(db, blobHashes);
            }
            bNeu = false;
            ok = true;
        } catch (const ERecordChangedElsewhere& e) {
            tx.rollback();
            bChangedElsewhere_ = true;
            refusal = e.message();
        } catch (const std::exception& e) {
            tx.rollback();
            errorBox(messageOf(e));
            ok = false;
        }
    }
    if (bChangedElsewhere_) {
        errorBox(refusal);
        // What the row holds now, in a transaction of its own: the caller's ends without these values.
        ReadFromDB(db, nullptr);
    }
    UpdateOther(datasets);
    return ok;
}

bool TDBObject::DeleteFromDB(fb::Attachment* db, const TDataSetList& datasets, fb::Transaction* tr) {
    if (db == nullptr)
        return false;
    WriteInProgress schreibt;
    bool ok = false;
    {
        OperationTransaction tx(*this, db, tr);
        try {
            fb::Statement st(db, tx.get());
            st.setSql(joined(slDelete));
            tx.start();
            st.param(esPK->asParameterName).setString(keyText(esPK.get()));
            st.prepare();
            st.execute();
            tx.commit();
            st.unprepare();
            ok = true;
        } catch (const std::exception& e) {
            tx.rollback();
            errorBox(messageOf(e));
        }
    }
    UpdateOther(datasets);
    return ok;
}

bool TDBObject::DeleteFromDB(fb::Attachment* db, DataSet* dataset, fb::Transaction* tr) {
    TDataSetList list;
    if (dataset)
        list << dataset;
    return DeleteFromDB(db, list, tr);
}

bool TDBObject::ChangeCreateUserDate(fb::Attachment* db, fb::Transaction* tr) {
    if (db == nullptr)
        return false;
    WriteInProgress schreibt;
    OperationTransaction tx(*this, db, tr);
    try {
        fb::Statement st(db, tx.get());
        st.setSql(joined(slUpdateVF));
        tx.start();
        withRetry([&] {
            st.unprepare();
            st.param(esPK->asParameterName).setString(keyText(esPK.get()));
            for (int i = 0; i < elVerwaltungsFelder->Count(); ++i) {
                TEigenschaft* e = elVerwaltungsFelder->Objects(i);
                if (e->bMussFeld)
                    bindValue(st, e);
            }
            st.prepare();
            st.execute();
        });
        tx.commit();
        st.unprepare();
        return true;
    } catch (const std::exception& e) {
        tx.rollback();
        errorBox(messageOf(e));
        return false;
    }
}

bool TDBObject::UpdateOther(const TDataSetList& datasets) {
    try {
        for (DataSet* ds : datasets) {
            if (!ds)
                continue;
            ds->setActive(false);
            ds->setActive(true);
        }
        return true;
    } catch (const std::exception& e) {
        errorBox(messageOf(e));
        return false;
    }
}

bool TDBObject::PKEinzig(fb::Attachment* db, const QString& key, fb::Transaction* tr) {
    if (db == nullptr)
        return false;
    OperationTransaction tx(*this, db, tr);
    try {
        fb::Statement query(db, tx.get());
        query.setSql(joined(slSelectPK));
        tx.start();
        query.param(esPK->asParameterName).setString(key);
        query.prepare();
        query.execute();
        const bool empty = !query.next();
        query.close();
        tx.commit();
        query.unprepare();
        return empty;
    } catch (const std::exception& e) {
        tx.rollback();
        errorBox(messageOf(e));
        return false;
    }
}

QString TDBObject::pkCandidate(const QString& prefix2, const QDateTime& now, quint32 seed, int attempt) {
    // Prefix, 14 digits of local time (year, month, day, hour, minute, second), ten digits. The digits
    // come from a generator seeded per second and per attempt, so tries within one second differ.
    QString key = prefix2 + now.toString(QStringLiteral("yyyyMMddhhmmss"));
    QRandomGenerator gen(seed ^ (static_cast<quint32>(attempt) * 0x9E3779B9u));
    for (int i = 0; i < 10; ++i)
        key += QChar(u'0' + static_cast<char16_t>(gen.bounded(10)));
    return key;
}

bool TDBObject::CreatePK(fb::Attachment* db, const QString& prefix, fb::Transaction* tr) {
    try {
        QString p;
        if (prefix.isEmpty())
            p = QStringLiteral("##");
        else if (prefix.size() == 1)
            p = prefix + QLatin1Char('#');
        else
            p = prefix.left(2);
        const QDateTime now = QDateTime::currentDateTime();
        const quint32 seed =
            static_cast<quint32>(now.toSecsSinceEpoch()) ^ QRandomGenerator::system()->generate();
        for (int attempt = 0; attempt < 5; ++attempt) {
            const QString candidate = pkCandidate(p, now, seed, attempt);
            if (PKEinzig(db, candidate, tr)) {
                esPK->vWert = candidate;
                return true;
            }
        }
        return false;
    } catch (const std::exception& e) {
        errorBox(messageOf(e));
        return false;
    }
}

int TDBObject::Edit() {
    return 0;
}

bool TDBObject::EditAndSaveToDB(fb::Attachment* db, DataSet* dataset, fb::Transaction* tr, bool bLesen) {
    TDataSetList list;
    if (dataset)
        list << dataset;
    return EditAndSaveToDB(db, list, tr, bLesen);
}

bool TDBObject::EditAndSaveToDB(fb::Attachment* db, const TDataSetList& datasets, fb::Transaction* tr,
                                bool bLesen) {
    for (;;) {
        if (bLesen)
            ReadFromDB(db, tr);
        const int result = Edit();
        if (result == IDOK) {
            if (SaveToDB(db, datasets, tr))
                return true;
            continue;
        }
        if (result == IDYES)
            return true;
        ReadFromDB(db, tr);
        return false;
    }
}

void TDBObject::EditFelderFuellen() {
    EditControlAccess* access = editControlAccess();
    if (!access)
        return;
    try {
        for (int i = 0; i < elEigenschaften->Count(); ++i) {
            TEigenschaft* e = elEigenschaften->Objects(i);
            QObject* c = e->ctlEdit;
            if (!c)
                continue;
            const int t = varType(e->vWert);
            switch (access->kind(c)) {
            case EditControlKind::Edit:
            case EditControlKind::MaskEdit:
            case EditControlKind::Label:
            case EditControlKind::Memo:
                access->setText(c, displayText(e));
                break;
            case EditControlKind::FloatSpinEdit:
                if (isIntegerKind(t) || t == varDouble) {
                    access->setFloatValue(c, toNumber(e->vWert));
                } else {
                    e->vWert = 0.0;
                    access->setFloatValue(c, 0);
                }
                break;
            case EditControlKind::CSpinEdit:
            case EditControlKind::SpinEdit: {
                const bool shown = isIntegerKind(t) || t == varDouble || t == varBoolean ||
                                   (t == varByte && access->kind(c) == EditControlKind::CSpinEdit);
                if (shown) {
                    access->setIntValue(c,
                                        t == varBoolean ? (e->vWert.toBool() ? -1 : 0) : toInteger(e->vWert));
                } else {
                    e->vWert = 0;
                    access->setIntValue(c, 0);
                }
                break;
            }
            case EditControlKind::JvSpinEdit:
                if (isIntegerKind(t) || t == varDouble) {
                    switch (access->spinValueType(c)) {
                    case SpinValueType::Float:
                        access->setFloatValue(c, toNumber(e->vWert));
                        break;
                    case SpinValueType::Integer:
                        access->setIntValue(c, toInteger(e->vWert));
                        break;
                    case SpinValueType::Other:
                        break;
                    }
                } else {
                    e->vWert = 0;
                    access->setIntValue(c, 0);
                }
                break;
            case EditControlKind::CheckBox:
            case EditControlKind::RadioButton: {
                const bool unchecked = t == varEmpty || t == varNull || t == varOleStr || t == varUnknown;
                access->setChecked(c, unchecked ? false : toBoolean(e->vWert));
                break;
            }
            case EditControlKind::RichEdit:
                if (e->bBlob && e->stAkt) {
                    e->stAkt->seek(0);
                    access->loadRichText(c, *e->stAkt);
                    e->stAkt->seek(0);
                }
                break;
            case EditControlKind::ComboBox:
                access->setItemIndex(c, static_cast<int>(toInteger(e->vWert)));
                break;
            case EditControlKind::None:
                break;
            }
        }
    } catch (const std::exception& ex) {
        errorBox(messageOf(ex));
    }
}

bool TDBObject::EditFelderLesen() {
    EditControlAccess* access = editControlAccess();
    if (!access)
        return true;
    try {
        const TEDTools tools;
        for (int i = 0; i < elEigenschaften->Count(); ++i) {
            TEigenschaft* e = elEigenschaften->Objects(i);
            QObject* c = e->ctlEdit;
            if (!c)
                continue;
            const EditControlKind kind = access->kind(c);
            const bool textual = kind == EditControlKind::Edit || kind == EditControlKind::MaskEdit ||
                                 kind == EditControlKind::Label || kind == EditControlKind::Memo;
            const bool spin = kind == EditControlKind::FloatSpinEdit || kind == EditControlKind::CSpinEdit ||
                              kind == EditControlKind::SpinEdit || kind == EditControlKind::JvSpinEdit;
            // A masked edit left blank still shows its mask's separators (":" of a time, ".." of a date):
            // nothing typed is an empty text.
            const auto editText = [&] {
                const QString text = access->text(c);
                if (kind == EditControlKind::MaskEdit &&
                    std::none_of(text.begin(), text.end(), [](QChar ch) { return ch.isLetterOrNumber(); }))
                    return QString();
                return text;
            };
            if (e->bMussFeld && (textual || spin)) {
                const QString text = textual ? editText() : QString::number(access->floatValue(c));
                if (text.isEmpty())
                    throw EMussFeldLeer(LoadStr(kStrMussFeld).replace(QStringLiteral("%s"), e->asBezeichner));
            }
            const int t = varType(e->vWert);
            if (textual) {
                const QString text = editText();
                // A value missing in the row (another program stored it without) is shown empty; left
                // empty it stays missing instead of becoming a text the column's type may refuse.
                if (t == varNull && text.trimmed().isEmpty())
                    continue;
                if (isIntegerKind(t)) {
                    e->vWert = tools.StrToIntEx(text);
                } else if (isFloatKind(t)) {
                    // Double precision: a typed 72.3 stays 72.3.
                    e->vWert = tools.StrToFloatEx(text);
                } else if (t == varDate && e->vWert.typeId() == QMetaType::QTime) {
                    const QString s = text.trimmed();
                    const QTime tm = de::parseTime(s);
                    if (!tm.isValid())
                        throw Error(QStringLiteral("'%1' ist keine gültige Uhrzeit").arg(s));
                    e->vWert = tm;
                } else if (t == varDate) {
                    const QString s = text.trimmed();
                    QDateTime dt;
                    const QStringList parts = s.split(QLatin1Char(' '), Qt::SkipEmptyParts);
                    const QDate d = parts.isEmpty() ? QDate() : dateTyped(parts[0], e->asFormat);
                    const QTime tm = parts.size() > 1 ? de::parseTime(parts[1]) : QTime(0, 0);
                    if (!d.isValid() || !tm.isValid())
                        throw Error(QStringLiteral("'%1' ist kein gültiges Datum").arg(s));
                    dt = wallClock(d, tm);
                    e->vWert = dt;
                } else {
                    e->vWert = text;
                }
                continue;
            }
            switch (kind) {
            case EditControlKind::FloatSpinEdit:
                if (isIntegerKind(t) || t == varDouble)
                    e->vWert = access->floatValue(c);
                break;
            case EditControlKind::CSpinEdit:
            case EditControlKind::SpinEdit:
                if (isIntegerKind(t) || t == varDouble || t == varBoolean || t == varByte)
                    e->vWert = static_cast<qint32>(access->intValue(c));
                break;
            case EditControlKind::JvSpinEdit:
                if (isIntegerKind(t) || t == varDouble || t == varBoolean || t == varByte) {
                    switch (access->spinValueType(c)) {
                    case SpinValueType::Float:
                        e->vWert = access->floatValue(c);
                        break;
                    case SpinValueType::Integer:
                        e->vWert = static_cast<qint32>(std::trunc(access->floatValue(c)));
                        break;
                    case SpinValueType::Other:
                        break;
                    }
                }
                break;
            case EditControlKind::CheckBox:
            case EditControlKind::RadioButton:
                e->vWert = access->checked(c);
                break;
            case EditControlKind::RichEdit:
                if (e->bBlob) {
                    e->Clear();
                    if (e->stAkt) {
                        e->stAkt->seek(0);
                        access->saveRichText(c, *e->stAkt);
                        e->stAkt->seek(0);
                    }
                }
                break;
            case EditControlKind::ComboBox:
                e->vWert = access->itemIndex(c);
                break;
            default:
                break;
            }
        }
        return true;
    } catch (const std::exception& ex) {
        errorBox(messageOf(ex));
        return false;
    }
}

bool TDBObject::MussFelderChecken() {
    EditControlAccess* access = editControlAccess();
    if (!access)
        return true;
    try {
        for (int i = 0; i < elEigenschaften->Count(); ++i) {
            TEigenschaft* e = elEigenschaften->Objects(i);
            QObject* c = e->ctlEdit;
            if (!c || !e->bMussFeld)
                continue;
            const EditControlKind kind = access->kind(c);
            if ((kind == EditControlKind::Edit || kind == EditControlKind::Label ||
                 kind == EditControlKind::Memo) &&
                access->text(c).isEmpty())
                throw EMussFeldLeer(LoadStr(kStrMussFeld).replace(QStringLiteral("%s"), e->asBezeichner));
        }
        return true;
    } catch (const std::exception& ex) {
        errorBox(messageOf(ex));
        return false;
    }
}

bool TDBObject::CopyFrom(TDBObject* source, bool bFKKopieren, bool bIgnoreClass) {
    try {
        if (source && (source->ClassName() == ClassName() || bIgnoreClass)) {
            const int n = std::min(elEigenschaften->Count(), source->elEigenschaften->Count());
            for (int i = 0; i < n; ++i) {
                TEigenschaft* dst = elEigenschaften->Objects(i);
                TEigenschaft* src = source->elEigenschaften->Objects(i);
                if (dst->bBlob) {
                    dst->Clear();
                    if (src->stAkt && dst->stAkt) {
                        src->stAkt->seek(0);
                        dst->stAkt->seek(0);
                        char buffer[64 * 1024];
                        for (;;) {
                            const qint64 got = src->stAkt->read(buffer, sizeof buffer);
                            if (got <= 0)
                                break;
                            if (dst->stAkt->write(buffer, got) != got)
                                throw Error(
                                    QStringLiteral("Der Wert der Eigenschaft %1 kann nicht kopiert werden.")
                                        .arg(dst->asName));
                        }
                        src->stAkt->seek(0);
                        dst->stAkt->seek(0);
                    }
                } else {
                    dst->vWert = src->vWert;
                }
            }
        }
        if (bFKKopieren && source) {
            for (int i = 0; i < elForeignKeys->Count(); ++i) {
                if (i >= source->elForeignKeys->Count())
                    throw Error(QStringLiteral("Listenindex überschreitet das Maximum (%1)").arg(i));
                elForeignKeys->Objects(i)->vWert = source->elForeignKeys->Objects(i)->vWert;
            }
        }
        return true;
    } catch (const std::exception& e) {
        errorBox(messageOf(e));
        return false;
    }
}

void TDBObject::PrintEigenschaften(int flags) {
    const QString plus(60, QLatin1Char('+'));
    const QString dash(60, QLatin1Char('-'));
    const QString dots(59, QLatin1Char('.'));
    auto yesNo = [](bool b) { return b ? QStringLiteral("Ja") : QStringLiteral("Nein"); };
    QStringList lines;
    auto propertyLines = [&](const TEigenschaft* e) {
        if (flags & 1)
            lines << QStringLiteral("Nummer: ") + QString::number(e->nNummer) + QStringLiteral(" Name: ") +
                         e->asName;
        if (flags & 2)
            lines << QStringLiteral("Blob: ") + yesNo(e->bBlob) + QStringLiteral(" Mussfeld: ") +
                         yesNo(e->bMussFeld) + QStringLiteral(" Format: ") + e->asFormat;
        if (flags & 4)
            lines << QStringLiteral("ResID: ") + QString::number(e->nResID()) +
                         QStringLiteral(" Bezeichner:") + e->asBezeichner;
        if (flags & 8)
            lines << QStringLiteral("Feldname: ") + e->asFeldName + QStringLiteral(" Parametername: ") +
                         e->asParameterName;
        lines << dots;
    };
    lines << plus << QStringLiteral("Klasse: ") + ClassName()
          << QStringLiteral("Tabellenname: ") + asTabellenname << dash << QStringLiteral("Primary Key: ")
          << dash;
    propertyLines(esPK.get());
    lines << dash << QStringLiteral("Foreign Keys: ") << dash;
    for (int i = 0; i < elForeignKeys->Count(); ++i)
        propertyLines(elForeignKeys->Objects(i));
    lines << dash << QStringLiteral("Eigenschaften: ") << dash;
    for (int i = 0; i < elEigenschaften->Count(); ++i)
        propertyLines(elEigenschaften->Objects(i));

    std::unique_ptr<LinePrinter> printer = createLinePrinter();
    printer->setFont(QStringLiteral("Courier New"), 12);
    printer->setScalingMetric100();
    printer->setMargins(2000, 2000, 2000, 2000);
    printer->beginDoc();
    int y = 0;
    for (const QString& line : lines) {
        printer->textOut(0, y, line);
        y += std::abs(printer->fontHeight());
        if (y >= printer->pageHeight()) {
            y = 0;
            printer->newPage();
        }
    }
    printer->endDoc();
}

bool TDBObject::WriteToStream(QIODevice* target, bool bMitName, bool bPK, bool bFK, bool bVF, bool bEs) {
    try {
        TEigenschaft frame;
        bool ok = frame.StringToStream(ClassName(), target);
        for (bool flag : {bPK, bFK, bVF, bEs}) {
            QVariant v(flag);
            ok = ok && frame.VariantToStream(v, target);
        }
        if (bPK)
            ok = ok && esPK->WriteToStream(target, bMitName);
        if (bFK)
            ok = ok && elForeignKeys->WriteToStream(target, bMitName);
        if (bVF)
            ok = ok && elVerwaltungsFelder->WriteToStream(target, bMitName);
        if (bEs)
            ok = ok && elEigenschaften->WriteToStream(target, bMitName);
        for (TDBObject* child : lstChildren)
            if (child)
                ok = ok && child->WriteToStream(target, bMitName, bPK, bFK, bVF, bEs);
        return ok;
    } catch (const std::exception& e) {
        errorBox(messageOf(e));
        return false;
    }
}

bool TDBObject::LoadFromStream(QIODevice* source, bool bMitName, bool bPruefen) {
    try {
        TEigenschaft frame;
        QString name;
        if (!frame.StringFromStream(name, source))
            return false;
        if (name != ClassName())
            throw EStreamReadError(mitPlatzhaltern(LoadStr(kStrKlassenname), {ClassName(), name}));
        bool flags[4] = {};
        for (bool& flag : flags) {
            QVariant v;
            if (!frame.VariantFromStream(v, source))
                return false;
            flag = v.toBool();
        }
        bool ok = true;
        if (flags[0])
            ok = ok && esPK->LoadFromStream(source, bMitName, bPruefen);
        if (flags[1])
            ok = ok && elForeignKeys->LoadFromStream(source, bMitName, bPruefen);
        if (flags[2])
            ok = ok && elVerwaltungsFelder->LoadFromStream(source, bMitName, bPruefen);
        if (flags[3])
            ok = ok && elEigenschaften->LoadFromStream(source, bMitName, bPruefen);
        for (TDBObject* child : lstChildren)
            if (child)
                ok = ok && child->LoadFromStream(source, bMitName, bPruefen);
        return ok;
    } catch (const std::exception& e) {
        errorBox(messageOf(e));
        return false;
    }
}

void TDBObject::SetedbAkt(DBComponentLink* edb) {
    edbAkt = edb;
    for (TDBObject* child : lstChildren)
        if (child)
            child->SetedbAkt(edb);
}

void TDBObject::DBProgress(const QString& s1, const QString& s2, const QString& s3, int percent) {
    if (edbAkt)
        edbAkt->DBProgress(s1, s2, s3, percent);
    QCoreApplication::processEvents();
}

} // namespace orv
