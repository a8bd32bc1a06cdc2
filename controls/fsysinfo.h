/*
 * Declares a dialog whose widgets are public pointers, filled by FormCreate and refreshed by the
 * two change handlers.
 */
#pragma once

#include <QDialog>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace orv {

class TKvSysInf;

// The system-information window: the snapshot of its TKvSysInf in five group boxes.
class TfmSysInfo : public QDialog {
    Q_OBJECT
public:
    // The owner is the component whose snapshot the window shows.
    explicit TfmSysInfo(TKvSysInf* owner, QWidget* parent = nullptr);

    TKvSysInf* SysInf() const { return sysInf_; }

    // Called by the constructor once the widgets exist; the handlers below also rely on them.
    void FormCreate();
    void cbDiskChange();
    void cbPrinterChange();
    void bbtnOKClick();

    // The widgets belong to the dialog through their Qt parents, so these pointers must not be
    // deleted and are valid only as long as the dialog lives.
    QComboBox* cbDisk = nullptr;
    QLineEdit* edTotalBytes = nullptr;
    QLineEdit* edFreeBytes = nullptr;
    QComboBox* cbPrinter = nullptr;
    QLineEdit* edAufloesung = nullptr;
    QLineEdit* edAusrichtung = nullptr;
    QLabel* lbDefaultPrinter = nullptr;
    QLineEdit* edVersion = nullptr;
    QLineEdit* edBuild = nullptr;
    QLineEdit* edAnzCPU = nullptr;
    QLineEdit* edArchitektur = nullptr;
    QLineEdit* edModell = nullptr;
    QLineEdit* edVendorID = nullptr;
    QLineEdit* edTotalPhys = nullptr;
    QLineEdit* edAvailPhys = nullptr;
    QLineEdit* edTotalPageFile = nullptr;
    QLineEdit* edAvailPageFile = nullptr;
    QLineEdit* edTotalVirtual = nullptr;
    QLineEdit* edAvailVirtual = nullptr;
    QPushButton* bbtnOK = nullptr;

private:
    // Not owned and may be null, in which case the fields stay empty.
    TKvSysInf* sysInf_;
};

} // namespace orv
