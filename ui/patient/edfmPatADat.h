#pragma once

#include "records/PatADatWindow.h"

#include <QDialog>
#include <QHash>
#include <QList>
#include <QString>

class QButtonGroup;
class QCheckBox;
class QLabel;
class QPlainTextEdit;
class QRadioButton;
class QSpinBox;

namespace orv {

class TSuperButton;

// The modal anamnesis sheet: known diagnoses, current medication and an earlier echocardiography and
// exercise ECG of a patient, in four caption panels ("Diagnosen", "Medikamente", "Untersuchungen" and
// the button bar). Check boxes govern the controls that belong to them (memos, grades, the values of
// the two examinations) by eight rules that run whenever a box or radio button changes state, by a
// click or while the sheet is filled or cleared. The sheet stores nothing: its record fills it, shows
// it, reads it back on OK and lets it compose the summary texts.
//
// Every control carries its object name; the tests find them by it.
class TfmPatADat : public QDialog, public PatADatWindow {
    Q_OBJECT
public:
    explicit TfmPatADat(QWidget* owner = nullptr);
    ~TfmPatADat() override;

    // PatADatWindow
    void setRecord(TPatADat* record) override { record_ = record; }
    void setCaption(const QString& caption) override;
    void place(int left, int top) override;
    int ShowModal() override;
    void FelderFuellen(const TDiagnosenStruct* diagnosen, const TMedikamenteStruct& medikamente,
                       const TBEKGStruct& bekg, const TEchoStruct& echo) override;
    void FelderLesen(TDiagnosenStruct* diagnosen, TMedikamenteStruct& medikamente, TBEKGStruct& bekg,
                     TEchoStruct& echo) override;
    QString ErzeugeDiagnosenText() override;
    QString ErzeugeMedikationText() override;
    QString ErzeugeUntersuchungenText() override;

    TPatADat* record() const { return record_; }
    bool bDiagnostikBEKGCRLF() const { return bDiagnostikBEKGCRLF_; }

    // Empties the sheet: every control once, in the order they were made, the rules running as boxes
    // are unticked.
    virtual void FelderLoeschen();

    // The per-record halves; the diagnoses halves do nothing without a record.
    void DiagnosenFuellen(const TDiagnosenStruct* diagnosen);
    void DiagnosenLesen(TDiagnosenStruct* diagnosen);
    void MedikamenteFuellen(const TMedikamenteStruct& medikamente);
    void MedikamenteLesen(TMedikamenteStruct& medikamente);
    void EchoFuellen(const TEchoStruct& echo);
    void EchoLesen(TEchoStruct& echo);
    void BEKGFuellen(const TBEKGStruct& bekg);
    void BEKGLesen(TBEKGStruct& bekg);

    // The one-line form of a memo, as it is stored and shown in the summaries: the exactly empty lines
    // are deleted from the memo itself, the others joined with CR LF, the whole trimmed and every
    // remaining CR LF replaced by ", ".
    static QString MemoText(QPlainTextEdit* memo);

    // Handlers.
    void FormCreate();
    void bbtnUndoClick();
    void bbtnOKClick();
    void bbtnCancelClick();
    void jvcbMSonstigeClick();
    void SonstigeFelderSchalten(QCheckBox* clicked);
    void GradSchalten(QCheckBox* box, QSpinBox* spin);
    void jvcbZNHIClick();
    void jvcbVWIClick();
    void jvcbHWIClick();
    void jvcbDiabetesMellitusClick();
    void jvrbDMIClick();
    void EchoFelderSchalten();
    void BEKGFelderSchalten();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void reject() override;

private:
    QWidget* buildDiagnosen();
    QWidget* buildMedikamente();
    QWidget* buildUntersuchungen();
    QWidget* buildButtons();
    QCheckBox* box(QWidget* parent, const char* name, const QString& caption, int x, int y, int width = 150);
    QRadioButton* radio(QWidget* parent, const char* name, const QString& caption, int x, int y, int width);
    QSpinBox* spin(QWidget* parent, const char* name, int min, int max, int start, int x, int y);
    QPlainTextEdit* memo(QWidget* parent, const char* name, int x, int y, int width, int height);
    QLabel* label(QWidget* parent, const char* name, const QString& caption, int x, int y, int width = 0);
    void connectRules();

    QCheckBox* cb(const char* name) const;
    QSpinBox* se(const char* name) const;
    QPlainTextEdit* mem(const char* name) const;
    QRadioButton* rb(const char* name) const;
    QLabel* lb(const char* name) const;
    QString caption(const char* name) const;

    void enableMemo(QPlainTextEdit* memo, bool on);
    void enableSpin(QSpinBox* spin, bool on);

    TPatADat* record_ = nullptr;
    bool bDiagnostikBEKGCRLF_ = false;
    QHash<QString, QWidget*> controls_;
    QList<QWidget*> order_;
    QString asDiagnosenCaption_;
    QString asMedikamenteCaption_;
    TSuperButton* bbtnUndo_ = nullptr;
    TSuperButton* bbtnOK_ = nullptr;
    TSuperButton* bbtnCancel_ = nullptr;
};

// Installs the factory through which the anamnesis record makes its sheet.
void installPatADatWindow();

} // namespace orv
