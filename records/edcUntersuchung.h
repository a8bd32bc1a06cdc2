#pragma once

#include "db/edcDBObject.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace orv {

class TdmPat;
class TPatient;
class TUntersuchung;
class VorabVorbereitet;

namespace fb {
class StoredProcedure;
}

// Where a running examination operation stands; what a kind's hooks work with.
struct UntersuchungsSchritt {
    TUntersuchung& u;
    fb::Attachment* db;
    // The operation's transaction: the caller's, or the operation's own (already started).
    fb::Transaction* tr;
    const TDataSetList& datasets;
    QString asAktion;
    QString asArt;
    // A read's sub-record keys from the key procedure, in key order ("*" for none).
    QStringList keys;
    // The kind reports no progress: a report only processes pending events and yields.
    bool bOhneFortschritt = false;
    // `tr` is the operation's own transaction (the caller gave none): it ends with the operation.
    bool bEigeneTransaktion = false;
    // Progress report with the operation's texts.
    void report(int percent) const;
};

// The declaration of one examination kind, read by the persistence pattern of TUntersuchung: one key
// batch for the row and every sub-record, one transaction, fixed progress percentages. A kind declares
// its sub-records in key order and the order of its read and its update; kinds that depart from the
// pattern say so with the flags and hooks at the end.
struct UntersuchungsArt {
    // One sub-record, in key order (key j of the batch becomes FKUEreignis of sub-record j).
    struct Teil {
        QString asEreignis;  // sub-record code ("UREKGPARAUFN")
        QString asKeyOutput; // output of the key procedure that returns its key ("VCUPARAUFNSUR_")
        bool bBlob;          // a data blob: a parameters-only read skips it
        int nInsertProzent;  // reported after its insert
    };
    // One sub-record read (R6): the part's index in `teile`, the percentage after it, and the one a
    // parameters-only read reports instead (-1: the same).
    struct LeseSchritt {
        int nTeil;
        int nProzent;
        int nProzentNurParameter = -1;
        // Read also by a parameters-only read although it is a blob.
        bool bAuchNurParameter = false;
    };
    // One write of an update (U3): -1 the examination row, else the index of a sub-record; the
    // percentage reported after it (-1: none).
    struct UpdateSchritt {
        int nTeil;
        int nProzentDanach = -1;
    };

    QString asEreignis;                                      // kind code ("UREKG")
    int nArtText = 0;                                        // string number of the kind text
    fb::StoredProcedure& (*keyProcedure)(TdmPat&) = nullptr; // the kind's key procedure component
    std::vector<Teil> teile;
    std::vector<LeseSchritt> leseReihenfolge;
    std::vector<UpdateSchritt> updateMenge;
    int nInsertCommitProzent = 95; // after the commit of an own transaction (-1: none)
    int nInsertKeysProzent = 5;    // after the key batch
    int nInsertStartProzent = 7;   // after the first key was taken: only with an own transaction
                                   // unless bInsertStartProzentImmer (-1: none)
    int nInsertZeileProzent = 15;  // after the examination row

    // Departures of later kinds.
    // No progress reports through the database component: where the pattern reports, it only processes
    // pending events and yields, so the window stays alive while the examination is written or read.
    bool bOhneFortschritt = false;
    bool bReportVorDBCheck = false;      // insert, read and update report 0 before looking at the database
    bool bInsertNullWiederholen = false; // with bReportVorDBCheck: the insert reports 0 again after it
    bool bOhneFehlerbox = false;         // failures are returned without the error box
    bool bInsertStartProzentImmer = false;
    // Reported by an insert once BeforeWriteNeu has prepared the record (-1: none).
    int nInsertVorbereitetProzent = -1;
    // An update reports 0 before looking at the database and again once it holds its transaction.
    bool bUpdateNullVorDBCheck = false;
    // Read: whether it reports 0; after starting the transaction; after the key procedure (-1 none);
    // after the examination row.
    bool bLeseNullProzent = true;
    int nLeseStartProzent = 5;
    int nLeseKeysProzent = -1;
    int nLeseZeileProzent = 15;
    // A read pumps pending window messages after each blob sub-record.
    bool bLeseBlobNachrichten = true;
    // AfterReadNeu reports what it could rebuild through its own result only: the read succeeds
    // whatever it returns (an exception still fails the read).
    bool bAfterReadNeuNurMelden = false;
    // The read may write (a hook completes an examination stored by an older version). Otherwise a
    // read without a given transaction reads in a read-only one of its own.
    bool bLesenSchreibt = false;
    // Update: after starting the transaction.
    int nUpdateStartProzent = 45;
    // The order of ChangeCreateUserDate over the sub-records (indices in `teile`); empty: key order.
    std::vector<int> aendernReihenfolge;
    // Replaces the read of the examination row (R5, report 15 included): returns false to fail.
    std::function<bool(UntersuchungsSchritt&)> zeileLesen;
    // Runs after the examination row was read, before its report.
    std::function<void(UntersuchungsSchritt&)> zeileGelesen;
    // Runs around the read of one sub-record (index in `teile`).
    std::function<void(UntersuchungsSchritt&, int teil)> vorTeilLesen;
    std::function<void(UntersuchungsSchritt&, int teil)> nachTeilLesen;
    // Runs once every part is read, right before the read's commit. Neither it nor anything after it
    // reports progress or lets window messages run: a row it locks is held only to that commit.
    std::function<void(UntersuchungsSchritt&)> vorLeseCommit;
    // Runs at the end of every read that reached the database, successful or not, before report 100.
    std::function<void(UntersuchungsSchritt&, bool ok)> leseAbschluss;
    // Runs in a delete while it holds the patient's row, once the parts read here were compared: what
    // another workstation stored since for the examination that no part read here stands for, one line
    // each as staff know it; any line refuses the delete, and the record does not show what was stored
    // there (the box asks to open the examination again).
    std::function<QStringList(UntersuchungsSchritt&)> loeschenGeaendert;
    // Runs in such a delete for a part a parameters-only read left out when it had no row then and has
    // row `key` now: whether that row holds nothing anyone stored (one only a read added), so that the
    // delete takes it along as it takes the examination.
    std::function<bool(UntersuchungsSchritt&, int teil, const QString& key)> teilZeileLeer;
    // Runs after a refused delete for each part that took what another workstation stored since (so
    // that what the kind builds from that part shows it too).
    std::function<void(UntersuchungsSchritt&, TDBObject& teil)> teilUebernommen;
    // Replaces the writes of an update (U3): returns false to fail.
    std::function<bool(UntersuchungsSchritt&)> updateSchreiben;

    // Every sub-record takes two keys of the batch: its own key (1 + 2j) and its index key FKUEreignis
    // (2 + 2j), instead of the index key alone (1 + j) with its own key given by the database.
    bool bTeilEigeneKeys = false;

    // Batch size: the row and every sub-record.
    int nKeys() const { return 1 + (bTeilEigeneKeys ? 2 : 1) * static_cast<int>(teile.size()); }
};

// The base of every examination kind: one row of tbPatEreignis_ (the examination key, its patient,
// the kind code and a free blob) and the persistence pattern every kind follows with its sub-records.
// A plain TUntersuchung has no sub-records and no kind: it works on its row with the record base's
// operations alone (the storage component makes one to load or delete a kind it does not handle).
class TUntersuchung : public TDBObject {
public:
    TUntersuchung(const QString& asPatSur, TdmPat* dmPat);
    ~TUntersuchung() override;

    QString ClassName() const override { return QStringLiteral("TUntersuchung"); }

    // Writes the administrative field Status into the examination row; a lock conflict is retried.
    virtual bool UpdateStatus(fb::Attachment* db, fb::Transaction* tr);
    // Reports progress to edbUntersuchung, then processes pending events and sleeps nProgressSleep
    // milliseconds (0 yields).
    virtual void DBProgress(const QString& s1, const QString& s2, const QString& s3, int percent);
    // The examination and every sub-record become new again ("NEWSUR", bNeu).
    virtual void MakeNew();
    // Hooks of kinds that derive data: before an insert or update writes anything, the kind puts its
    // working data into its properties and sub-records; after a successful read it rebuilds its working
    // data from them. An exception or false fails the operation (with the error box for an exception).
    virtual bool BeforeWriteNeu(fb::Attachment* db, fb::Transaction* tr);
    virtual bool AfterReadNeu(fb::Attachment* db, fb::Transaction* tr);

    TEigenschaft* FKPatient = nullptr;
    TEigenschaft* Ereignis = nullptr;
    TEigenschaft* Divers = nullptr;

    TdmPat* dmPatAkt = nullptr;
    bool bNurParameterLaden = false;
    DBComponentLink* edbUntersuchung = nullptr;
    int nProgressSleep = 0;
    TPatient* patAkt = nullptr;

    // The sub-records in key order (owned, freed in this order).
    const std::vector<TDBObject*>& Teile() const { return teile_; }

    // The kind text of the progress reports: the kind's string unless the kind names itself.
    virtual QString ArtText(const UntersuchungsArt& art) const;

    // The examination in a box: its kind and day (shownAs), and its patient where known
    // ("Ruhe-EKG vom 03.12.2026 des Patienten „Muster, Eva, geb. 02.05.1961“").
    QString shownInBox() const override;
    // "„Ruhe-EKG vom 03.12.2026“ des Patienten „Muster, Eva, geb. 02.05.1961“".
    QString quotedInBox() const override;
    // The patient as staff know him ("Name, Vorname, geb. TT.MM.JJJJ"), where an operation has read him for
    // its box. He belongs to the examination the record holds now: read for another examination this object
    // held before (one object used for several), he is not shown.
    void setShownPatient(const QString& wer);
    QString shownPatient() const;

    // After a write of it was refused and its transaction has ended: whether its patient was deleted at
    // another workstation meanwhile. A plain delete of him takes his examinations' rows (its triggers)
    // before it meets his row, which the write held: it waits for that write's transaction to end, a
    // savepoint given back is not enough. So the examination's row is waited for first (the bounded
    // wait, window alive), and only once that is gone his row is taken: taking his at once could come
    // before the waiting delete and find him still there. Decided by the engine's row locks and its
    // report of the deleted rows. False when it cannot be told, and without asking after a refusal that
    // the question cannot answer: the connection lost (nothing can be asked over it; the box of the lost
    // connection says what staff need), or the wait for the patient's row run out or given up (the other
    // workstation still holds him, and the look would wait for it once more before the box).
    bool PatientInzwischenGeloescht(fb::Attachment* db);
    // The box then: the examination as staff know it was not saved, as its patient was deleted.
    QString PatientGeloeschtText() const;

protected:
    // Takes a sub-record of a kind: sets its patient key and code and appends it to the child list.
    template <typename T> T* AddTeil(std::unique_ptr<T> teil, const QString& asEreignis) {
        T* raw = teil.get();
        adoptTeil(std::unique_ptr<TDBObject>(std::move(teil)), asEreignis);
        return raw;
    }

    // The pattern, driven by a kind's declaration.
    QString PatternInsert(const UntersuchungsArt& art, fb::Attachment* db, const TDataSetList& datasets,
                          fb::Transaction* tr);
    bool PatternRead(const UntersuchungsArt& art, fb::Attachment* db, fb::Transaction* tr);
    bool PatternUpdate(const UntersuchungsArt& art, fb::Attachment* db, const TDataSetList& datasets,
                       fb::Transaction* tr);
    bool PatternDelete(const UntersuchungsArt& art, fb::Attachment* db, const TDataSetList& datasets,
                       fb::Transaction* tr);
    bool PatternDelete(const UntersuchungsArt& art, fb::Attachment* db, DataSet* dataset,
                       fb::Transaction* tr);
    bool PatternChangeCreateUserDate(fb::Attachment* db, fb::Transaction* tr);
    bool PatternChangeCreateUserDate(const UntersuchungsArt& art, fb::Attachment* db, fb::Transaction* tr);

    // The steps of a read a hook may reuse: the key procedure's outputs into the sub-record keys, and
    // one sub-record read (false when it failed; its box was shown).
    void ReadSubRecordKeys(const UntersuchungsArt& art, UntersuchungsSchritt& s);
    bool ReadSubRecord(const UntersuchungsArt& art, UntersuchungsSchritt& s, int teil);

    // The order in which the destructor frees the sub-records (indices in key order); by default key
    // order. Sub-records not named go last.
    void SetFreigabeReihenfolge(std::vector<int> order) { freigabe_ = std::move(order); }

private:
    // A blob part a parameters-only read left out: its key and its row's RDB$RECORD_VERSION as that read
    // found them (no version: no row).
    struct TeilOhneInhalt {
        int teil = 0;
        QString key;
        std::optional<qint64> version;
    };
    std::vector<TeilOhneInhalt> teileOhneInhalt_;
    std::vector<std::optional<qint64>> teilVersionen(const std::vector<int>& teile, const QStringList& keys,
                                                     fb::Attachment& db, fb::Transaction& tr) const;
    QStringList teileOhneInhaltGeaendert(const UntersuchungsArt& art, UntersuchungsSchritt& s);

    QString shownPatient_;
    QString shownPatientFor_; // the examination's key he was read for
    void adoptTeil(std::unique_ptr<TDBObject> teil, const QString& asEreignis);
    void insertRow(fb::Attachment* db, fb::Transaction* tr);
    std::vector<TDBObject*> teile_;
    std::vector<std::unique_ptr<TDBObject>> owned_;
    std::vector<int> freigabe_;
    // The last update was refused because the wait for its patient's row ran out or was given up.
    bool bPatientWartenAbgelaufen_ = false;
    // BeforeWriteNeu, run ahead of the next insert by VorabPacken.
    enum class Vorbereitung { Keine, Erfolgt, Fehlgeschlagen };
    Vorbereitung vorbereitung_ = Vorbereitung::Keine;
    friend class VorabVorbereitet;
    friend std::unique_ptr<VorabVorbereitet> VorabPacken(TUntersuchung& u, fb::Attachment* db,
                                                         fb::Transaction* tr);
};

// The key under which a sub-record is read: "*" when the key procedure found none.
QString subRecordKey(const QVariant& output);

// Packs the compressed blobs the records' next write stores ahead of it, so that a save does not pack
// while it holds the patient's lock. With db, the write is an update: of a record read from db only the
// values changed here are written, and only they are packed. A value that cannot be packed here is
// packed, and its failure reported, by the write itself.
void VorabPacken(const std::vector<TDBObject*>& records, const fb::Attachment* db = nullptr);
// The same for an insert of the examination with every sub-record, in db and tr (the save's or the
// transfer's): the kind first prepares what it writes (BeforeWriteNeu: blobs built from its lists), so
// that this is packed ahead too. While the result lives the examination's next insert prepares nothing
// again; a preparation that returned false fails that insert as it would have failed there, and one that
// threw is left to the insert, which prepares again and reports the failure.
class VorabVorbereitet {
public:
    explicit VorabVorbereitet(TUntersuchung& u) : u_(&u) {}
    ~VorabVorbereitet();
    VorabVorbereitet(const VorabVorbereitet&) = delete;
    VorabVorbereitet& operator=(const VorabVorbereitet&) = delete;

private:
    TUntersuchung* u_;
};
[[nodiscard]] std::unique_ptr<VorabVorbereitet> VorabPacken(TUntersuchung& u, fb::Attachment* db,
                                                            fb::Transaction* tr);

} // namespace orv
