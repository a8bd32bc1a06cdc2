#include "db/edcSysPar.h"

#include "db/DatabaseLogin.h"
#include "db/DataModuleOwner.h"
#include "db/eddmPatient.h"
#include "db/extdb.h"
#include "fb/FbError.h"
#include "fb/HeldConnections.h"
#include "fb/Statement.h"
#include "fb/StoredProcedure.h"
#include "fb/Transaction.h"
#include "platform/MessageService.h"
#include "platform/VersionBlock.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QThread>

#include <array>
#include <memory>
#include <utility>

namespace orv {

namespace {

using Keys = SysParKeys;

const QString kNoRow = QStringLiteral("*");

std::unique_ptr<TEigenschaft> columnSysPar(const QString& name, const QString& col, bool blob,
                                           const QVariant& value) {
    auto e = std::make_unique<TEigenschaft>(name, col, col, false, blob, -1, 0, nullptr, nullptr, false);
    if (!blob)
        e->vWert = value;
    return e;
}

// The key of the row with these keys, "*" when there is none.
QString findRow(fb::StoredProcedure& sp, const Keys& keys) {
    for (int i = 0; i < 5; ++i)
        sp.param(QStringLiteral("VCPKEY%1_").arg(i + 1)).setString(keys[size_t(i)]);
    sp.execProc();
    return sp.output(QStringLiteral("VCSYSPARSUR_")).asString();
}

std::unique_ptr<TSysPar> newRecord(TdmPat& dm) {
    auto rec = std::make_unique<TSysPar>();
    if (dm.owner())
        rec->SetedbAkt(dm.owner());
    return rec;
}

// Reads the row of key k into the record; false when the read failed (already shown by the record).
// A row that vanished in between leaves the record new.
bool readRow(TSysPar& rec, const QString& k, fb::Attachment* db, fb::Transaction* tr) {
    rec.esPK->vWert = k;
    return rec.ReadFromDB(db, tr);
}

void pumpMessages() {
    QCoreApplication::processEvents();
}

void commitQuietly(fb::Transaction& tr) {
    try {
        if (tr.active())
            tr.commit();
    } catch (const std::exception& e) {
        showError(messageOf(e));
    }
}

void rollbackQuietlySysPar(fb::Transaction& tr) {
    try {
        if (tr.active())
            tr.rollback();
    } catch (const std::exception&) {
    }
}

// A connection of its own to the configured database, with the login and flags of the main connection
// it stands beside.
class ShortAttachment {
public:
    ShortAttachment(TdmPat& dm, const QString& mainDBName) : tr_(&db_) {
        db_.setParams(dm.ibdbZelkova.params());
        applyLogin(db_, loginOf(dm.ibdbZelkova));
        db_.setSqlDialect(dm.ibdbZelkova.sqlDialect());
        db_.bStartLocalIB = dm.ibdbZelkova.bStartLocalIB;
        db_.setDatabaseName(mainDBName.isEmpty() ? dm.ibdbZelkova.databaseName() : mainDBName);
        db_.setDefaultTransaction(&tr_);
        fb::setHolder(db_, fb::holderOf(dm.ibdbZelkova));
    }
    ~ShortAttachment() { close(); }
    void open() {
        db_.connect();
        tr_.start();
    }
    void close() {
        try {
            rollbackQuietlySysPar(tr_);
            db_.disconnect();
        } catch (const std::exception& e) {
            showError(messageOf(e));
        }
    }
    fb::Attachment* db() { return &db_; }
    fb::Transaction* tr() { return &tr_; }

private:
    fb::TIBDatabaseStart db_;
    fb::Transaction tr_;
};

// Where the integer reads take place: a read-only transaction of their own on the main connection when
// that is connected to the configured database (the work open on it stays untouched, and no attachment
// has to be made), otherwise a short attachment to the configured database.
class IntReadConnection {
public:
    IntReadConnection(TdmPat& dm, const QString& mainDBName) {
        const QString name = mainDBName.isEmpty() ? dm.ibdbZelkova.databaseName() : mainDBName;
        if (dm.ibdbZelkova.connected() && name == dm.ibdbZelkova.databaseName()) {
            db_ = &dm.ibdbZelkova;
            own_ = std::make_unique<fb::Transaction>(db_, fb::Transaction::readOnlyCommittedParams());
            tr_ = own_.get();
        } else {
            short_ = std::make_unique<ShortAttachment>(dm, mainDBName);
            db_ = short_->db();
            tr_ = short_->tr();
        }
    }
    ~IntReadConnection() {
        if (own_)
            rollbackQuietlySysPar(*own_);
    }
    void open() {
        if (short_)
            short_->open();
        else
            own_->start();
    }
    fb::Attachment* db() { return db_; }
    fb::Transaction* tr() { return tr_; }

private:
    std::unique_ptr<ShortAttachment> short_;
    std::unique_ptr<fb::Transaction> own_;
    fb::Attachment* db_ = nullptr;
    fb::Transaction* tr_ = nullptr;
};

// Connects the main connection for one call when it is not connected, and disconnects it afterwards.
class OnDemandConnection {
public:
    explicit OnDemandConnection(TdmPat& dm) : dm_(dm), wasConnected_(dm.ibdbZelkova.connected()) {}
    ~OnDemandConnection() {
        if (!wasConnected_) {
            try {
                dm_.ibdbZelkova.setConnected(false);
            } catch (const std::exception&) {
            }
        }
    }
    void open() {
        if (!wasConnected_)
            dm_.ibdbZelkova.setConnected(true);
    }

private:
    TdmPat& dm_;
    bool wasConnected_;
};

QByteArray blobContent(TEigenschaft* e) {
    if (e == nullptr || e->stAkt == nullptr)
        return QByteArray();
    e->stAkt->seek(0);
    QByteArray content = e->stAkt->readAll();
    e->stAkt->seek(0);
    return content;
}

enum class ValueKind { Integer, String, Double, Blob };

// isc_unique_key_violation and isc_no_dup: the key is taken by a row another transaction committed.
constexpr qint64 kSysParUniqueViolation = 335544665;
constexpr qint64 kSysParNoDup = 335544349;
// How long a first write waits for another workstation that is making the same row.
constexpr int kSysParClaimWaitMs = 30000;
constexpr int kSysParClaimStepMs = 20;

// The key a new row of these five keys takes. Two workstations making the same parameter at once
// thus meet on the primary key: the second waits for the first and then updates its row, where two
// keys from the insert trigger would have given two rows for one parameter.
QString newRowKeySysPar(const Keys& keys) {
    QCryptographicHash hash(QCryptographicHash::Sha1);
    for (const QString& k : keys) {
        const QByteArray bytes = k.toUtf8();
        const quint32 size = quint32(bytes.size());
        hash.addData(QByteArrayView(reinterpret_cast<const char*>(&size), sizeof size));
        hash.addData(bytes);
    }
    return QStringLiteral("SYSPAR-") + QString::fromLatin1(hash.result().toHex().left(23)).toUpper();
}

// The row of the keys, made now in the data module's system transaction when there is none; answers
// its key; `made` tells whether it was made here. Another workstation making the same row meanwhile is
// waited for, and its row is taken.
QString claimRowSysPar(TdmPat& dm, const Keys& keys, bool& made) {
    made = false;
    const QString own = newRowKeySysPar(keys);
    for (int waited = 0;; waited += kSysParClaimStepMs) {
        try {
            fb::Statement st(&dm.ibdbZelkova, &dm.ibtaSys);
            st.setSql(
                QStringLiteral("insert into tbSystem_ (vcSurrogat_, vcKey1_, vcKey2_, vcKey3_, vcKey4_, "
                               "vcKey5_) values (:s, :k1, :k2, :k3, :k4, :k5)"));
            st.param(QStringLiteral("s")).setString(own);
            for (int i = 0; i < 5; ++i)
                st.param(QStringLiteral("k%1").arg(i + 1)).setString(keys[size_t(i)]);
            st.execute();
            made = true;
            return own;
        } catch (const fb::FbError& e) {
            if (!e.isLockConflict() && !e.hasCode(kSysParUniqueViolation) && !e.hasCode(kSysParNoDup))
                throw;
        }
        const QString found = findRow(dm.ibspGetSysParSur, keys);
        if (found != kNoRow)
            return found;
        if (waited >= kSysParClaimWaitMs)
            throw Error(
                QStringLiteral("Die Einstellung \u201E%1\u201C wird gerade an anderer Stelle "
                               "angelegt. Bitte versuchen Sie es gleich noch einmal.")
                    .arg(keys[1] == kNoRow ? keys[0] : keys[0] + QStringLiteral(" / ") + keys[1]));
        QThread::msleep(kSysParClaimStepMs);
    }
}

template <typename Assign> bool setValue(TdmPat& dm, const Keys& keys, ValueKind kind, Assign&& assign) {
    bool result = false;
    OnDemandConnection connection(dm);
    auto rec = newRecord(dm);
    try {
        connection.open();
        dm.ibtaSys.startIfInactive();
        QString k = findRow(dm.ibspGetSysParSur, keys);
        bool ok = true;
        bool claimed = false;
        if (k == kNoRow) {
            k = claimRowSysPar(dm, keys, claimed);
            if (claimed) {
                // The row made just now holds only its keys; the record writes all its values into it.
                rec->esPK->vWert = k;
                rec->bNeu = false;
            }
        }
        if (!claimed) {
            fb::Transaction* readTr = kind == ValueKind::Blob ? &dm.ibtaDefault : &dm.ibtaSys;
            // A row that could not be read must not be stored a second time as a new row.
            ok = readRow(*rec, k, &dm.ibdbZelkova, readTr);
        }
        if (ok) {
            TEigenschaft* const keyProps[5] = {rec->Key1, rec->Key2, rec->Key3, rec->Key4, rec->Key5};
            for (int i = 0; i < 5; ++i)
                keyProps[i]->vWert = keys[size_t(i)];
            assign(*rec);
            // The record reports its own failure; that must not be answered with success.
            ok = rec->SaveToDB(&dm.ibdbZelkova, TDataSetList{}, &dm.ibtaSys);
        }
        if (ok) {
            if (dm.ibtaSys.active())
                dm.ibtaSys.commit();
            result = true;
        } else {
            rollbackQuietlySysPar(dm.ibtaSys);
        }
    } catch (const std::exception& e) {
        showError(failureText(e, &dm.ibdbZelkova, DbVorgang::Speichern, {}));
        rollbackQuietlySysPar(dm.ibtaSys);
        result = false;
    }
    return result;
}

} // namespace

namespace {

// A system parameter: the five parts of its name and its value of one kind.
constexpr PropertyCaption kSysParCaptions[] = {
    {u"Key1", u"Name der Einstellung, Teil 1"},      {u"Key2", u"Name der Einstellung, Teil 2"},
    {u"Key3", u"Name der Einstellung, Teil 3"},      {u"Key4", u"Name der Einstellung, Teil 4"},
    {u"Key5", u"Name der Einstellung, Teil 5"},      {u"StringInhalt", u"Text der Einstellung"},
    {u"IntegerInhalt", u"Ganzzahl der Einstellung"}, {u"DoubleInhalt", u"Zahl der Einstellung"},
    {u"BlobInhalt", u"Daten der Einstellung"},
};

} // namespace

QString TSysPar::windowLabel(const TEigenschaft& e) const {
    const QString label = captionIn(kSysParCaptions, e.asName);
    return label.isEmpty() ? TDBObject::windowLabel(e) : label;
}

TSysPar::TSysPar() : TDBObject(nullptr) {
    asTabellenname = QStringLiteral("tbSystem_");
    Key1 = AddEigenschaft(columnSysPar(QStringLiteral("Key1"), QStringLiteral("vcKey1_"), false, QString()));
    Key2 = AddEigenschaft(columnSysPar(QStringLiteral("Key2"), QStringLiteral("vcKey2_"), false, QString()));
    Key3 = AddEigenschaft(columnSysPar(QStringLiteral("Key3"), QStringLiteral("vcKey3_"), false, QString()));
    Key4 = AddEigenschaft(columnSysPar(QStringLiteral("Key4"), QStringLiteral("vcKey4_"), false, QString()));
    Key5 = AddEigenschaft(columnSysPar(QStringLiteral("Key5"), QStringLiteral("vcKey5_"), false, QString()));
    StringInhalt = AddEigenschaft(
        columnSysPar(QStringLiteral("StringInhalt"), QStringLiteral("vcInhalt_"), false, QString()));
    IntegerInhalt = AddEigenschaft(
        columnSysPar(QStringLiteral("IntegerInhalt"), QStringLiteral("nInhalt_"), false, QVariant(0)));
    DoubleInhalt = AddEigenschaft(
        columnSysPar(QStringLiteral("DoubleInhalt"), QStringLiteral("dpInhalt_"), false, QVariant(0.0)));
    BlobInhalt =
        AddEigenschaft(columnSysPar(QStringLiteral("BlobInhalt"), QStringLiteral("blInhalt_"), true, {}));
    BuildQuerySQL();
}

int GetSysParInt(TdmPat& dm, const QString& asMainDBName, const QString& Key1, const QString& Key2,
                 const QString& Key3, const QString& Key4, const QString& Key5, int nDefault) {
    const QList<int> result =
        GetSysParInts(dm, asMainDBName, {SysParKeys{Key1, Key2, Key3, Key4, Key5}}, {nDefault});
    return result.value(0, nDefault);
}

QList<int> GetSysParInts(TdmPat& dm, const QString& asMainDBName, const QList<SysParKeys>& keys,
                         const QList<int>& defaults) {
    QList<int> result = defaults;
    result.resize(keys.size());
    for (qsizetype i = defaults.size(); i < keys.size(); ++i)
        result[i] = defaults.isEmpty() ? 0 : defaults.last();
    if (keys.isEmpty())
        return result;
    {
        IntReadConnection conn(dm, asMainDBName);
        try {
            conn.open();
            for (qsizetype i = 0; i < keys.size(); ++i) {
                QString k;
                {
                    fb::ProcedureBinding binding(dm.ibspGetSysParSur, conn.db(), conn.tr());
                    k = findRow(dm.ibspGetSysParSur, keys[i]);
                }
                auto rec = newRecord(dm);
                if (k != kNoRow && readRow(*rec, k, conn.db(), conn.tr()) && !rec->bNeu)
                    result[i] = rec->IntegerInhalt->vWert.toInt();
            }
            commitQuietly(*conn.tr());
        } catch (const std::exception& e) {
            showError(failureText(e, &dm.ibdbZelkova, DbVorgang::Laden, {}));
            for (qsizetype i = 0; i < keys.size(); ++i)
                result[i] = i < defaults.size() ? defaults[i] : result[i];
        }
    }
    pumpMessages();
    return result;
}

QList<int> GetSysParInts(TExtDB& edb, const QList<SysParKeys>& keys, const QList<int>& defaults) {
    TdmPat* dm = edb.GetdmPat();
    if (dm != nullptr)
        return GetSysParInts(*dm, edb.GetasDBName(), keys, defaults);
    // Without its data module yet the component makes it on the first read.
    QList<int> result;
    for (qsizetype i = 0; i < keys.size(); ++i) {
        const SysParKeys& k = keys[i];
        result.append(edb.GetSysParInt(k[0], k[1], k[2], k[3], k[4],
                                       defaults.value(i, defaults.isEmpty() ? 0 : defaults.last())));
    }
    return result;
}

QString GetSysParString(TdmPat& dm, const QString& Key1, const QString& Key2, const QString& Key3,
                        const QString& Key4, const QString& Key5, const QString& asDefault) {
    QString result;
    {
        OnDemandConnection connection(dm);
        auto rec = newRecord(dm);
        try {
            connection.open();
            dm.ibtaSys.startIfInactive();
            const QString k = findRow(dm.ibspGetSysParSur, {Key1, Key2, Key3, Key4, Key5});
            if (k == kNoRow)
                result = asDefault;
            else if (readRow(*rec, k, &dm.ibdbZelkova, &dm.ibtaSys) && !rec->bNeu)
                result = rec->StringInhalt->vWert.toString();
        } catch (const std::exception& e) {
            showError(failureText(e, &dm.ibdbZelkova, DbVorgang::Laden, {}));
            result.clear();
        }
        commitQuietly(dm.ibtaSys);
    }
    pumpMessages();
    return result;
}

double GetSysParDouble(TdmPat& dm, const QString& Key1, const QString& Key2, const QString& Key3,
                       const QString& Key4, const QString& Key5, double dDefault) {
    double result = dDefault;
    {
        OnDemandConnection connection(dm);
        auto rec = newRecord(dm);
        try {
            connection.open();
            dm.ibtaSys.startIfInactive();
            const QString k = findRow(dm.ibspGetSysParSur, {Key1, Key2, Key3, Key4, Key5});
            if (k != kNoRow && readRow(*rec, k, &dm.ibdbZelkova, &dm.ibtaSys) && !rec->bNeu)
                result = rec->DoubleInhalt->vWert.toDouble();
        } catch (const std::exception& e) {
            showError(failureText(e, &dm.ibdbZelkova, DbVorgang::Laden, {}));
            result = dDefault;
        }
        commitQuietly(dm.ibtaSys);
    }
    pumpMessages();
    return result;
}

QByteArray GetSysParBlob(TdmPat& dm, const QString& Key1, const QString& Key2, const QString& Key3,
                         const QString& Key4, const QString& Key5, const QByteArray* pDefault) {
    QByteArray result;
    {
        OnDemandConnection connection(dm);
        auto rec = newRecord(dm);
        try {
            connection.open();
            if (pDefault)
                result = *pDefault;
            dm.ibtaSys.startIfInactive();
            const QString k = findRow(dm.ibspGetSysParSur, {Key1, Key2, Key3, Key4, Key5});
            if (k == kNoRow) {
                if (pDefault)
                    result = *pDefault;
            } else if (readRow(*rec, k, &dm.ibdbZelkova, nullptr) && !rec->bNeu) {
                result = blobContent(rec->BlobInhalt);
            }
        } catch (const std::exception& e) {
            showError(failureText(e, &dm.ibdbZelkova, DbVorgang::Laden, {}));
        }
        commitQuietly(dm.ibtaSys);
    }
    pumpMessages();
    return result;
}

bool SetSysParInt(TdmPat& dm, const QString& Key1, const QString& Key2, const QString& Key3,
                  const QString& Key4, const QString& Key5, int nValue) {
    return setValue(dm, {Key1, Key2, Key3, Key4, Key5}, ValueKind::Integer,
                    [nValue](TSysPar& rec) { rec.IntegerInhalt->vWert = nValue; });
}

bool SetSysParString(TdmPat& dm, const QString& Key1, const QString& Key2, const QString& Key3,
                     const QString& Key4, const QString& Key5, const QString& asValue) {
    return setValue(dm, {Key1, Key2, Key3, Key4, Key5}, ValueKind::String,
                    [&asValue](TSysPar& rec) { rec.StringInhalt->vWert = asValue; });
}

bool SetSysParDouble(TdmPat& dm, const QString& Key1, const QString& Key2, const QString& Key3,
                     const QString& Key4, const QString& Key5, double dValue) {
    return setValue(dm, {Key1, Key2, Key3, Key4, Key5}, ValueKind::Double,
                    [dValue](TSysPar& rec) { rec.DoubleInhalt->vWert = dValue; });
}

bool SetSysParBlob(TdmPat& dm, const QString& Key1, const QString& Key2, const QString& Key3,
                   const QString& Key4, const QString& Key5, const QByteArray* pValue) {
    return setValue(dm, {Key1, Key2, Key3, Key4, Key5}, ValueKind::Blob, [pValue](TSysPar& rec) {
        if (pValue == nullptr)
            return;
        TEigenschaft* e = rec.BlobInhalt;
        e->Clear();
        if (e->stAkt == nullptr)
            throw Error(QStringLiteral("Der Blob-Wert kann nicht geschrieben werden."));
        e->stAkt->seek(0);
        if (e->stAkt->write(*pValue) != pValue->size())
            throw Error(QStringLiteral("Der Blob-Wert kann nicht geschrieben werden."));
        e->stAkt->seek(0);
    });
}

namespace {
std::function<void()>& lockedReadHook() {
    static std::function<void()> hook;
    return hook;
}
} // namespace

std::function<void()> setSysParLockedReadForTesting(std::function<void()> hook) {
    return std::exchange(lockedReadHook(), std::move(hook));
}

QByteArray GetSysParBlobAndVersion(TdmPat& dm, const SysParKeys& keys,
                                   std::optional<SysParRowVersion>& version) {
    QByteArray result;
    version.reset();
    {
        OnDemandConnection connection(dm);
        try {
            connection.open();
            dm.ibtaSys.startIfInactive();
            const QString k = findRow(dm.ibspGetSysParSur, keys);
            if (k != kNoRow) {
                // Value and version from one fetch of the row: the value it held at that version.
                fb::Statement row(&dm.ibdbZelkova, &dm.ibtaSys);
                row.setSql(QStringLiteral("select blInhalt_, rdb$record_version from tbSystem_ "
                                          "where vcSurrogat_ = :s"));
                row.param(QStringLiteral("s")).setString(k);
                row.execute();
                if (row.next()) {
                    result = row.field(0).isNull() ? QByteArray() : row.field(0).asByteArray();
                    fb::DatabaseLife life = fb::DatabaseLife::of(dm.ibdbZelkova);
                    if (life.known() && !row.field(1).isNull()) {
                        const qint64 number = row.field(1).asInt64();
                        life.saw(number);
                        version = SysParRowVersion{number, life};
                    }
                }
                row.close();
            }
        } catch (const std::exception& e) {
            showError(failureText(e, &dm.ibdbZelkova, DbVorgang::Laden, {}));
            result.clear();
            version.reset();
        }
        commitQuietly(dm.ibtaSys);
    }
    pumpMessages();
    return result;
}

// What guarantees it: the update names the version read here, and the engine compares it on the row
// version it replaces. A version another transaction committed since (a write or only a lock) leaves no
// row to update; one it holds uncommitted makes the update fail at once with the engine's conflict (the
// settings transaction is read committed and does not wait for locks). Within
// the database's life (fb::DatabaseLife) the engine gives every transaction number once and only ever
// higher ones, so the row at that version holds what it held when it was read or written here.
SysParWriteAtVersion WriteSysParBlobAtVersion(TdmPat& dm, const SysParKeys& keys,
                                              const SysParRowVersion& read, const QByteArray& content,
                                              std::optional<SysParRowVersion>& written) {
    written.reset();
    SysParWriteAtVersion result = SysParWriteAtVersion::NotAtVersion;
    {
        OnDemandConnection connection(dm);
        try {
            connection.open();
            if (read.life.holdsOn(dm.ibdbZelkova)) {
                dm.ibtaSys.startIfInactive();
                const QString k = findRow(dm.ibspGetSysParSur, keys);
                std::optional<qint64> own;
                if (k != kNoRow) {
                    fb::Statement st(&dm.ibdbZelkova, &dm.ibtaSys);
                    st.setSql(QStringLiteral("update tbSystem_ set blInhalt_ = :b where vcSurrogat_ = :s "
                                             "and rdb$record_version = :v returning rdb$record_version"));
                    st.param(QStringLiteral("b")).setBlob(content);
                    st.param(QStringLiteral("s")).setString(k);
                    st.param(QStringLiteral("v")).setInt64(read.number);
                    st.execute();
                    // No row at that version: the value returned is empty.
                    if (st.next() && !st.field(0).isNull())
                        own = st.field(0).asInt64();
                    st.close();
                }
                if (own) {
                    dm.ibtaSys.commit();
                    written = SysParRowVersion{*own, read.life};
                    written->life.saw(*own);
                    result = SysParWriteAtVersion::Written;
                }
            }
        } catch (const fb::FbError& e) {
            // Held by another transaction: ChangeSysParBlob waits for it in this transaction, which the
            // failed statement left as it was (read committed, it sees what that transaction commits).
            if (!e.isLockConflict()) {
                rollbackQuietlySysPar(dm.ibtaSys);
                showError(failureText(e, &dm.ibdbZelkova, DbVorgang::Speichern, {}));
                result = SysParWriteAtVersion::Failed;
            }
        } catch (const std::exception& e) {
            rollbackQuietlySysPar(dm.ibtaSys);
            showError(failureText(e, &dm.ibdbZelkova, DbVorgang::Speichern, {}));
            result = SysParWriteAtVersion::Failed;
        }
    }
    if (result != SysParWriteAtVersion::NotAtVersion)
        pumpMessages();
    return result;
}

bool ChangeSysParBlob(TdmPat& dm, const SysParKeys& keys, const SysParBlobChange& change,
                      std::optional<SysParRowVersion>* written) {
    bool result = false;
    std::optional<qint64> own;
    if (written)
        written->reset();
    {
        OnDemandConnection connection(dm);
        try {
            connection.open();
            dm.ibtaSys.startIfInactive();
            for (int waited = 0;; waited += kSysParClaimStepMs) {
                try {
                    QString k = findRow(dm.ibspGetSysParSur, keys);
                    bool made = false;
                    if (k == kNoRow)
                        k = claimRowSysPar(dm, keys, made);
                    fb::Statement lock(&dm.ibdbZelkova, &dm.ibtaSys);
                    lock.setSql(
                        QStringLiteral("select blInhalt_ from tbSystem_ where vcSurrogat_ = :s with lock"));
                    lock.param(QStringLiteral("s")).setString(k);
                    lock.execute();
                    if (lock.next()) {
                        if (lockedReadHook())
                            lockedReadHook()();
                        const fb::Field field = lock.field(0);
                        const QByteArray stored = field.isNull() ? QByteArray() : field.asByteArray();
                        lock.close();
                        if (const std::optional<QByteArray> now = change(stored); now && *now != stored) {
                            fb::Statement st(&dm.ibdbZelkova, &dm.ibtaSys);
                            st.setSql(
                                QStringLiteral("update tbSystem_ set blInhalt_ = :b where vcSurrogat_ = :s "
                                               "returning rdb$record_version"));
                            st.param(QStringLiteral("b")).setBlob(*now);
                            st.param(QStringLiteral("s")).setString(k);
                            st.execute();
                            // The row locked above: it is there, and the engine returns the number of this
                            // transaction as its version.
                            if (!st.next() || st.field(0).isNull())
                                throw Error(
                                    QStringLiteral("Die Einstellung \u201E%1\u201C wurde nicht gespeichert.")
                                        .arg(keys[0]));
                            own = st.field(0).asInt64();
                            st.close();
                        }
                        break;
                    }
                    // The row went between finding and locking it: find it again.
                } catch (const fb::FbError& e) {
                    if (!e.isLockConflict() || waited >= kSysParClaimWaitMs)
                        throw;
                }
                if (waited >= kSysParClaimWaitMs)
                    throw Error(QStringLiteral("Die Einstellung \u201E%1\u201C ist an anderer Stelle in "
                                               "Bearbeitung. Bitte versuchen Sie es gleich noch einmal.")
                                    .arg(keys[0]));
                QThread::msleep(kSysParClaimStepMs);
            }
            dm.ibtaSys.commit();
            result = true;
            if (written && own) {
                fb::DatabaseLife life = fb::DatabaseLife::of(dm.ibdbZelkova);
                if (life.known()) {
                    life.saw(*own);
                    *written = SysParRowVersion{*own, life};
                }
            }
        } catch (const std::exception& e) {
            rollbackQuietlySysPar(dm.ibtaSys);
            showError(failureText(e, &dm.ibdbZelkova, DbVorgang::Speichern, {}));
        }
    }
    pumpMessages();
    return result;
}

int GetDBFileCount(TdmPat& dm, const QString& asMainDBName) {
    int result = 0;
    {
        ShortAttachment conn(dm, asMainDBName);
        try {
            conn.open();
            fb::Statement files(conn.db(), conn.tr());
            files.setSql(dm.ibquFiles.sql());
            files.execute();
            result = (files.next() ? files.field(0).asInteger() : 0) + 1;
            files.close();
            conn.tr()->commit();
        } catch (const std::exception& e) {
            rollbackQuietlySysPar(*conn.tr());
            showError(messageOf(e));
            result = 0;
        }
    }
    return result;
}

int CountDBFiles(fb::Attachment& db, fb::Transaction& tr) {
    fb::Statement files(&db, &tr);
    files.setSql(QStringLiteral(
        "select count(*) from rdb$files where rdb$shadow_number = 0 or rdb$shadow_number is null"));
    files.execute();
    const int containers = files.next() ? files.field(0).asInteger() : 0;
    files.close();
    return containers + 1;
}

int ReadSysParInt(fb::Attachment& db, fb::Transaction& tr, const SysParKeys& keys, int nDefault) {
    fb::StoredProcedure find(&db, &tr, QStringLiteral("SPGETSYSPARSUR_"));
    const QString k = findRow(find, keys);
    if (k == kNoRow)
        return nDefault;
    fb::Statement row(&db, &tr);
    row.setSql(QStringLiteral("select nInhalt_ from tbSystem_ where vcSurrogat_ = :s"));
    row.param(QStringLiteral("s")).setString(k);
    row.execute();
    // A row that went in between is no row; an empty value reads as the record reads it, 0.
    int value = nDefault;
    if (row.next())
        value = row.field(0).isNull() ? 0 : row.field(0).asInteger();
    row.close();
    return value;
}

QString DBVersionText(int nMajor, int nMinor, int nBuild) {
    return formatVersion(nMajor, nMinor, nBuild);
}

} // namespace orv
