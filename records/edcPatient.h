#pragma once

#include "db/DBEnums.h"
#include "db/edcDBObject.h"
#include "fb/DatabaseLife.h"

#include <QDate>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace orv {

class TdmPat;
class TExtDB;
class DataSet;
class PatientDialog;
class PatientWindowBase;
class PatientFrame;
class TPatADat;
class TPatient;
class TZuweiserAdressen;
class ZuweiserListeOfPatient;

// The patient's training key data (TPatTrKDat) lives in the training library, which builds on the
// patient; records therefore never include it. The training library registers a creator here before
// patients are made; a patient made while none is registered has no training key data. The record a
// creator returns is one row of tbPatTrKDat_ without a data module, with the foreign key "FKPatient".
using TPatTrKDatCreator = std::function<std::unique_ptr<TDBObject>(TPatient* owner)>;
// Replaces the registered creator; an empty one removes it.
void SetPatTrKDatCreator(TPatTrKDatCreator creator);
bool PatTrKDatCreatorRegistered();

// The master record of one patient: one row of tbPatient_, with its two companions (training key data
// and anamnesis sheet) that are inserted, read and updated with it in the same transaction. The record
// base's data module (dmPat) is the patient's TdmPat: the key batch and the companions' key procedures
// run through it; the companions themselves have none and take the keys the patient gives them.
class TPatient : public TDBObject {
public:
    // awTyp: the application kind (a value outside awKeine..awEKGHL7 gives a patient without
    // companions); dm: the data module (may be null: then nothing can be inserted or read);
    // bGenExtId: whether external IDs are generated for new patients (handed to the editors).
    TPatient(TAnwendung awTyp, TdmPat* dm, bool bGenExtId);
    ~TPatient() override;
    QString ClassName() const override { return QStringLiteral("TPatient"); }

    // Three keys from one key batch: the patient row under the first, its training key data and its
    // anamnesis sheet under the second and third, with FKPatient set. A caller's transaction is
    // neither started nor ended (the caller rolls back after an empty key); an own one is committed
    // only when all rows are written. Empty key on failure (shown, or shown by the companion).
    QString InsertIntoDBSur(fb::Attachment* db, const TDataSetList& datasets, fb::Transaction* tr) override;
    bool InsertIntoDB(fb::Attachment* db, const TDataSetList& datasets, fb::Transaction* tr) override;
    // The patient row and both companions under the keys they hold; false when any of them fails.
    bool UpdateInDB(fb::Attachment* db, const TDataSetList& datasets, fb::Transaction* tr) override;
    // The row with the held key and both companions; a stored patient without a companion row gets
    // one. A key no row has gives true with the values unchanged and the patient new; false on failure.
    bool ReadFromDB(fb::Attachment* db, fb::Transaction* tr) override;
    // The patient row (the schema deletes what depends on it), unless MayBeDeleted refuses; every
    // delete of a patient, the window's and the database component's, comes through here.
    // A patient read here goes only while his row, his companions and the list of his examinations hold
    // what was read: otherwise the delete is refused, naming what changed.
    bool DeleteFromDB(fb::Attachment* db, const TDataSetList& datasets, fb::Transaction* tr) override;
    using TDBObject::DeleteFromDB;
    void writesUndone(fb::Transaction* tr) override;
    // By name and birth date as the record holds them when the box is shown.
    QString shownInBox() const override;
    // As the patient window's labels name the values without a caption of their own.
    QString windowLabel(const TEigenschaft& e) const override;
    // Whether this patient may be deleted from db. Never the emergency patient, and no patient while his
    // key cannot be read in db (no database component to ask, no connection, the procedure failing):
    // then any patient might be him. A refusal is shown.
    bool MayBeDeleted(fb::Attachment* db);

    // Writes the Diagnose text into the Diagnose blob (Windows-1252, no terminator).
    bool BeforeWrite(fb::Attachment* db, fb::Transaction* tr) override;
    // Zuweiser without value becomes an empty text; the Diagnose text is the Diagnose blob up to its
    // first zero byte.
    bool AfterRead(fb::Attachment* db, fb::Transaction* tr) override;

    // Editing (dialog and embedded frame). Edit shows the patient dialog until it is cancelled or its
    // controls are read back; 0 without a dialog factory. It leaves frame mode and ends a pending frame
    // edit, but a shown frame stays (the host frees it with EditFrameLoeschen).
    int Edit() override;
    // Fills the controls of the dialog or, in frame mode, of the frame.
    void EditFelderFuellen() override;
    // Reads them back in this order: rhythm, sex, the bound controls (only with a sex chosen), birth
    // date, admission and discharge. False (each refusal shown) unless sex, bound controls and birth
    // date were accepted.
    bool EditFelderLesen() override;

    using EditFinishedHandler = std::function<void(TPatient* sender, int result)>;
    // Places a frame on the host's control (the frame reference's frame, else a new one) and makes it
    // this patient's frame; a frame shown before is freed. False without a parent or a frame factory.
    bool EditFrameAnzeigen(PatientFrame*& frame, QObject* parent, int left, int top,
                           EditFinishedHandler onEditFinished, std::function<void(PatientFrame*)> onResize);
    // Binds and fills the frame; false without a frame.
    virtual bool FrameEdit();
    // Starts a frame edit: remembers database, datasets and transaction (they must stay valid while
    // the edit is pending), re-reads the patient when asked, then FrameEdit. Returns FrameEdit's
    // result; no edit stays pending when it fails.
    bool FrameEditAndSaveToDB(fb::Attachment* db, const TDataSetList& datasets, bool bLesen,
                              fb::Transaction* tr);
    bool FrameEditAndSaveToDB(fb::Attachment* db, DataSet* dataset, bool bLesen, fb::Transaction* tr);
    // The frame's buttons. OK reads back and saves a pending edit (a refused read-back or a failed
    // save keeps it pending), cancel re-reads and refills it; both then report EditFinished.
    void FrameOKBtnClick(QObject* sender = nullptr);
    void FrameCancelBtnClick(QObject* sender = nullptr);
    void FrameUndoBtnClick(QObject* sender = nullptr);
    void FrameHelpBtnClick(QObject* sender = nullptr);
    // Frees the frame and clears the reference; the patient forgets it when it is its own.
    void EditFrameLoeschen(PatientFrame*& frame);
    // Calls the edit-finished handler, if any, with this patient (1 confirmed, 2 cancelled).
    void EditFinished(int result);

    // "Name, Vorname"; the emergency patient: "Name"; awVetEKG: "Tiername (Name, Vorname)".
    QString GetasAnzeigeName();
    // Whole years from birth to the reference date (times of day play no part); negative for a later
    // birth date.
    static int CalculateAge(const QDate& dtGeburt, const QDate& dtBezug);
    static int CalculateAge(double dtGeburt, double dtBezug);
    // The heart rhythm code kept as "<Rhythmus>n</Rhythmus>" in the Diagnose text; 0 when none.
    void SetnRhythmus(int nRhythmus);
    int GetnRhythmus() const;

    // The referrer list, loaded on first use from the database component owning the data module and
    // owned by the patient; null when it cannot be had.
    TZuweiserAdressen* GetzalAkt();
    void FreeZuweiser();

    // The patient and its companions count as not stored (keys "NEWSUR"): the next save inserts all
    // three with new keys.
    void MakeNew();

    // The data module as TdmPat (null when none is set).
    TdmPat* dmPatient() const;
    // The database component that owns the data module, or null.
    TExtDB* GetedbOwner() const;
    // Whether the kind is one of the defined application kinds (the ones with companions).
    bool HasCompanions() const;
    // The last update was refused because another workstation changed the patient row or a companion
    // meanwhile; the patient was read afresh.
    bool RefusedAsChangedElsewhere() const;

    TAnwendung awTyp;
    bool bGenExtId = false;
    // Set by ReadFromDB: this is the database's emergency patient.
    bool bNotfall = false;
    // The text of the Diagnose blob.
    QString asDiagnose;
    // Companions, owned; either may be null.
    std::unique_ptr<TDBObject> ptkdAkt;
    std::unique_ptr<TPatADat> padAkt;

    // The dialog while Edit shows it, else null.
    std::unique_ptr<PatientDialog> fmPatient;
    // The frame shown by EditFrameAnzeigen; freed by EditFrameLoeschen (the host holds the reference).
    PatientFrame* frPatient = nullptr;
    // The controls to fill and read are the frame's.
    bool bFrameModus = false;
    // A frame edit waits for OK or cancel.
    bool bEditPending = false;
    EditFinishedHandler OnEditFinished;
    // What the frame's save uses.
    fb::Attachment* ibdbFrame = nullptr;
    TDataSetList dslFrame;
    fb::Transaction* ibtrFrame = nullptr;

protected:
    // His delete takes his row's lock first, as every save of his examinations does.
    bool rowLockedBeforeItsDelete() const override { return true; }

private:
    // The window whose controls are filled and read: the frame in frame mode, else the dialog.
    PatientWindowBase* editWindow() const;
    QObject* editControl(const char* name) const;
    void bindControls(PatientWindowBase* window);
    void unbindControls();

    // The rows (patient and companions) another workstation changed since they were read, for a delete's
    // refusal; empty when none. Locks them in `tr`.
    QStringList companionsChangedSinceRead(fb::Attachment* db, fb::Transaction* tr);
    // How many of his examinations another workstation added or changed since he was read here, counted
    // with his row locked in `tr`; 0 when he was not read here; empty when it cannot be told (read in
    // another life of the database, see fb::DatabaseLife).
    std::optional<int> examinationsChangedSinceRead(fb::Attachment* db, fb::Transaction* tr) const;

    std::unique_ptr<ZuweiserListeOfPatient> zal_;
    // His examinations as read with him: each key with its row's version (RDB$RECORD_VERSION, the number
    // of the transaction that last wrote or locked the row; the engine only raises it), in key order.
    std::vector<std::pair<QString, qint64>> untersuchungenGelesen_;
    QString untersuchungenGelesenIn_; // the database they were read in; empty: not read
    // The life of that database the versions count in: an earlier state put back over its path hands
    // the numbers out again, so versions read before count for nothing there.
    fb::DatabaseLife untersuchungenGelesenLeben_;
};

// The patient as staff know him, for boxes: "Name, Vorname, geb. TT.MM.JJJJ" from the record's values
// (what of it is filled in); empty when the record holds no name.
QString shownPatient(const TPatient& p);

// A patient's value as the patient window's label names it (also for the copies of his values kept with
// an examination); empty for a value the string table names.
QString patientWindowLabel(const QString& property);

} // namespace orv
