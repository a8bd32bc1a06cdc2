#pragma once

#include "db/edcEigenschaft.h"
#include "db/edcEigenschaftsliste.h"
#include "db/RawDataSettings.h"
#include "platform/Error.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <span>
#include <vector>

class QIODevice;

namespace orv {

class DataSet;
class TExtDB;
class RecordSnapshot;
struct ColumnConflict;

namespace fb {
class Attachment;
class Transaction;
class StoredProcedure;
class Statement;
} // namespace fb

// An empty mandatory field (the message names the field).
// A value's label in its record's window, for the records' tables of windowLabel.
struct PropertyCaption {
    const char16_t* property;
    const char16_t* caption;
};
// The caption of the property of that name in the table; empty when the table has none.
QString captionIn(std::span<const PropertyCaption> table, const QString& property);

// What an operation on the database was doing, for the box of a connection lost on the way.
enum class DbVorgang { Laden, Speichern, Loeschen };
// The box of a connection to the server lost during `vorgang` on `what` (the record as staff know it, in
// quotes, or empty): what was not done, and that nothing was stored only where something was to be stored.
QString connectionLostText(DbVorgang vorgang, const QString& what = {});
// The box of `e`, a failure during `vorgang` on the record `r` over `db`: a connection lost on the way
// (the engine's code, or a call the attachment's answer bound cancelled) by connectionLostText; a row
// another workstation holds by what was not done, without the engine's code; a commit whose outcome is
// unknown, and every other failure, in its own words.
QString failureText(const std::exception& e, fb::Attachment* db, DbVorgang vorgang, const QString& what);

class EMussFeldLeer : public Error {
public:
    using Error::Error;
};

// Datasets that show rows of a record's table and are re-read after the record was written.
using TDataSetList = QList<DataSet*>;

// What the record base needs of the data module: its key procedure ("SPGETSURMUL_", input "NANZAHL_",
// outputs "VCNEWSUR0_" to "VCNEWSUR9_"). The data module implements it.
class DBKeySource {
public:
    virtual ~DBKeySource() = default;
    virtual fb::StoredProcedure& ibspGetSurMul() = 0;
};

// What the record base needs of the database component: progress reports and the raw-data folders
// of the blobs. The database component implements it.
class DBComponentLink : public RawDataSettings {
public:
    virtual void DBProgress(const QString& s1, const QString& s2, const QString& s3, int percent) = 0;
    virtual TExtDB* extDB() = 0;
};

// Base of every persistent record: one object is one row of one table. A record class declares its
// columns as properties in three ordered lists (foreign keys, properties, administrative fields); the
// base generates the statements from them once (BuildQuerySQL) and moves the row between object and
// table with them. Keys are texts; "NEWSUR" marks a record that has none yet.
class TDBObject : public PropertyListOwner {
public:
    explicit TDBObject(DBKeySource* dmPat = nullptr);
    virtual ~TDBObject();
    TDBObject(const TDBObject&) = delete;
    TDBObject& operator=(const TDBObject&) = delete;

    // The record's class name, as streams and listings write it.
    virtual QString ClassName() const { return QStringLiteral("TDBObject"); }

    // The lists take ownership and number the property; the property is returned for convenience.
    virtual TEigenschaft* AddEigenschaft(std::unique_ptr<TEigenschaft> e);
    virtual TEigenschaft* AddForeignKey(std::unique_ptr<TEigenschaft> e);
    virtual TEigenschaft* AddVerwaltungsFeld(std::unique_ptr<TEigenschaft> e);
    virtual void BuildQuerySQL();

    virtual bool InsertIntoDB(fb::Attachment* db, const TDataSetList& datasets, fb::Transaction* tr);
    virtual bool UpdateInDB(fb::Attachment* db, const TDataSetList& datasets, fb::Transaction* tr);
    virtual bool UpdateOther(const TDataSetList& datasets);

    virtual TEigenschaft* EsName(const QString& name);
    virtual TEigenschaft* EsNummer(int number);
    virtual TEigenschaft* FKName(const QString& name);
    virtual TEigenschaft* FKNummer(int number);
    virtual TEigenschaft* VFName(const QString& name);
    virtual TEigenschaft* VFNummer(int number);

    virtual bool ReadFromDB(fb::Attachment* db, fb::Transaction* tr);
    virtual bool SaveToDB(fb::Attachment* db, const TDataSetList& datasets, fb::Transaction* tr);
    virtual bool DeleteFromDB(fb::Attachment* db, const TDataSetList& datasets, fb::Transaction* tr);
    virtual bool SaveToDB(fb::Attachment* db, DataSet* dataset, fb::Transaction* tr);
    virtual QString InsertIntoDBSur(fb::Attachment* db, const TDataSetList& datasets, fb::Transaction* tr);
    virtual bool DeleteFromDB(fb::Attachment* db, DataSet* dataset, fb::Transaction* tr);

    // Opens the record's dialog; returns its modal result (1 OK, 6 Yes, anything else cancels).
    virtual int Edit();
    virtual bool EditAndSaveToDB(fb::Attachment* db, DataSet* dataset, fb::Transaction* tr, bool bLesen);
    virtual bool EditAndSaveToDB(fb::Attachment* db, const TDataSetList& datasets, fb::Transaction* tr,
                                 bool bLesen);
    virtual void EditFelderFuellen();
    virtual bool EditFelderLesen();
    virtual bool MussFelderChecken();

    // The caller's transaction, else a new one (created = true, owned by the caller), else the
    // database's default transaction.
    virtual fb::Transaction* CheckCreateIBTransaction(fb::Attachment* db, fb::Transaction* tr, bool& created);
    virtual bool BeforeWrite(fb::Attachment* db, fb::Transaction* tr);
    virtual bool AfterWrite(fb::Attachment* db, fb::Transaction* tr);
    virtual bool BeforeRead(fb::Attachment* db, fb::Transaction* tr);
    virtual bool AfterRead(fb::Attachment* db, fb::Transaction* tr);
    virtual bool PKEinzig(fb::Attachment* db, const QString& key, fb::Transaction* tr);
    virtual bool CopyFrom(TDBObject* source, bool bFKKopieren, bool bIgnoreClass);
    virtual void PrintEigenschaften(int flags);
    virtual bool ChangeCreateUserDate(fb::Attachment* db, fb::Transaction* tr);
    virtual bool WriteToStream(QIODevice* target, bool bMitName, bool bPK, bool bFK, bool bVF, bool bEs);
    virtual bool LoadFromStream(QIODevice* source, bool bMitName, bool bPruefen);
    virtual void SetedbAkt(DBComponentLink* edb);

    bool CreatePK(fb::Attachment* db, const QString& prefix, fb::Transaction* tr);
    // Fills properties, foreign keys and administrative fields from the current row of a query over the
    // record's table: a NULL column becomes NULL, a blob column is loaded into its stream.
    void ReadRow(const fb::Statement& query);
    void DBProgress(const QString& s1, const QString& s2, const QString& s3, int percent);

    // Several workstations edit the same rows. The record remembers the values as it read or last
    // stored them; an update writes only what this workstation changed since, and refuses (box, fresh
    // read, nothing written) when another workstation changed one of those values meanwhile.
    // The values an update writes in a transaction count as stored once that transaction commits,
    // whoever commits it; a rollback leaves the former ones. True after an update was refused that way,
    // until the next update.
    bool changedElsewhere() const { return bChangedElsewhere_; }
    // For a delete of what this workstation read: locks the row read here in `tr` and compares every
    // value with what was read. Returns the values another workstation changed since, one line each, named
    // as staff see them; none when the row holds what was read, was not read here, or is gone already.
    QStringList lockChangedSinceRead(fb::Attachment* db, fb::Transaction* tr);
    // The same check for a row that goes in `tr` anyway, made cheaper: while the row is at the version
    // read here it is deleted at once, by a delete that names that version (true); otherwise nothing is
    // done (false) and lockChangedSinceRead decides. A row not read here is never deleted by it.
    bool deleteIfUnchangedSinceRead(fb::Attachment* db, fb::Transaction* tr);
    // Whether this record's row may be deleted before the row of the record it is part of: not when that
    // record's delete still reads it (a trigger looks it up).
    virtual bool deletableBeforeItsWhole() const { return true; }
    // After a delete refused for them: the values found changed take what is stored (read in a transaction
    // of their own), so that staff see it.
    void takeChangedSinceRead(fb::Attachment* db);

    // The values held now were not read from the database (a part whose row is missing): nothing
    // this workstation read is left to compare a later write with.
    void forgetRead();

    // What this record (and the records written with it) wrote in `tr` was undone without `tr` ending
    // (gone back to a savepoint): the values count as stored no longer.
    virtual void writesUndone(fb::Transaction* tr);

    // How the refusal box names this kind of record.
    virtual QString recordKindName() const;
    // How staff know the record (or the record it is part of) in a box: the patient by name, first name
    // and birth date, the examination by kind and date. Set by the record that writes it; empty, the box
    // names the kind only.
    QString shownAs;
    // What a box names the record by when it is shown: shownAs here; a record that can tell it from its own
    // values (a patient, the parts of a patient) says it then, whichever path wrote it.
    virtual QString shownInBox() const { return shownAs; }
    // The same in quotes, for a sentence ("Die Untersuchung „…“ wurde …"); a record that names another one
    // with it (an examination its patient) quotes each on its own, never one inside the other.
    virtual QString quotedInBox() const;
    // How a box names one of the record's values: the words of the window that last showed it, else its
    // caption from the string table, else the label its window gives it (windowLabel), else its name.
    QString captionOf(const TEigenschaft& e) const;
    // The record for a box: its kind in quotes, then how staff know it where the record tells
    // ("„Patientendaten“, Muster, Eva, geb. 02.05.1961").
    QString shownInBoxWithKind() const;
    // The label the record's window gives a value, for a box about a record no window showed (one a host
    // program saved); empty where the record knows none. Looked up only when a box names a value, so that
    // building a record costs nothing for it. Here: the values every examination part shares.
    virtual QString windowLabel(const TEigenschaft& e) const;

    // PropertyListOwner
    TExtDB* ownerExtDB() const override;
    const RawDataSettings* ownerRawDataSettings() const override { return edbAkt; }

    // The statements, one line per entry (joined by line breaks when executed).
    QStringList slUpdate;
    QStringList slSelect;
    QStringList slInsert;
    QStringList slDelete;
    QStringList slSelectPK;
    QStringList slUpdateVF;

    DBKeySource* dmPat = nullptr;
    QString asTabellenname;
    std::unique_ptr<TEigenschaft> esPK;
    std::unique_ptr<TEigenschaftsListe> elForeignKeys;
    std::unique_ptr<TEigenschaftsListe> elEigenschaften;
    std::unique_ptr<TEigenschaftsListe> elVerwaltungsFelder;
    // Sub-records; owned by the record class that creates them, not by this list.
    QList<TDBObject*> lstChildren;
    qint32 nEditLeft = -999999;
    qint32 nEditTop = -999999;
    bool bNeu = true;
    // The record's blobs belong to every update of it, also where this workstation holds them as it read
    // them: such a blob is not written, but the update is refused when another workstation stored
    // another value since (a Holter's analysis, which each of its saves builds anew from its lists).
    bool bBlobsStetsGeprueft = false;
    // While set: the transaction in which the caller holds a lock that every writer of this record's row
    // takes first and holds to its commit (an examination's update sets it for its blob parts, whose rows
    // are written only with the patient's row held). An update that writes nothing into the row then
    // compares it without locking it: a lock would give the row a new version while its content stays,
    // and a workstation that knows the row by its version alone (one that left it out of its read) would
    // take it for stored anew.
    const fb::Transaction* rowGuardedIn = nullptr;
    DBComponentLink* edbAkt = nullptr;
    qint32 nLockConflictRetrySleep = 0;
    qint32 nLockConflictRetries = 0;

    // How a key candidate of CreatePK is made (the prefix rule applied already); replaceable in tests.
    static QString pkCandidate(const QString& prefix2, const QDateTime& now, quint32 seed, int attempt);

protected:
    // For a record that merges a list it stores in blob columns entry by entry: locks the record's row in
    // `tr` and returns what `columns` hold (empty for NULL); raises Error(gone) when the row is gone.
    QList<QByteArray> lockRowColumns(fb::Attachment* db, fb::Transaction* tr,
                                     const QList<const TEigenschaft*>& columns, const QString& gone);
    // Writes the merged lists into the record's row in `tr`; raises Error(gone) when the row is gone.
    void writeRowColumns(fb::Attachment* db, fb::Transaction* tr,
                         const QList<std::pair<const TEigenschaft*, QByteArray>>& values,
                         const QString& gone);
    // The properties changed here written in `tr` by one update that takes the row only while it is at
    // the version read here, before any lock of it (the update's own takes it). False, with nothing
    // written, when it cannot decide (the version is not known here, `tr` locked or wrote the row
    // already, nothing was changed) or the row is at another version or gone: the caller then locks and
    // compares.
    bool updateIfUnchangedSinceRead(fb::Attachment* db, fb::Transaction* tr);
    // What staff are told when a write finds the record's row gone (the key goes to the debug output).
    QString deletedMeanwhileText(const QString& table, const QString& key) const;
    // Whether the delete's transaction holds the row locked already when DeleteFromDB deletes it (there
    // the row has that transaction's own version, which no version read here can match).
    virtual bool rowLockedBeforeItsDelete() const { return false; }

public:
    // The change check's knowledge of the record's row (null before it was read or written).
    const RecordSnapshot* snapshot() const { return snapshot_.get(); }

private:
    template <typename Op> bool withRetry(Op&& op);
    void updateChanged(fb::Attachment* db, fb::Transaction* tr);
    void updateWhole(fb::Attachment* db, fb::Transaction* tr);
    QString changedColumnsUpdate(const std::vector<int>& changed, const QString& condition,
                                 const QString& returning) const;
    QString refusalText(const std::vector<ColumnConflict>& conflicts, const QString& outcome) const;
    void takeStoredColumns(fb::Attachment* db, const std::vector<int>& columns);

    QStringList conflictLines(const std::vector<ColumnConflict>& conflicts) const;

    std::unique_ptr<RecordSnapshot> snapshot_;
    bool bChangedElsewhere_ = false;
    std::vector<int> changedSinceRead_;
};

// The value of a property as a text, the way the key parameter is bound.
QString keyText(const TEigenschaft* e);

// Binds a property's value (not a blob) to its parameter. A text the column cannot hold - longer than
// the column the statement reports, or with a control character other than tab and line ends - is
// refused first with an Error in staff's words (the value by its caption, the lengths or the character),
// so that nothing is written and the engine never cuts it or refuses it in its own words. Every insert
// and update of a record's values binds through here.
void bindCheckedValue(fb::Statement& st, const TEigenschaft* e);

// The transaction of one record operation, as the record's CheckCreateIBTransaction gives it: the
// caller's, used unchanged (start, commit and rollback leave it alone), or an own one that the
// operation starts and commits and that is rolled back when it is left uncommitted.
class OperationTransaction {
public:
    OperationTransaction(TDBObject& record, fb::Attachment* db, fb::Transaction* given);
    ~OperationTransaction();
    OperationTransaction(const OperationTransaction&) = delete;
    OperationTransaction& operator=(const OperationTransaction&) = delete;

    fb::Transaction* get() const { return tr_; }
    bool own() const { return own_ != nullptr; }
    // An own transaction not yet active becomes one that only reads (same isolation, nothing to
    // record for it); a caller's transaction is left as it is.
    void readOnly();
    // Starts an own transaction that is not yet active.
    void start();
    // Starts the transaction in use when it is not yet active, the caller's too.
    void startAny();
    // What the operation writes in a caller's transaction (active) becomes undoable on its own: a
    // savepoint before its writes, which rollback() goes back to and commit() releases. The engine frees
    // a row this transaction locked or wrote after the savepoint when it goes back, so that a refusal
    // leaves nobody waiting for it. An own transaction needs none.
    void undoable();
    // An own transaction commits; a caller's keeps what was written and releases the savepoint.
    void commit();
    // An own transaction rolls back; a caller's goes back to the savepoint, if one was taken.
    void rollback() noexcept;

private:
    TDBObject& record_;
    fb::Attachment* db_ = nullptr;
    fb::Transaction* tr_ = nullptr;
    std::unique_ptr<fb::Transaction> own_;
    QString savepoint_;
};

} // namespace orv
