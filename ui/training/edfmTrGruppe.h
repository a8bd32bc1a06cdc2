#pragma once

#include "db/ComponentOwner.h"
#include "db/DBEnums.h"
#include "db/FbQueryModel.h"
#include "db/RehaEinheit.h"
#include "training/edcTrGruppe.h"
#include "ui/patient/edfrPatVerwaltung.h"

#include <QDialog>
#include <QString>

#include <array>
#include <functional>

class QAction;
class QComboBox;
class QDragMoveEvent;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMimeData;
class QPlainTextEdit;

namespace orv {

class DialogKeyPreview;
class TExtDB;
class TStringGrid;
class TSuperButton;

// "Trainings-Gruppe": one training group's data and its seating plan, which patient trains on which
// place of the group. Opened only by the group record's Edit, which binds its properties to the controls
// by name, fills them, shows the window modally and reads it back. Patients come from the embedded
// patient list by F8 or by dragging; places are swapped or freed by dragging inside the grid or onto the
// window. The device kind of each place comes from the host; the window keeps no place states.
class TfmTrainingsGruppe : public QDialog,
                           public OwnedComponent,
                           public PatVerwPositionOwner,
                           public TrainingsGruppeWindow {
    Q_OBJECT
public:
    static constexpr int nPlaetzeMax = TrainingsGruppeWindow::nPlaetzeMax;

    // owner: the database component the group record was made with.
    explicit TfmTrainingsGruppe(QObject* owner);
    ~TfmTrainingsGruppe() override;

    QObject* Owner() const override { return owner_; }
    int FormLeft() const override { return x(); }
    int FormTop() const override { return y(); }

    virtual void SetawTyp(TAnwendung aw);
    // Empties the plain edits and the memo and takes the weekday's selection away; times, dates, the
    // occupancy and the patient list stay.
    virtual void EditFelderLeeren();
    // Asks the host for the device kind of every place.
    virtual void GeraeteAbfragen();
    // Rewrites the grid from the arrays.
    virtual void BelegungAnzeigen();
    // The 0-based index of the first place 1..N holding the key, -1 when none does.
    virtual int GetPlatzIndex(const QString& asPatientenKey) const;
    // 0..32 places (values outside are clamped), grid rows N + 1.
    void SetnPlaetze(int N) override;
    // The database component of the group being edited; none without a group.
    TExtDB* GetedbGruppe();
    void PatListeAktivieren(bool bAktiv);
    void PatListAfterScroll();

    // TrainingsGruppeWindow
    QObject* Control(const QString& objectName) const override;
    void SetPatVerw(TdmPat* dm, TAnwendung aw) override;
    void SetTrGruppe(TTrGruppe* group) override { trgAkt = group; }
    QString GetPlatzKey(int i) const override;
    void SetPlatzKey(int i, const QString& key) override;
    QString GetPlatzName(int i) const override;
    void SetPlatzName(int i, const QString& name) override;
    void Platzieren(bool zentriert, int left, int top) override;
    int ShowModal() override;

    // Handlers (public for the tests).
    void FormShow();
    void FormClose();
    // Whether the window may close with the result it was given: OK only when the group's mandatory
    // fields are filled.
    bool FormCloseQuery(int modalResult);
    void sgBelegungSelectCell(int ACol, int ARow, bool& CanSelect);
    void sgBelegungClick();
    void acGBelegungExecute();
    void acGDelSingleExecute();
    void acGDelAllExecute();
    void bbtnUndoClick();
    void bbtnOKClick();
    void bbtnCancelClick();

    // Drag and drop. The sources are the patient grid and the occupancy grid.
    void frPatVerwdbgPatListDblClick();
    void sgBelegungDblClick();
    // Whether a drag from source may be dropped on the grid row (-1 outside the rows).
    bool sgBelegungDragOver(QObject* source, int row);
    void sgBelegungDragDrop(QObject* source, int row);
    // Taking a place's patient off: the grid dragged onto the window itself.
    bool FormDragOver(QObject* source) const;
    void FormDragDrop(QObject* source);

    int nPlaetze = 0;
    std::array<QString, nPlaetzeMax> asPatientenNamen{};
    std::array<QString, nPlaetzeMax> asPatientenKeys{};
    std::array<_TRehaEinheitTyp, nPlaetzeMax> retGeraet{};
    TTrGruppe* trgAkt = nullptr;
    QString asNotfallKey;
    int nQuellZeile = -1;
    bool bPlatzZiehen = false;
    bool bPatListeOffen = false;
    TAnwendung awTyp = awKeine;

    QLabel* lbKuerzel = nullptr;
    QLineEdit* edKuerzel = nullptr;
    QLabel* lbName = nullptr;
    QLineEdit* edName = nullptr;
    QLabel* lbGruppenlaufzeit = nullptr;
    QLineEdit* edGruppenLaufzeit = nullptr;
    QLabel* lbWochentag = nullptr;
    QComboBox* cbxWochentag = nullptr;
    QLabel* lbUhrzeit = nullptr;
    QLineEdit* medStartZeit = nullptr;
    QLineEdit* medEndeZeit = nullptr;
    QLabel* lbTherapieBeginn = nullptr;
    QLineEdit* medTherapieBeginn = nullptr;
    QLabel* lbTherapieEnde = nullptr;
    QLineEdit* medTherapieEnde = nullptr;
    QLabel* lbBeschreibung = nullptr;
    QPlainTextEdit* memBeschreibung = nullptr;
    QGroupBox* gbBelegung = nullptr;
    TStringGrid* sgBelegung = nullptr;
    QGroupBox* gbPatVerw = nullptr;
    TfrPatVerw* frPatVerw = nullptr;
    TSuperButton* bbtnUndo = nullptr;
    TSuperButton* bbtnOK = nullptr;
    TSuperButton* bbtnCancel = nullptr;
    TSuperButton* bbtnHelp = nullptr;
    TSuperButton* bbtnEinzelBelegung = nullptr;
    TSuperButton* bbtnEinzelLoeschen = nullptr;
    TSuperButton* bbtnBelegungLoeschen = nullptr;
    QAction* acGBelegung = nullptr;
    QAction* acGDelSingle = nullptr;
    QAction* acGDelAll = nullptr;

    void done(int r) override;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    template <typename Fn> void geschuetzt(Fn&& fn);
    QString AktuellerPatientenName() const;
    bool platzZeile(int row) const { return row >= 1 && row <= nPlaetze; }
    bool patientAnnehmbar(int row) const;
    void EinzelLoeschenFreigeben();
    // The control of this window a drag started from: the patient grid or the place grid; null for
    // anything else.
    QObject* quelleVon(const QMimeData* data) const;
    // Answers a drag movement: accepted, or refused here while a drag of this window stays the target.
    static void beantworten(QDragMoveEvent* event, bool eigeneQuelle, bool annehmen);

    QObject* owner_;
    bool gezeigt_ = false;
    DialogKeyPreview* tasten_ = nullptr;
    std::function<void(DataSetAction)> vorherigesNachScroll_;
};

// Registers the group window's factory (installTrainingWindows calls it).
void installTrGruppeWindow();

} // namespace orv
