#pragma once

#include "db/ComponentOwner.h"
#include "db/DBEnums.h"
#include "db/RehaEinheit.h"

#include <QFrame>
#include <QString>

#include <array>

class QAction;
class QComboBox;
class QGroupBox;

namespace orv {

class DataSet;
class TdmPat;
class TExtDB;
class TExtDBGrid;
class TStringGrid;
class TSuperButton;

// The training groups of the clinical database: a grid over the data module's group list, up to three
// sort keys kept per workstation, a preview of the places of the group in the current row, and new,
// edit and delete of groups through the group record. Embedded in the group selection window and in the
// occupancy window; the current group is always the text of field 0 (VCSURROGAT_) of the current row.
//
// Calling order: dmPat; SetawTyp; SetnPlaetze; start the default transaction; ListeOeffnen and
// SortierungLaden; ListeSchliessen before the frame or the data module goes. Every handler catches what
// it calls and shows it in the "Fehler" box.
class TfrTrGrAusw : public QFrame, public OwnedComponent {
    Q_OBJECT
public:
    static constexpr int nPlaetzeMax = 32;

    // owner: the window that embeds the frame (its owner is the database component); it outlives the
    // frame. The constructor already looks the component up.
    explicit TfrTrGrAusw(QObject* owner, QWidget* parent = nullptr);
    ~TfrTrGrAusw() override;

    QObject* Owner() const override { return owner_; }

    // Binds and opens the list; with bStandardSortierung the default sort; then moves to the first row
    // whose key is asGruppenKey (the last row when none is).
    virtual void ListeOeffnen(bool bStandardSortierung, const QString& asGruppenKey);
    // Closes the list and unhooks the preview.
    virtual void ListeSchliessen();
    // The three sort codes, and with bErweitert the "Details" state, as system parameters.
    virtual void SortierungSpeichern(bool bErweitert);
    // Reads them back (defaults 1, 2, 3 and 0) and applies the sort.
    virtual void SortierungLaden(bool bErweitert);
    // 900 wide with "Details" down, else 620 without scroll bars.
    virtual void BreiteAnpassen();
    // The database component among the three nearest owners; null (after the "Fehler" box) when none.
    virtual TExtDB* GetedbOwner();

    void SetawTyp(TAnwendung a);
    // The number of places of the preview (0..32; values outside are clamped).
    void SetnPlaetze(int n);
    // The device kind of every place, asked from the host.
    void GeraeteAbfragen();
    // Rewrites the preview grid from the names and device kinds.
    void BelegungAnzeigen();

    // Handlers (public for the windows that embed the frame and for the tests).
    void cbxSortierungChange();
    void bbtnSortDefaultClick();
    void sbtnErweitertClick();
    void ibquTrGrAfterScroll();
    void acNewGrpExecute();
    void acEditGrpExecute();
    void acDelGrpExecute();

    // Text of field 0 of the current row, untrimmed; empty without a row.
    QString AktuelleGruppe() const;
    // The dataset behind the grid; null while nothing is bound.
    DataSet* GrListe() const;

    TdmPat* dmPat = nullptr;
    TAnwendung awTyp = awKeine;
    int nPlaetze = 0;
    std::array<QString, nPlaetzeMax> asPatientenNamen{};
    std::array<_TRehaEinheitTyp, nPlaetzeMax> retGeraet{};

    TExtDBGrid* dbgTrGrList = nullptr;
    QGroupBox* gbSortierung = nullptr;
    QComboBox* cbxSortierung1 = nullptr;
    QComboBox* cbxSortierung2 = nullptr;
    QComboBox* cbxSortierung3 = nullptr;
    TSuperButton* bbtnSortDefault = nullptr;
    QGroupBox* gbBelegung = nullptr;
    TStringGrid* sgBelegung = nullptr;
    TSuperButton* sbtnErweitert = nullptr;
    TSuperButton* bbtnEdit = nullptr;
    TSuperButton* bbtnNeueGruppe = nullptr;
    TSuperButton* bbtnDelGruppe = nullptr;
    TSuperButton* bbtnHilfe = nullptr;
    QAction* acEditGrp = nullptr;
    QAction* acNewGrp = nullptr;
    QAction* acDelGrp = nullptr;

private:
    QComboBox* combo(int i) const;
    template <typename Fn> void geschuetzt(Fn&& fn);
    void wiederOeffnen(const QString& key);
    void festschreibenOderZuruecknehmen(bool ok);

    QObject* owner_;
    bool vorschauGebunden_ = false;
};

} // namespace orv
