#pragma once

#include "controls/FlatLEDKomp.h"
#include "controls/KitTimer.h"
#include "devices/RFIDTerminalKomp.h"
#include "training/ChipCardWindow.h"

#include <QDialog>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QToolButton;

namespace orv {

// The small borderless window in which staff write a patient's chip-card number onto an RFID card:
// it starts the terminal's polling thread on the line named in the settings, shows with a lamp whether
// a card lies on the reader, writes the number on "Schreiben" and shows the outcome by a blinking lamp.
// A debug area, shown when the settings ask for it, offers the terminal's direct exchanges.
//
// Settings under HKEY_LOCAL_MACHINE "\SOFTWARE\Orvelle\Moltra\Einstellungen": bRFIDDebug, nRFIDCOM,
// bRFIDParaSync, nRFIDTimeOut, nRFIDWaitAfterTerminate, nRFIDWaitBeforeRead, nRFIDWaitCmd and, on
// Linux, asRFIDDevice (the terminal's device path, which wins over the port number).
class TfmChipCard : public QDialog, public ChipCardWindow, private TRFIDDebugLines {
    Q_OBJECT
public:
    // The terminal's events, posted to the window and handled on its thread.
    static constexpr int WM_CARDCHANGED = 1204;
    static constexpr int WM_WRITEOK = 1205;
    static constexpr int WM_WRITEERROR = 1206;

    // Lamp colours.
    static constexpr TColor kGreen = 4632320;
    static constexpr TColor kAmber = 49663;
    static constexpr TColor kRed = 3293439;

    explicit TfmChipCard(QWidget* owner = nullptr, qint32 nChipCardNumber = 0,
                         const QString& asPatientName = {});
    ~TfmChipCard() override;

    void SetPosition(int left, int top) override;
    void ShowModal() override;
    qint32 GeschriebeneNummer() const override { return nGeschrieben_; }

    // Message handlers, in this order.
    virtual void KarteGewechselt(bool card);
    virtual void SchreibenOK(quint16 id);
    virtual void SchreibFehler();

    TRFIDTerminal* RFIDTerminal() { return &terminal_; }
    qint32 nChipCardNumber() const { return ccid_; }

    // Event handlers (public for the tests that drive the window).
    void FormShow();
    void timStartTimer();
    void TerminalStarten();
    void sbtnWriteClick();
    void sbtnCloseClick();
    void timBlinkTimer();
    void edIDExit();
    void cbxThreadClick();
    void btnCardClick();
    void btnVersionClick();
    void btnReadClick();
    void btnWriteClick();
    void edParamExit();
    void cbxCardSimClick();

protected:
    bool event(QEvent* e) override;
    void showEvent(QShowEvent* e) override;
    void done(int result) override;

private:
    struct Settings {
        bool debug = false;
        qint32 comNr = 0;
        QString device;
        bool sync = false;
        qint32 timeOut = 0;
        qint32 waitAfterTerminate = 0;
        qint32 waitBeforeRead = 0;
        qint32 waitCmd = 0;
    };

    void FormCreate();
    void LadeEinstellungen();
    void AddDebugLine(const QString& line) override;
    void buildControls();
    // Stops the polling thread (waiting for it) and unticks cbxThread without its handler; then the
    // port may be closed.
    void stopTerminal();
    // Stops the terminal, closes the port and takes the port from edComNr (a number, or a device path).
    void resetPortFromEdit();
    void showInterfaceError(const QString& text);
    bool numberFits(qint64 number) const { return number >= 1 && number <= 65535; }
    QString numberRefusedText(qint64 number) const;

    Settings settings_;
    qint32 ccid_ = 0;
    qint32 nGeschrieben_ = 0;
    bool bSchreibt_ = false; // a write queued on the polling thread and not yet answered
    QString patientName_;
    TRFIDTerminal terminal_;

    QLabel* Image1 = nullptr;
    QLabel* lbPatName = nullptr;
    QLabel* lbCCID = nullptr;
    TFlatLED* ALed = nullptr;
    QToolButton* sbtnWrite = nullptr;
    QToolButton* sbtnClose = nullptr;
    QLabel* lbError = nullptr;
    QLineEdit* edComNr = nullptr;
    QLineEdit* edID = nullptr;
    QLineEdit* edErgebnis = nullptr;
    QCheckBox* cbxThread = nullptr;
    QCheckBox* cbxSync = nullptr;
    QCheckBox* cbxCardSim = nullptr;
    QPushButton* btnCard = nullptr;
    QPushButton* btnVersion = nullptr;
    QPushButton* btnRead = nullptr;
    QPushButton* btnWrite = nullptr;
    QLineEdit* edTimeOut = nullptr;
    QLineEdit* edWAT = nullptr;
    QLineEdit* edWBR = nullptr;
    QLineEdit* edWC = nullptr;
    QPlainTextEdit* memDebug = nullptr;
    TTimer* timStart = nullptr;
    TTimer* timBlink = nullptr;
};

// Registers the window's factory with the training logic (called by installTrainingWindows).
void installChipCardWindow();

} // namespace orv
