// Editing the parameters of a training evaluation in the dialog or in the embedded frame, and the
// findings in the findings window.
#include "db/DataModuleOwner.h"
#include "db/eddmPatient.h"
#include "platform/DateTime.h"
#include "platform/EditControls.h"
#include "platform/Error.h"
#include "platform/MessageService.h"
#include "platform/StringTable.h"
#include "records/edcUParAusw.h"
#include "records/ParAuswWindow.h"
#include "training/edcRTAuswBef.h"
#include "training/edcRTAuswertung.h"
#include "training/edcRTAuswPar.h"
#include "training/RTAInhalt.h"
#include "training/RTAuswWindows.h"

#include <QDateTime>

#include <utility>

namespace orv {

namespace {

// Moves the parameters between the record and a set of controls, which belongs either to the modal
// dialog or to an embedded frame; bFrameEdit decides which. The dialog runs inside one call of
// Edit, whereas the frame is first shown with EditFrameAnzeigen, then armed with
// FrameEditAndSaveToDB, and ends later through its buttons and the OnEditFinished callback. Record
// and frame point at each other, so whichever goes first has to detach itself from the other. The
// windows come from registered factories, and the findings record uses a window of its own.
constexpr int kRTAuswParEditModalOK = 1;
constexpr int kRTAuswParEditModalCancel = 2;
constexpr int kStrKeineArt = 15397; // "Sie müssen mindestens eine Trainingsart auswählen!"
constexpr int kStrHinweis = 15102;

// The training kinds with their boxes, in the order the list is written.
constexpr struct {
    // The code as it stands in RTArten. EditFelderLesen rebuilds the list from this table alone,
    // so a stored code without an entry here is lost at the next successful read.
    const char* code;
    // The name under which the window's control() finds the box. A window without that box is
    // allowed: filling skips it, and reading counts the kind as not chosen.
    const char* box;
} kArten[] = {
    {"TRBFPSS", "cbxPSS"},      {"TRBFRE", "cbxPImpuls"},     {"TRBFDR", "cbxPRampenIntervall"},
    {"TRBFKL", "cbxLKonstant"}, {"TRBFRE2", "cbxLImpuls"},    {"TRBFDR2", "cbxLRampenIntervall"},
    {"TRBFFREI", "cbxFLP"},     {"TRBFLB", "cbxLBKonstant"},  {"TRBFLBPSS", "cbxLBPSS"},
    {"TRBFSTKG", "cbxStairKG"}, {"TRBFIDEPTESTA", "cbxIDEA"}, {"TRBFIDEPTESTB", "cbxIDEB"},
};

// The functions that build the windows. Each stays empty until its setter is called, and the
// matching create function then returns null.
struct RTAuswParEditFactories {
    TfmRTAuswParFactory dialog;
    TfrRTAuswParFactory frame;
    TfmRTAuswFactory list;
};

// The static sits inside the function so that it is built on first use; a factory may thus be
// registered during static initialisation of another source file, whatever the order.
RTAuswParEditFactories& factoriesRTAuswParEdit() {
    static RTAuswParEditFactories f;
    return f;
}

// A German date ("12.03.2021"), or an error naming the text.
QDate leseDatum(const QString& text) {
    const QString t = text.trimmed();
    // The two-digit form is tried first, then the short one, so "1.3.2021" is accepted as well.
    // Empty text and impossible days such as "31.02.2021" fail both and raise.
    QDate d = QDate::fromString(t, QStringLiteral("dd.MM.yyyy"));
    if (!d.isValid())
        d = QDate::fromString(t, QStringLiteral("d.M.yyyy"));
    if (!d.isValid())
        throw Error(QStringLiteral("\"%1\" ist kein gültiges Datum.").arg(text));
    return d;
}

} // namespace

// The setters hand back the factory they replace, so a caller can put it back afterwards; passing
// an empty one switches the window off.
TfmRTAuswParFactory setTfmRTAuswParFactory(TfmRTAuswParFactory factory) {
    return std::exchange(factoriesRTAuswParEdit().dialog, std::move(factory));
}
TfrRTAuswParFactory setTfrRTAuswParFactory(TfrRTAuswParFactory factory) {
    return std::exchange(factoriesRTAuswParEdit().frame, std::move(factory));
}
TfmRTAuswFactory setTfmRTAuswFactory(TfmRTAuswFactory factory) {
    return std::exchange(factoriesRTAuswParEdit().list, std::move(factory));
}
std::unique_ptr<TfmRTAuswPar> createTfmRTAuswPar() {
    return factoriesRTAuswParEdit().dialog ? factoriesRTAuswParEdit().dialog() : nullptr;
}
TfrRTAuswPar* createTfrRTAuswPar(TExtDB* owner, TRTAuswPar* record) {
    return factoriesRTAuswParEdit().frame ? factoriesRTAuswParEdit().frame(owner, record) : nullptr;
}
std::unique_ptr<TfmRTAusw> createTfmRTAusw() {
    return factoriesRTAuswParEdit().list ? factoriesRTAuswParEdit().list() : nullptr;
}

// Without this call the record would keep a dangling frEdit and fill or read a destroyed frame.
TfrRTAuswPar::~TfrRTAuswPar() {
    if (rtaBearbeiter)
        rtaBearbeiter->FrameVerloren(this);
}

TRTAuswPar::~TRTAuswPar() {
    // The host may keep the frame after the evaluation is gone: its buttons must not reach this record.
    if (frEdit) {
        // The handlers set in FrameEdit capture this record's address, so they have to go before
        // the record does. Clearing rtaBearbeiter below also stops the frame's own destructor from
        // calling back into it.
        frEdit->OnOKClick = nullptr;
        frEdit->OnCancelClick = nullptr;
        frEdit->OnUndoClick = nullptr;
        frEdit->OnHelpClick = nullptr;
        frEdit->setRecord(nullptr);
        frEdit->rtaBearbeiter = nullptr;
    }
}

// A frame that is no longer the current one is ignored, so the late end of a replaced frame cannot
// disarm its successor.
void TRTAuswPar::FrameVerloren(TfrRTAuswPar* frame) {
    if (frEdit != frame)
        return;
    frEdit = nullptr;
    bFrameEdit = false;
    bFrameSpeichern = false;
}

int TRTAuswPar::Edit() {
    int result = 0;
    try {
        if (!fmEdit)
            fmEdit = createTfmRTAuswPar();
        if (!fmEdit)
            throw Error(QStringLiteral(
                "Der Dialog der Auswertungsparameter ist in diesem Programm nicht verfügbar."));
        fmEdit->setRecord(this);
        EditFelderFuellen();
        // OK with no kind ticked makes EditFelderLesen return false, and the same dialog opens
        // again without being refilled, so the entries can be corrected. Any other result leaves
        // the loop without reading the controls.
        for (;;) {
            result = fmEdit->ShowModal();
            if (result != kRTAuswParEditModalOK || EditFelderLesen())
                break;
        }
    } catch (const std::exception& e) {
        showError(messageOf(e));
    }
    // Reached after an error too, so the next call builds a new dialog and no fill outside an edit
    // finds old controls.
    fmEdit.reset();
    return result;
}

void TRTAuswPar::EditFelderFuellen() {
    TDBObject::EditFelderFuellen();
    if (RTAuswParControls* w = bFrameEdit ? static_cast<RTAuswParControls*>(frEdit) : fmEdit.get())
        FelderFuellen(*w);
}

void TRTAuswPar::FelderFuellen(RTAuswParControls& w) {
    EditControlAccess* access = editControlAccess();
    if (!access)
        return;
    // The value is split into whole codes before comparing, since some codes begin with another:
    // in a plain text search "TRBFRE2" would also tick the box of TRBFRE, and "TRBFLBPSS" that of
    // TRBFLB.
    const QStringList codes = RTArtenCodes(EsName(QStringLiteral("RTArten"))->vWert.toString());
    for (const auto& art : kArten)
        if (QObject* box = w.control(QLatin1String(art.box)))
            access->setChecked(box, codes.contains(QLatin1String(art.code)));
    if (QObject* label = w.control(QStringLiteral("lbPatName")))
        access->setText(label, asPatName);
    const auto datum = [&](const char* edit, const char* property) {
        if (QObject* c = w.control(QLatin1String(edit)))
            access->setText(c, EsName(QLatin1String(property))
                                   ->vWert.toDateTime()
                                   .date()
                                   .toString(QStringLiteral("dd.MM.yyyy")));
    };
    datum("dedBeginn", "ABeginn");
    datum("dedEnde", "AEnde");
}

bool TRTAuswPar::EditFelderLesen() {
    RTAuswParControls* w = bFrameEdit ? static_cast<RTAuswParControls*>(frEdit) : fmEdit.get();
    EditControlAccess* access = editControlAccess();
    if (!w || !access)
        return TDBObject::EditFelderLesen();
    QStringList gewaehlt;
    for (const auto& art : kArten) {
        QObject* box = w->control(QLatin1String(art.box));
        if (box && access->checked(box))
            gewaehlt << QLatin1Char('\'') + QLatin1String(art.code) + QLatin1Char('\'');
    }
    // A missing date control reads as empty text, which leseDatum then rejects with an error.
    const auto text = [&](const char* edit) {
        QObject* c = w->control(QLatin1String(edit));
        return c ? access->text(c) : QString();
    };
    EsName(QStringLiteral("ABeginn"))->vWert = wallClock(leseDatum(text("dedBeginn")));
    // The end is set to the last second of the day so that the period includes it: "12.03.2021"
    // becomes 12.03.2021 23:59:59.
    EsName(QStringLiteral("AEnde"))->vWert = wallClock(leseDatum(text("dedEnde")), QTime(23, 59, 59));
    // Checked after the dates, so these are already in the record when the hint appears and false
    // is returned.
    if (gewaehlt.isEmpty()) {
        EsName(QStringLiteral("RTArten"))->vWert = QString();
        showMessage(LoadStr(kStrKeineArt), LoadStr(kStrHinweis), MB_OK | MB_TASKMODAL);
        return false;
    }
    EsName(QStringLiteral("RTArten"))->vWert = gewaehlt.join(QStringLiteral(", "));
    return TDBObject::EditFelderLesen();
}

bool TRTAuswPar::EditFrameAnzeigen(TfrRTAuswPar*& frame, QObject* parent, int left, int top,
                                   EditFinishedCallback callback) {
    try {
        // A frame passed in is bound to this record even if the call then ends for lack of a
        // parent.
        if (frame)
            frame->setRecord(this);
        if (!parent)
            return false;
        TfrRTAuswPar* f = frame ? frame : createTfrRTAuswPar(GetedbOwner(), this);
        if (!f)
            throw Error(QStringLiteral(
                "Die Auswertungsparameter können in diesem Programm nicht eingebettet werden."));
        f->setRecord(this);
        f->setParent(parent);
        f->setPosition(left, top);
        // An empty callback leaves the one from an earlier call in force.
        if (callback)
            OnEditFinished = std::move(callback);
        // Deleting the old frame runs its destructor, which through FrameVerloren clears frEdit
        // and both flags. The new frame is therefore entered afterwards and has to be armed again.
        if (frEdit && frEdit != f)
            delete frEdit;
        // A frame handed over from another record is this record's alone from now on.
        if (f->rtaBearbeiter && f->rtaBearbeiter != this)
            f->rtaBearbeiter->FrameVerloren(f);
        f->rtaBearbeiter = this;
        frEdit = f;
        frame = f;
        return true;
    } catch (const std::exception& e) {
        showError(messageOf(e));
        return false;
    }
}

void TRTAuswPar::EditFrameLoeschen(TfrRTAuswPar*& frame) {
    // The record lets go before the delete; when the frame's destructor then calls FrameVerloren,
    // frEdit no longer matches and nothing more happens.
    if (frEdit == frame) {
        frEdit = nullptr;
        bFrameEdit = false;
        bFrameSpeichern = false;
    }
    try {
        delete frame;
    } catch (...) {
    }
    frame = nullptr;
}

bool TRTAuswPar::FrameEditAndSaveToDB(fb::Attachment* db, const TDataSetList& datasets, fb::Transaction* tr,
                                      bool reRead) {
    // Kept for the button handlers, which run long after this call has returned: connection,
    // datasets and transaction must stay valid until OK or Cancel. The list is copied, the
    // datasets in it are not.
    ibdbFrame = db;
    lstFrame = datasets;
    ibtaFrame = tr;
    bFrameSpeichern = true;
    if (reRead)
        ReadFromDB(db, tr);
    FrameEdit();
    return true;
}

bool TRTAuswPar::FrameEditAndSaveToDB(fb::Attachment* db, DataSet* dataset, fb::Transaction* tr,
                                      bool reRead) {
    TDataSetList list;
    // A null dataset gives an empty list, not a list with a null entry.
    if (dataset)
        list << dataset;
    return FrameEditAndSaveToDB(db, list, tr, reRead);
}

bool TRTAuswPar::FrameEdit() {
    if (!frEdit)
        return false;
    try {
        frEdit->OnOKClick = [this](QObject* s) { FrameOKBtnClick(s); };
        frEdit->OnCancelClick = [this](QObject* s) { FrameCancelBtnClick(s); };
        frEdit->OnUndoClick = [this](QObject* s) { FrameUndoBtnClick(s); };
        frEdit->OnHelpClick = [this](QObject* s) { FrameHelpBtnClick(s); };
        // Must be set before filling, because EditFelderFuellen would otherwise pick the dialog's
        // controls. The error path takes it back.
        bFrameEdit = true;
        frEdit->setRecord(this);
        EditFelderFuellen();
        return true;
    } catch (const std::exception& e) {
        bFrameEdit = false;
        showError(messageOf(e));
        return false;
    }
}

void TRTAuswPar::FrameOKBtnClick(QObject*) {
    if (!bFrameSpeichern)
        return;
    // Rejected entries keep the frame armed and report nothing: the user corrects them in place. A date
    // that cannot be read is shown and leaves the frame armed as well; nothing leaves the button handler.
    bool gelesen = false;
    try {
        gelesen = EditFelderLesen();
    } catch (const std::exception& e) {
        showError(messageOf(e));
        return;
    }
    if (!gelesen)
        return;
    // A failed save leaves bFrameSpeichern set, so OK can be pressed again with the same
    // connection and transaction.
    if (!SaveToDB(ibdbFrame, lstFrame, ibtaFrame))
        return;
    // Cleared before the callback runs: a second click saves nothing, and a callback that arms the
    // frame anew keeps its new state.
    bFrameSpeichern = false;
    EditFinished(kRTAuswParEditModalOK);
}

void TRTAuswPar::FrameCancelBtnClick(QObject*) {
    // An armed frame gets the stored values back, first in the record, then in the controls.
    // Unlike OK, Cancel reports its result even when nothing was armed.
    if (bFrameSpeichern) {
        ReadFromDB(ibdbFrame, ibtaFrame);
        EditFelderFuellen();
        bFrameSpeichern = false;
    }
    EditFinished(kRTAuswParEditModalCancel);
}

void TRTAuswPar::FrameUndoBtnClick(QObject*) {}
void TRTAuswPar::FrameHelpBtnClick(QObject*) {}

void TRTAuswPar::EditFinished(int nResult) {
    if (OnEditFinished)
        OnEditFinished(this, nResult);
}

TdmPat* TRTAuswPar::GetdmPatOwner() const {
    // Goes through rtaAuswertung, not tdbOwner, so the result is null until that link is set.
    // GetedbOwner passes such a null on, and a new frame is then created without a database owner.
    return rtaAuswertung ? rtaAuswertung->dmPatAkt : nullptr;
}

TExtDB* TRTAuswPar::GetedbOwner() const {
    TdmPat* dm = GetdmPatOwner();
    return dm && dm->owner() ? dm->owner()->extDB() : nullptr;
}

int TRTAuswBef::Edit() {
    // The window is held in the member, not in a local, because EditFelderFuellen and
    // EditFelderLesen reach it through fmEdit while the dialog runs.
    fmEdit = createParAuswWindow();
    if (!fmEdit) {
        showError(QStringLiteral("Das Befundfenster ist in diesem Programm nicht verfügbar."));
        return 0;
    }
    const int result = runFindingsDialog(*this, *fmEdit);
    fmEdit.reset();
    return result;
}

void TRTAuswBef::EditFelderFuellen() {
    TDBObject::EditFelderFuellen();
    fillBefundetAm(*this, fmEdit.get());
}

bool TRTAuswBef::EditFelderLesen() {
    // Read before the bound controls, the reverse of filling: if BefundetAm is rejected, the base
    // class does not take over the other fields.
    if (!readBefundetAm(*this, fmEdit.get()))
        return false;
    return TDBObject::EditFelderLesen();
}

} // namespace orv
