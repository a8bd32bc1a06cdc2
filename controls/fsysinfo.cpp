/*
 * Builds a fixed-size dialog in code and fills it from the texts and string lists held by a
 * TKvSysInf. The constructor creates the group boxes and their contents through a few helpers,
 * connects the signals and calls FormCreate last, because that writes into the finished widgets.
 * After that, a new choice in a drop-down runs its change handler, which looks up the detail texts
 * at the same index in parallel lists. The TKvSysInf is held as a plain pointer and read again on
 * every such change, so it must stay alive while the dialog can still react.
 */
#include "controls/fsysinfo.h"

#include "controls/KitTypes.h"
#include "controls/SysInfoKomp.h"
#include "platform/StringTable.h"

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>

namespace orv {

namespace {

// String table ids, counted up from kCaption: kGroupDisk is 19041 and kOK ends at 19064. The order
// has to match the string table, so an entry inserted in the middle shifts every id after it.
enum FsysinfoText {
    kCaption = 19040,
    kGroupDisk,
    kDrive,
    kTotalBytes,
    kFreeBytes,
    kGroupPrinter,
    kResolution,
    kOrientation,
    kDefault,
    kGroupOS,
    kVersion,
    kBuild,
    kGroupCPU,
    kCpuCount,
    kArchitecture,
    kModel,
    kVendor,
    kGroupMemory,
    kTotalPhys,
    kAvailPhys,
    kTotalPageFile,
    kAvailPageFile,
    kTotalVirtual,
    kAvailVirtual,
    kOK,
};

// The box becomes a child of the parent, which deletes it; the geometry is relative to that
// parent.
QGroupBox* group(QWidget* parent, const char* name, int text, const QRect& geometry) {
    auto* box = new QGroupBox(LoadStr(text), parent);
    box->setObjectName(QLatin1String(name));
    box->setGeometry(geometry);
    return box;
}

// Sets three text roles because the widget kinds take their text colour from different ones: line
// edits from Text, labels from WindowText, buttons and some combo box styles from ButtonText. One
// helper can therefore colour all of them.
void paint(QWidget* w, TColor fontColor) {
    QPalette pal = w->palette();
    pal.setColor(QPalette::Base, colorFromTColor(clMenu));
    pal.setColor(QPalette::Text, colorFromTColor(fontColor));
    pal.setColor(QPalette::WindowText, colorFromTColor(fontColor));
    pal.setColor(QPalette::ButtonText, colorFromTColor(fontColor));
    w->setPalette(pal);
}

// Adds one label and edit pair at height y inside the box. The label sits 3 pixels lower to line
// up with the text in the taller edit: y = 46 puts the edit at 46 and the label at 49. Only the
// edit is returned, while the label is left to its parent box.
QLineEdit* field(QGroupBox* box, const char* name, int label, int y, TColor colour, bool readOnly = true) {
    auto* caption = new QLabel(LoadStr(label), box);
    caption->setGeometry(8, y + 3, 114, 16);
    auto* edit = new QLineEdit(box);
    edit->setObjectName(QLatin1String(name));
    edit->setGeometry(124, y, 101, 21);
    edit->setReadOnly(readOnly);
    paint(edit, colour);
    return edit;
}

// The list starts empty and the signal is not connected here; the constructor and FormCreate do
// that.
QComboBox* dropDown(QGroupBox* box, const char* name, const QRect& geometry, TColor colour) {
    auto* combo = new QComboBox(box);
    combo->setObjectName(QLatin1String(name));
    combo->setEditable(false);
    combo->setGeometry(geometry);
    paint(combo, colour);
    return combo;
}

} // namespace

// Ends with a filled window: all widget pointers are set before FormCreate uses them.
TfmSysInfo::TfmSysInfo(TKvSysInf* owner, QWidget* parent) : QDialog(parent), sysInf_(owner) {
    setObjectName(QStringLiteral("fmSysInfo"));
    setWindowTitle(LoadStr(kCaption));
    // CustomizeWindowHint switches off the default title bar buttons, so the hints listed here
    // decide what appears: title, system menu and close, without minimize or maximize.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint);
    // Outer size 499 x 388 with the dialog frame's 4-pixel border and 19-pixel title bar.
    setFixedSize(491, 361);
    setFont(TFont(QStringLiteral("MS Sans Serif"), 8, clWindowText).toQFont());

    QGroupBox* disk = group(this, "gbFestplatten", kGroupDisk, QRect(8, 8, 233, 105));
    auto* driveLabel = new QLabel(LoadStr(kDrive), disk);
    driveLabel->setGeometry(8, 23, 114, 16);
    cbDisk = dropDown(disk, "cbDisk", QRect(124, 20, 101, 21), clBlue);
    edTotalBytes = field(disk, "edTotalBytes", kTotalBytes, 46, clBlue);
    edFreeBytes = field(disk, "edFreeBytes", kFreeBytes, 72, clBlue);

    QGroupBox* printer = group(this, "gbDrucker", kGroupPrinter, QRect(8, 120, 233, 113));
    cbPrinter = dropDown(printer, "cbPrinter", QRect(8, 18, 217, 21), clRed);
    edAufloesung = field(printer, "edAufloesung", kResolution, 44, clRed);
    edAusrichtung = field(printer, "edAusrichtung", kOrientation, 68, clRed);
    auto* defaultLabel = new QLabel(LoadStr(kDefault), printer);
    defaultLabel->setGeometry(8, 93, 114, 16);
    lbDefaultPrinter = new QLabel(printer);
    lbDefaultPrinter->setObjectName(QStringLiteral("lbDefaultPrinter"));
    lbDefaultPrinter->setGeometry(124, 93, 101, 16);
    lbDefaultPrinter->setAlignment(Qt::AlignCenter);
    paint(lbDefaultPrinter, clNavy);

    QGroupBox* os = group(this, "gbBetriebssystem", kGroupOS, QRect(8, 240, 233, 73));
    edVersion = field(os, "edVersion", kVersion, 20, clPurple, false);
    edBuild = field(os, "edBuild", kBuild, 44, clPurple, false);

    QGroupBox* cpu = group(this, "gbProzessor", kGroupCPU, QRect(248, 8, 233, 105));
    edAnzCPU = field(cpu, "edAnzCPU", kCpuCount, 16, clGreen);
    edArchitektur = field(cpu, "edArchitektur", kArchitecture, 38, clGreen);
    edModell = field(cpu, "edModell", kModel, 60, clGreen);
    edVendorID = field(cpu, "edVendorID", kVendor, 82, clGreen, false);

    QGroupBox* memory = group(this, "gbSpeicher", kGroupMemory, QRect(248, 120, 233, 193));
    edTotalPhys = field(memory, "edTotalPhys", kTotalPhys, 20, clTeal);
    edAvailPhys = field(memory, "edAvailPhys", kAvailPhys, 48, clTeal);
    edTotalPageFile = field(memory, "edTotalPageFile", kTotalPageFile, 76, clTeal);
    edAvailPageFile = field(memory, "edAvailPageFile", kAvailPageFile, 104, clTeal);
    edTotalVirtual = field(memory, "edTotalVirtual", kTotalVirtual, 132, clTeal);
    edAvailVirtual = field(memory, "edAvailVirtual", kAvailVirtual, 160, clTeal);

    bbtnOK = new QPushButton(style()->standardIcon(QStyle::SP_DialogOkButton), LoadStr(kOK), this);
    bbtnOK->setObjectName(QStringLiteral("bbtnOK"));
    bbtnOK->setGeometry(196, 320, 100, 25);
    bbtnOK->setDefault(true);

    // The lambdas drop the index the signal carries, since the handlers read it from the combo box
    // themselves. That also lets FormCreate call them directly.
    connect(cbDisk, &QComboBox::currentIndexChanged, this, [this] { cbDiskChange(); });
    connect(cbPrinter, &QComboBox::currentIndexChanged, this, [this] { cbPrinterChange(); });
    connect(bbtnOK, &QPushButton::clicked, this, [this] { bbtnOKClick(); });
    FormCreate();
}

// Copies the snapshot into the widgets. Without an owner all fields stay blank. The drop-downs are
// appended to and not cleared first, so a second call would list every drive and printer twice.
void TfmSysInfo::FormCreate() {
    if (!sysInf_)
        return;
    // Adding the first item to an empty combo box already selects it and would emit
    // currentIndexChanged. With the signals blocked until the function returns, the details are
    // filled once, by the explicit call below.
    const QSignalBlocker diskBlocker(cbDisk);
    cbDisk->addItems(sysInf_->slDisk);
    cbDisk->setCurrentIndex(0);
    cbDiskChange();
    edTotalPhys->setText(sysInf_->asTotalPhys);
    edAvailPhys->setText(sysInf_->asAvailPhys);
    edTotalPageFile->setText(sysInf_->asTotalPageFile);
    edAvailPageFile->setText(sysInf_->asAvailPageFile);
    edTotalVirtual->setText(sysInf_->asTotalVirtual);
    edAvailVirtual->setText(sysInf_->asAvailVirtual);
    edVendorID->setText(sysInf_->asVendorID);
    edVersion->setText(sysInf_->asOSVersion);
    edBuild->setText(sysInf_->asBuild);
    edAnzCPU->setText(sysInf_->asAnzCPU);
    edArchitektur->setText(sysInf_->asArchitektur);
    edModell->setText(sysInf_->asModell);
    lbDefaultPrinter->setText(sysInf_->asDefaultPrinter);
    // Same pattern as for the drives: block, fill, select the first entry, then call the handler
    // by hand.
    const QSignalBlocker printerBlocker(cbPrinter);
    cbPrinter->addItems(sysInf_->slPrinter);
    cbPrinter->setCurrentIndex(0);
    cbPrinterChange();
    // setText leaves the cursor at the end, which would scroll a long text so that its beginning
    // is hidden. The search is recursive and so reaches the edits inside the group boxes.
    for (QLineEdit* edit : findChildren<QLineEdit*>())
        edit->setCursorPosition(0);
}

// An empty list selects nothing; the detail fields then stay empty.
void TfmSysInfo::cbDiskChange() {
    // The index is -1 when nothing is selected, and value() gives an empty string for any index
    // outside the list. Choosing the third drive gives i = 2 and shows entry 2 of both lists, so
    // the lists must keep the order of slDisk.
    const int i = cbDisk->currentIndex();
    edTotalBytes->setText(sysInf_ ? sysInf_->slTotalBytes.value(i) : QString());
    edFreeBytes->setText(sysInf_ ? sysInf_->slFreeBytes.value(i) : QString());
    edTotalBytes->setCursorPosition(0);
    edFreeBytes->setCursorPosition(0);
}

// Works like cbDiskChange, with slAufloesung and slAusrichtung parallel to slPrinter.
void TfmSysInfo::cbPrinterChange() {
    const int i = cbPrinter->currentIndex();
    edAufloesung->setText(sysInf_ ? sysInf_->slAufloesung.value(i) : QString());
    edAusrichtung->setText(sysInf_ ? sysInf_->slAusrichtung.value(i) : QString());
    edAufloesung->setCursorPosition(0);
    edAusrichtung->setCursorPosition(0);
}

// Ends the dialog the same way as the close button in the title bar, so exec() does not report
// Accepted after OK.
void TfmSysInfo::bbtnOKClick() {
    close();
}

} // namespace orv
