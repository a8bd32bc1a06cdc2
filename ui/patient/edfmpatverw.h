#pragma once

#include "db/ComponentOwner.h"
#include "db/FbQueryModel.h"

#include <QDialog>
#include <QString>

#include <functional>

class QFrame;
class QLabel;

namespace orv {

class TfrPatVerw;
class TSuperButton;
class TExtDB;

// "Patientenverwaltung": the modal dialog in which the user picks one patient from the embedded patient
// list. A double click on a row, Enter outside the search boxes and "Aus&wählen" close it with OK (1);
// Escape and "&Abbrechen" with cancel (2). The opener takes field 0 of the frame's current row. The
// emergency patient can be neither edited, deleted nor the target of an emergency-ECG assignment here
// (except in the veterinary kind, which has no assignment).
class TfmPatVer : public QDialog, public OwnedComponent {
    Q_OBJECT
public:
    // owner: the database component that opens the window (or any owner; without a component the
    // window lists patients but selects nothing).
    explicit TfmPatVer(QObject* owner);
    ~TfmPatVer() override;

    QObject* Owner() const override { return owner_; }

    virtual void NotfallEKGZuordnen();

    void FormShow();
    void FormHide();
    void ibquPatListAfterScroll();
    void bbtnSelectClick(QObject* Sender);
    void bbtnCancelClick(QObject* Sender);
    void bbtnNotfallClick(QObject* Sender);
    void frPatVerwsbtnFilterClick(QObject* Sender);
    void frPatVerwdbgPatListDblClick(QObject* Sender);
    void frPatVerwbbtnSortDefaultClick(QObject* Sender);
    void frPatVerwbbtnChipCardClick(QObject* Sender);

    QString asPKNotfall;

    QWidget* Panel1 = nullptr;
    TfrPatVerw* frPatVerw = nullptr;
    QLabel* Image1 = nullptr;
    QFrame* Shape1 = nullptr;
    TSuperButton* bbtnSelect = nullptr;
    TSuperButton* bbtnCancel = nullptr;
    TSuperButton* bbtnNotfall = nullptr;
    QWidget* pnVarlo = nullptr;
    QLabel* Image2 = nullptr;

public slots:
    void reject() override;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    TExtDB* komponente() const;
    template <typename Fn> void geschuetzt(Fn&& fn);

    QObject* owner_;
    bool nachScrollAktiv_ = false;
    // The handler the query had before this window showed (an embedded list's), given back on hide.
    std::function<void(DataSetAction)> vorherigesNachScroll_;
};

// The patient selection window as the database component sees it (installed by installExtDBWindows).
void installPatVerWindow();

} // namespace orv
