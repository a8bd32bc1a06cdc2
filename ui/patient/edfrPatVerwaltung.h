#pragma once

#include "db/ComponentOwner.h"
#include "db/DBEnums.h"
#include "db/extdb.h"

#include <QFrame>
#include <QString>
#include <QVariant>

#include <array>
#include <optional>

class QAction;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;

namespace orv {

class DataSet;
class TdmPat;
class TExtDBGrid;
class TPatient;
class TSuperButton;
class TTimer;

// The training-place occupancy window as the patient list sees its owner: the dialogs the list's
// actions open take its left and top. The occupancy window implements it.
class PatVerwPositionOwner {
public:
    virtual ~PatVerwPositionOwner() = default;
    virtual int FormLeft() const = 0;
    virtual int FormTop() const = 0;
};

// The embeddable patient list: a grid over the data module's patient query, up to four sort keys in
// one of three sets (by application kind), one search box with a filter switch and the row of actions
// on the current patient. The current patient is always the text of field 0 (VCSURROGAT_) of the
// grid's current row. Hosts (the selection window, the database component's embedded list, the
// occupancy and training-group windows) follow the opening order: dmPat, SetawTyp, the grid's data
// source, the default transaction started, bErstesOeffnen set, ListeOeffnen(false, ""), SortierungLaden,
// bErstesOeffnen cleared.
//
// Every handler catches what it calls and shows it in the "Fehler" box.
class TfrPatVerw : public QFrame, public OwnedComponent {
    Q_OBJECT
public:
    // owner: the window that embeds the frame, the occupancy window or the database component that
    // placed it; it outlives the frame. parent: the Qt parent.
    explicit TfrPatVerw(QObject* owner, QWidget* parent = nullptr);
    ~TfrPatVerw() override;

    QObject* Owner() const override { return owner_; }

    virtual void SetawTyp(TAnwendung a);
    virtual void ListeSchliessen();
    virtual void ListeOeffnen(bool bStandardSortierung, const QString& asPatSur);
    virtual void SortierungSpeichern();
    virtual void SortierungLaden();
    // The database component among the three nearest owners; null (after the "Fehler" box) when none.
    virtual TExtDB* GetedbOwner();

    // The rebuild of the list: the change handler of the twelve sort boxes.
    void cbxSortierungChange(QObject* Sender);
    void sbtnFilterClick(QObject* Sender);
    void timSuchenTimer();
    void bbtnSortDefaultClick(QObject* Sender);
    void edSuchNameChange();
    void edSuchFallNrChange();
    void edSuchPatIDChange();

    // The actions on the current patient and the further handlers hosts may bind.
    void acEditPatExecute(QObject* Sender);
    void acNewPatExecute(QObject* Sender);
    void acDelPatExecute(QObject* Sender);
    virtual void acParameterExecute(QObject* Sender);
    virtual void acChipCardExecute(QObject* Sender);
    void acParamExportExecute(QObject* Sender);
    void acSSCZuordnenExecute(QObject* Sender);
    void dbgPatListDblClick(QObject* Sender);
    void bbtnEditClick(QObject* Sender);
    void bbtnPatNeuClick(QObject* Sender);
    void bbtnPatDelClick(QObject* Sender);
    virtual void bbtnChipCardClick(QObject* Sender);

    // The key of the current row (field 0), untrimmed; empty without a row or fields.
    QString AktuellerPatient() const;
    // The grid's dataset, null without one.
    DataSet* PatListe() const;

    TdmPat* dmPat = nullptr;
    TAnwendung awTyp = awKeine;
    bool bErstesOeffnen = false;
    bool bGenExtId = false;
    // The grid's double-click handler (dbgPatListDblClick until a host replaces it; empty: nothing).
    TNotifyHandler OnPatListDblClick;

    TExtDBGrid* dbgPatList = nullptr;
    QGroupBox* gbSortierung = nullptr;
    std::array<QComboBox*, 12> cbxSortierung{};
    TSuperButton* bbtnSortDefault = nullptr;
    QGroupBox* gbSuchName = nullptr;
    QGroupBox* gbSuchFallNr = nullptr;
    QGroupBox* gbSuchPatID = nullptr;
    QGroupBox* gbSuchExtID = nullptr;
    QGroupBox* gbSuchIntID = nullptr;
    QLabel* lbSuchName = nullptr;
    QLabel* lbSuchFallNr = nullptr;
    QLabel* lbSuchPatID = nullptr;
    QLabel* lbSuchExtID = nullptr;
    QLabel* lbSuchIntID = nullptr;
    QLineEdit* edSuchName = nullptr;
    QLineEdit* edSuchFallNr = nullptr;
    QLineEdit* edSuchPatID = nullptr;
    QLineEdit* edSuchExtID = nullptr;
    QLineEdit* edSuchIntID = nullptr;
    TSuperButton* sbtnFilter = nullptr;
    TTimer* timSuchen = nullptr;
    QAction* acEditPat = nullptr;
    QAction* acNewPat = nullptr;
    QAction* acDelPat = nullptr;
    QAction* acParameter = nullptr;
    QAction* acChipCard = nullptr;
    QAction* acParamExport = nullptr;
    QAction* acSSCZuordnen = nullptr;
    TSuperButton* bbtnEdit = nullptr;
    TSuperButton* bbtnPatNeu = nullptr;
    TSuperButton* bbtnPatDel = nullptr;
    TSuperButton* bbtnParameter = nullptr;
    TSuperButton* bbtnChipCard = nullptr;
    TSuperButton* bbtnEKG = nullptr;
    TSuperButton* bbtnParamExport = nullptr;
    TSuperButton* bbtnHelp = nullptr;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Variante;
    // Runs a handler's work; what it raises is shown in the "Fehler" box.
    template <typename Fn> void geschuetzt(Fn&& fn);
    void neuAufbauen();
    void suchboxZeigen(QGroupBox* box);
    void suchTextGeaendert();
    void zeilenKnoepfe();
    void positionUebergeben(TPatient& patient);
    void festschreibenOderZuruecknehmen(bool ok);
    void wiederOeffnen(const QString& key);
    bool patientGelesen(TPatient& patient, const QString& key);
    void bearbeiten(const Variante& v);
    void neu(const Variante& v);
    void loeschen(const Variante& v);
    // The current row's name, first name and birth date as the list shows them (a column the list has
    // not: none), kept before the list closes for a box that may name him.
    using ZeilenWerte = std::array<std::optional<QVariant>, 3>;
    ZeilenWerte zeilenWerte() const;
    // The patient of those values as the delete's boxes name him ("„Patient“, Name, Vorname, geb. …").
    QString zeilenPatient(const ZeilenWerte& werte) const;
    // Ends the list's reading transaction before a delete; false, with the one box that says nothing was
    // deleted of the patient of `zeile` (zeilenPatient), when that fails.
    bool leseTransaktionBeendet(const ZeilenWerte& zeile);
    // The training-parameter and chip-card actions.
    bool festgeschrieben(bool ok);
    void belegungsPosition(int& left, int& top) const;
    void chipKarte(bool fuerHost);
    // Stores the number of a card just written with the patient's training key data, in one
    // transaction; says so when it could not.
    void kartenNummerSpeichern(const QString& key, const QString& name, qint32 gesehen, qint32 nummer);
    // Stores the number through the database component while the patient still has the card seen;
    // false after one box (beginning with wasNicht when given).
    bool kartenNummerGespeichert(const QString& key, const QString& name, qint32 gesehen, qint32 nummer,
                                 const QString& wasNicht);
    void spaltenAnlegen();
    QString sysParText() const;

    QObject* owner_;
};

} // namespace orv
