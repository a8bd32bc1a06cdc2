#pragma once

#include "controls/KitTypes.h"
#include "db/BelegungWindow.h"
#include "db/ComponentOwner.h"
#include "db/FbQueryModel.h"
#include "db/RehaEinheit.h"
#include "ui/patient/edfrPatVerwaltung.h"
#include "ui/training/BelegungZiehen.h"

#include <QDialog>
#include <QMenu>
#include <QString>

#include <array>
#include <functional>

class QAction;
class QGroupBox;
class QLabel;
class QLineEdit;

namespace orv {

class TExtDB;
class TfrTrGrAusw;
class TStringGrid;
class TSuperButton;
class TTimer;

// The pop-up menu of the occupancy window, drawn by the window: dark grey items, the selected one grey,
// white captions, "-" as a white line.
class TBelegungMenu : public QMenu {
    Q_OBJECT
public:
    explicit TBelegungMenu(QWidget* parent = nullptr);
    // Draws one item into its rectangle.
    static void DrawItem(QPainter* canvas, const QRect& rect, const QString& caption, bool selected);

protected:
    void paintEvent(QPaintEvent* event) override;
};

// "Trainingsplatzbelegung": which patient occupies which training place of the room, as the host program
// reports it. The window asks the host for every place every 2000 ms while it is shown and reports every
// change of the occupancy back; it embeds the patient list (patient mode) and the training-group list
// (group mode), one of them visible at a time. The database component owns it: it is created hidden,
// shown modally and only hidden again on close, so the occupancy it holds persists between showings.
class TfmBelegung : public QDialog,
                    public OwnedComponent,
                    public PatVerwPositionOwner,
                    public BelegungWindow {
    Q_OBJECT
public:
    static constexpr int nPlaetzeMax = 32;

    // owner: the database component. It is stored before the frames are built, whose constructors
    // already look the component up.
    explicit TfmBelegung(QObject* owner);
    ~TfmBelegung() override;

    QObject* Owner() const override { return owner_; }
    int FormLeft() const override { return x(); }
    int FormTop() const override { return y(); }

    virtual void SetbGruppenBelegung(bool bValue) override;
    virtual TExtDB* GetedbOwner();
    // Reports every place to the host; asks the host for every place.
    virtual void StatusMelden();
    virtual void StatusAbfragen();
    // Rewrites the whole grid from the arrays.
    virtual void BelegungAnzeigen();
    // 0..32 places (values outside are clamped); the group list's preview follows.
    virtual void SetnPlaetze(int N) override;
    // The 0-based index of the first place 1..N holding the key, -1 when none does.
    virtual int GetPlatzIndex(const QString& asPatientenKey) const;

    // BelegungWindow
    void SetbEinzelReserviert(bool bValue) override { bEinzelReserviert = bValue; }
    void SetbGruppeReserviert(bool bValue) override { bGruppeReserviert = bValue; }
    void SetColor(TDBColor color) override;
    void SetPatFrame(TdmPat* dmPat, TAnwendung awTyp, bool bGenExtId) override;
    void SetTrGrFrame(TdmPat* dmPat, TAnwendung awTyp) override;
    void Zentrieren() override;
    void Platzieren(int nLeft, int nTop) override;
    int ShowModal() override;

    // Handlers (public for the tests).
    void FormShow();
    void FormClose();
    void timStatusTimer();
    void bbtnOKClick();
    void sgBelegungSelectCell(int ACol, int ARow, bool& CanSelect);
    void sgBelegungClick();
    void sgBelegungMouseDown(int ACol, int ARow);
    void sgBelegungDrawCell(int ACol, int ARow, QPainter* canvas, const QRect& rect, int state);
    // Double clicks start dragging the patient list, the group list or a place (BelegungZiehenStarten).
    void frPatVerwdbgPatListDblClick();
    void frTrGrAuswdbgTrGrListDblClick();
    void sgBelegungDblClick();
    // A drag of Source over the place grid at grid row ARow (-1 outside the rows): whether a drop is taken
    // there. The first movement of a place drag takes its source row.
    virtual bool sgBelegungDragOver(BelegungQuelle Source, int ARow);
    // A drop on the grid: the patient on row ARow, the group on its planned places, or the dragged place
    // exchanged with row ARow; decided again on the host's current states.
    virtual void sgBelegungDragDrop(BelegungQuelle Source, int ARow);
    // The window's own surface (outside its controls) takes a dragged place's patient off.
    bool FormDragOver(BelegungQuelle Source) const;
    virtual void FormDragDrop(BelegungQuelle Source);
    void acDelSingleExecute();
    void acDelAllExecute();
    void acPatAuswExecute();
    void acGrpAuswExecute();
    // F8: the patient list's current patient on the selected place. Shift+F8: the group list's current
    // group on the places its members are planned for; members that cannot be placed are reported.
    virtual void acEinzelBelegungExecute();
    virtual void acGruppenBelegungExecute();
    // "Name, Vorname" of the patient list's current row, ", " alone without one.
    QString AktuellerPatientenName() const;
    void PatListeAktivieren(bool bAktiv);
    void GrListeAktivieren(bool bAktiv);
    void PatListAfterScroll();
    void edGruppenLaufZeitChange();
    void frPatVerwedSuchNameKeyPress();

    int nPlaetze = 0;
    std::array<QString, nPlaetzeMax> asPatientenNamen{};
    std::array<QString, nPlaetzeMax> asPatientenKeys{};
    std::array<_TRehaEinheitStatus, nPlaetzeMax> resZustand{};
    std::array<_TRehaEinheitTyp, nPlaetzeMax> retGeraet{};
    QString asNotfallKey;
    bool bEinzelReserviert = false;
    bool bGruppeReserviert = false;
    bool bGruppenBelegung = false;
    std::array<TColor, 7> colFontFarbeRET{};
    int nQuellZeile = -1;
    bool bPlatzZiehen = false;
    bool bPatListeOffen = false;
    bool bGrListeOffen = false;
    // The two switches of the settings, as read at creation.
    bool bGruppenAktiv = false;
    bool bBelegungKomplettLoeschenAktiv = false;

    QGroupBox* gbBelegung = nullptr;
    TStringGrid* sgBelegung = nullptr;
    QLineEdit* edGruppenName = nullptr;
    QLineEdit* edGruppenLaufZeit = nullptr;
    QLabel* lbMin = nullptr;
    QGroupBox* gbPatVerw = nullptr;
    TfrPatVerw* frPatVerw = nullptr;
    QGroupBox* gbGrpVerw = nullptr;
    TfrTrGrAusw* frTrGrAusw = nullptr;
    TSuperButton* bbtnOK = nullptr;
    TSuperButton* bbtnHelp = nullptr;
    TSuperButton* sbtnPatienten = nullptr;
    TSuperButton* sbtnGruppen = nullptr;
    TSuperButton* bbtnEinzelBelegung = nullptr;
    TSuperButton* bbtnGruppenBelegung = nullptr;
    TSuperButton* bbtnEinzelLoeschen = nullptr;
    TSuperButton* bbtnBelegungLoeschen = nullptr;
    QAction* acEinzelBelegung = nullptr;
    QAction* acGruppenBelegung = nullptr;
    QAction* acDelSingle = nullptr;
    QAction* acDelAll = nullptr;
    QAction* acPatAusw = nullptr;
    QAction* acGrpAusw = nullptr;
    TBelegungMenu* pmPatGrp = nullptr;
    QAction* miPatienten = nullptr;
    QAction* miGruppen = nullptr;
    TTimer* timStatus = nullptr;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    // The handler the data module's patient list had before this window took it (a host's embedded list).
    std::function<void(DataSetAction)> vorherigesNachScroll_;
    template <typename Fn> void geschuetzt(Fn&& fn);
    void FarbenLaden();
    void SchalterLaden();
    void menueAnhaengen(bool an);
    bool waehlbar(int row) const;
    bool ablageAnnehmbar(BelegungQuelle Source, int ARow) const;
    void PatientAblegen(int p);
    void PlaetzeTauschen(int s, int t);
    // The group list's current group on its planned places; bAblage: the drop's variant (interim reports,
    // the group boxes from the list's row before the reports).
    void GruppeBelegen(bool bAblage);
    void sgBelegungZiehen(QDropEvent* event);
    void GruppenKonflikteMelden(const QStringList& nichtVerfuegbar, const QStringList& schonZugeordnet);

    QObject* owner_;
    bool gezeigt_ = false;
};

// Registers the occupancy window's factory (installTrainingWindows calls it).
void installBelegungWindow();

} // namespace orv
