#pragma once

#include "records/edcZuweiserAdr.h"

#include <QDialog>

#include <vector>

class QCheckBox;
class QLineEdit;
class QRadioButton;
class QTabWidget;

namespace orv {

class TExtDBGrid;
class TExtDBNavigator;
class TSuperButton;

// "Zuweiser-Verwaltung": the practice's referrers as a list and as a form on the referrer list's
// in-memory dataset, where staff keep them and choose a patient's referrer. It never touches the
// database: the list copies its dataset back whatever button closed the window. Results: 1 a referrer
// chosen (the current row), 7 no referrer, 2 closed (an edit in progress is dropped).
//
// Every control carries its object name; the tests find them by it.
class TfmZuweiser : public QDialog, public ZuweiserDialog {
    Q_OBJECT
public:
    explicit TfmZuweiser(QWidget* owner = nullptr);
    ~TfmZuweiser() override;

    // ZuweiserDialog
    void setDataSource(MemoryDataSet* dataSet) override;
    void setZuweiserAdressen(TZuweiserAdressen* liste) override { zaListe_ = liste; }
    void setNurAktiveChecked(bool nurAktive) override;
    void setGridSortDesc(bool desc) override;
    void setGridSortFieldName(const QString& field) override;
    int ShowModal() override { return exec(); }

    MemoryDataSet* dataSet() const { return dsZwAdr_; }

    // Handlers.
    void FormShow();
    void pcZuweiserChange();
    void dbgZuweiserColumnSort(const QString& fieldName, bool bSortDesc);
    void rbtnFilterClick();
    void BitBtn2Click(); // "&Zuweiser auswählen", and the grid's double click
    void BitBtn1Click(); // "&Kein Zuweiser"
    void bbtnUndoClick();
    void bbtnCancelClick();

protected:
    void showEvent(QShowEvent* event) override;
    void reject() override;

private:
    struct DataEdit {
        QLineEdit* edit;
        QString field;
    };
    void buildFormular(QWidget* page);
    void refreshEdits();
    void editField(const QString& field, const QVariant& value);
    // Posts an edit in progress; false (with the box) when the dataset refuses it.
    bool postPending();

    TZuweiserAdressen* zaListe_ = nullptr;
    MemoryDataSet* dsZwAdr_ = nullptr;
    int watchId_ = 0;
    bool refreshing_ = false;
    std::vector<DataEdit> edits_;
    QCheckBox* DBCheckBox2_ = nullptr;
    QTabWidget* pcZuweiser_ = nullptr;
    TExtDBGrid* dbgZuweiser_ = nullptr;
    TExtDBNavigator* ExtDBNavigator1_ = nullptr;
    QRadioButton* rbtnAlle_ = nullptr;
    QRadioButton* rbtnNurAktive_ = nullptr;
};

// Installs the factory through which the referrer list opens its window.
void installZuweiserDialog();

} // namespace orv
