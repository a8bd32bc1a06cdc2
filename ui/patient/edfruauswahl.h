#pragma once

#include "controls/KitTypes.h"
#include "db/ComponentOwner.h"
#include "db/DBEnums.h"

#include <QFrame>
#include <QPointer>

class QComboBox;
class QGroupBox;
class QTextEdit;

namespace orv {

class DataSet;
class FbQueryModel;
class TdmPat;
class TExtDB;
class TExtDBGrid;
class TSuperButton;

// The examination list of one patient (in a rehabilitation host the patient's trainings): the grid
// dbgUList, up to four sort keys, a preview of the selected examination's four findings texts, and the
// findings editor and delete of the selected row. The sort keys and the "Details" width are kept per
// workstation as system parameters. The selection window and the database component (for a list a host
// places in its own window) make it; the owner is given besides the Qt parent.
//
// Calling order: set dmPat; SetawTyp; set the list's parameter "vcSelPatSur_"; start the default
// transaction; SortierungLaden (opens the list); ListeSchliessen before the frame or data module goes.
//
// Grid columns by position: 0 key, 1 patient key, 2 kind code, 3 state, 4 long kind text (0 to 4 hidden),
// 5 date, 6 kind text, 7 findings done, 8 pathological, 9 XDT exported.
class TfrUAusw : public QFrame, public OwnedComponent {
    Q_OBJECT
public:
    explicit TfrUAusw(QObject* owner, QWidget* parent = nullptr);
    ~TfrUAusw() override;

    QObject* Owner() const override { return owner_; }

    // The data module whose lists the frame shows (not owned), the list of the current kind (examination
    // or training list of dmPat) and the application kind.
    TdmPat* dmPat = nullptr;
    FbQueryModel* quListe = nullptr;
    TAnwendung awTyp = awKeine;

    void SetawTyp(TAnwendung kind);

    // The database component among owner, owner's owner and the one above; null (after the error box)
    // when there is none.
    virtual TExtDB* GetedbOwner();
    // Binds and opens the list; with bStandardSortierung the default sort; then moves to the row whose
    // key is asUSur (past the last row when there is none).
    virtual void ListeOeffnen(bool bStandardSortierung, const QString& asUSur);
    // Closes the list behind the grid; never raises.
    virtual void ListeSchliessen();
    virtual void SortierungSpeichern();
    virtual void SortierungLaden();
    // 1020 wide with "Details" down, else 790 without scroll bars.
    virtual void BreiteAnpassen();

    // Handlers (public for the window that holds the frame and for the tests).
    void ListeAfterScroll();
    void cbxSortierungChange();
    void bbtnSortDefaultClick();
    void bbtnTestDelClick();
    void bbtnEditClick();
    void sbtnErweitertClick();

    // Text of a grid column (by position) of the current row; empty without a row.
    QString SpaltenText(int column) const;
    // The dataset behind the grid; null while nothing is bound.
    DataSet* Liste() const;

    // Set by whoever holds the frame: the grid's double click and the frame's resize.
    TNotifyEvent OnGridDblClick;
    TNotifyEvent OnFrameResize;

    TExtDBGrid* dbgUList = nullptr;
    QGroupBox* gbSortierung = nullptr;
    QComboBox* cbxSortierung1 = nullptr;
    QComboBox* cbxSortierung2 = nullptr;
    QComboBox* cbxSortierung3 = nullptr;
    QComboBox* cbxSortierung4 = nullptr;
    TSuperButton* bbtnSortDefault = nullptr;
    QTextEdit* dbreDiagnose = nullptr;
    QTextEdit* dbreMedikation = nullptr;
    QTextEdit* dbreBefund = nullptr;
    QTextEdit* dbreKommentar = nullptr;
    TSuperButton* bbtnEdit = nullptr;
    TSuperButton* bbtnTestDel = nullptr;
    TSuperButton* bbtnHilfe = nullptr;
    TSuperButton* sbtnErweitert = nullptr;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QComboBox* combo(int index) const;
    void VorschauFuellen();
    void VorschauLeeren();
    void bindeVorschau(bool bound);
    void unwatch();
    // Runs a handler and shows what it raises in the "Fehler" box.
    void guarded(const std::function<void()>& handler);

    QObject* owner_;
    QPointer<QObject> ownerGuard_;
    DataSet* gebunden_ = nullptr;
    int watchId_ = 0;
    bool vorschauGebunden_ = false;
    bool sortiert_ = false;
};

// The workstation qualifier of the stored list settings: the text "SysPar" under the component's
// settings key, empty when the key or the value is missing (the key is not created).
QString UAuswWorkstationKey();

} // namespace orv
