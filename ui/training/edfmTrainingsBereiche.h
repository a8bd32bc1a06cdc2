#pragma once

#include "controls/DataSet.h"
#include "controls/KitTypes.h"
#include "storage/extdbKomplett.h"

#include <QColor>
#include <QDialog>
#include <QString>
#include <QVariant>

#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QPlainTextEdit;
class QWidget;

namespace orv {

class TExtDB;
class TExtDBGrid;
class TExtDBNavigator;
class TSuperButton;
class TdmPat;
class TextBausteinDataSet;

// The colour dialog of the zone window: preloaded with a colour, the chosen one or nothing when the user
// cancels. Installed by the window layer (a solid-colour dialog); tests answer it themselves.
using FarbDialog = std::function<std::optional<QColor>(QWidget* parent, const QColor& vorher)>;
FarbDialog setFarbDialog(FarbDialog dialog);

// The training-zone window (caption "Trainings-Bereiche"): the heart-rate zones of one language, edited
// directly in the data module's zone dataset through the navigator, the grid and the description memo.
// A double click chooses a zone's colour; the default button replaces the zones of all languages by the
// six default zones of this one. Closing commits what was posted; "&OK" first posts a row still being
// edited and keeps the window open when that fails, Escape drops it.
//
// Every control carries its object name; the tests find them by it.
class TfmTrainingsBereiche : public QDialog, public TrainingsBereicheWindow {
    Q_OBJECT
public:
    TfmTrainingsBereiche(TExtDB* owner, const QString& asSprache, TdmPat* dmPat, QWidget* parent = nullptr);
    ~TfmTrainingsBereiche() override;

    int ShowModal() override;

    // The zone dataset closed, its transaction started when inactive, reopened and on its last row;
    // false after the "Fehler" box.
    virtual bool ListeOeffnen();
    // The zone dataset closed and its transaction committed when active; false after the box.
    virtual bool ListeSchliessen();

    // A zone colour as stored (decimal text, red in the low byte); 0 when not a number.
    static TColor FarbeAus(const QVariant& value);

    // Handlers (public for the tests that drive the window).
    void dbnavTrBerClick();
    void sbtnDefaultClick();
    void BitBtn3Click() { sbtnDefaultClick(); }
    void dbgTrainingsBereicheDblClick();
    void bbtnOKClick();
    void bbtnCancelClick();

    QString asSprache;
    TdmPat* dmPat = nullptr;

protected:
    void showEvent(QShowEvent* event) override;
    void done(int result) override;
    void reject() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void EinfuegenAktualisieren();
    void BeschreibungLaden();
    void BeschreibungGeaendert();
    bool DefaultWerteSchreiben();

    TExtDB* owner_ = nullptr;
    std::unique_ptr<TextBausteinDataSet> dataSet_;
    int watchId_ = 0;
    bool laden_ = false;
    TDataSetState letzterZustand_ = dsInactive;
    bool geschlossen_ = false;

    QWidget* pnlOben = nullptr;
    TExtDBNavigator* dbnavTrBer = nullptr;
    TSuperButton* sbtnDefault = nullptr;
    TSuperButton* BitBtn3 = nullptr;
    QLabel* Label2 = nullptr;
    TExtDBGrid* dbgTrainingsBereiche = nullptr;
    QLabel* lblBeschreibung = nullptr;
    QPlainTextEdit* dbmTrBerBeschreibung = nullptr;
    TSuperButton* bbtnOK = nullptr;
    TSuperButton* bbtnCancel = nullptr;
};

// Installs the factory through which the database component makes its training-zone window, and the
// colour dialog it uses.
void installTrainingsBereicheWindow();

} // namespace orv
