#pragma once

#include "controls/DataSet.h"
#include "storage/extdbKomplett.h"

#include <QDialog>
#include <QString>

#include <array>
#include <functional>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QTabWidget;
class QWidget;

namespace orv {

class FbQueryModel;
class TExtDB;
class TExtDBGrid;
class TExtDBNavigator;
class TStringGrid;
class TSuperButton;
class TdmPat;

// The text modules as the window's grid, navigator and module view see them: the data module's dataset
// with every action that can fail reported in the "Fehler" box instead of passing on. A post the
// database refuses leaves the record in editing, so the typed text stays; moving to another record
// posts a pending edit first and stays where it is when that fails.
class TextBausteinDataSet : public DataSet {
public:
    explicit TextBausteinDataSet(FbQueryModel& dataSet);
    ~TextBausteinDataSet() override;

    // Runs before each post while the record is being edited: the view writes its edits into it.
    std::function<void()> beforePost;

    QAbstractItemModel* model() const override;
    QStringList fieldNames() const override;
    bool active() const override;
    void setActive(bool value) override;
    TDataSetState state() const override;
    bool canModify() const override;
    int recNo() const override;
    void setRecNo(int row) override;
    bool bof() const override;
    bool eof() const override;
    void first() override;
    void prior() override;
    void next() override;
    void last() override;
    void insert() override;
    void remove() override;
    void edit() override;
    void post() override;
    void cancel() override;
    void refresh() override;

    // Whether the last action went through.
    bool ok() const { return ok_; }

private:
    bool guarded(const std::function<void()>& action);
    bool leaveEditing();

    FbQueryModel& ds_;
    int watchId_ = 0;
    bool ok_ = true;
};

// The text-module window (caption "Textbausteine"). On "Auswählen" the user picks stored modules of the
// window's language into an ordered list whose texts, each followed by a line break, make the result;
// on "Bearbeiten" the user creates, edits and deletes modules through the navigator and the view of
// four modules. The caller's text stays the result until the list first changes. Every close ends the
// data module's module transaction, so posted module edits are kept whatever button closed it.
//
// Every control carries its object name; the tests find them by it.
class TfmTextBausteine : public QDialog, public TextBausteineWindow {
    Q_OBJECT
public:
    TfmTextBausteine(TExtDB* owner, const QString& asSprache, TdmPat* dmPat, QWidget* parent = nullptr);
    ~TfmTextBausteine() override;

    // TextBausteineWindow
    void SetErgebnis(const QString& asText) override;
    QString GetErgebnis() const override { return asErgebnis_; }
    int ShowModal() override;

    // The navigator's dataset closed, its transaction started when inactive, opened and on its last
    // record; false after the "Fehler" box.
    virtual bool ListeOeffnen();
    // The navigator's dataset closed and its transaction committed when active; false after the box.
    virtual bool ListeSchliessen();

    // The chosen modules (name, text) in list order, without the empty last row.
    QList<QPair<QString, QString>> Auswahl() const;

    // Handlers (public for the tests that drive the window).
    void bbtnInsertClick();
    void bbtnDeleteClick();
    void bbtnUpClick();
    void bbtnDownClick();
    void BitBtn1Click();
    void BitBtn2Click();

    QString asSprache;
    TdmPat* dmPat = nullptr;

protected:
    void showEvent(QShowEvent* event) override;
    void done(int result) override;
    void reject() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void ErgebnisNeuAufbauen();
    void SetRows(const QList<QPair<QString, QString>>& rows, int current);
    void KontrollgitterAnzeigen();
    void EditorenLaden();
    void EditorenSchreiben();
    QString feldText(int row, const QString& field) const;

    TExtDB* owner_ = nullptr;
    QString asErgebnis_;
    std::unique_ptr<TextBausteinDataSet> dataSet_;
    int watchId_ = 0;
    int kontrollgitterOben_ = 0;
    TDataSetState letzterZustand_ = dsInactive;

    QTabWidget* PageControl1 = nullptr;
    TExtDBGrid* dbgNamen = nullptr;
    TStringGrid* sgNamen = nullptr;
    QPlainTextEdit* memResult = nullptr;
    TSuperButton* bbtnInsert = nullptr;
    TSuperButton* bbtnDelete = nullptr;
    TSuperButton* bbtnUp = nullptr;
    TSuperButton* bbtnDown = nullptr;
    TExtDBNavigator* dbnavTBSt = nullptr;
    QWidget* dbcgTextBausteine = nullptr;
    std::array<QWidget*, 4> zeilen_{};
    std::array<QLabel*, 4> zeilenNamen_{};
    std::array<QLabel*, 4> zeilenTexte_{};
    QLineEdit* dbedTBName = nullptr;
    QPlainTextEdit* dbmemTBText = nullptr;
    TSuperButton* BitBtn1 = nullptr;
    TSuperButton* BitBtn2 = nullptr;
};

// Installs the factory through which the database component makes its text-module window.
void installTextBausteineWindow();

} // namespace orv
