/*
 * Puts one patient number on an RFID card and shows the result on a lamp. Construction creates the
 * controls and loads the registry settings; showing the window passes those settings to terminal_
 * and starts timStart, whose handler switches polling on. The terminal's callbacks post events,
 * and event() turns them into calls that change the lamp, the Schreiben button and nGeschrieben_.
 * The debug buttons use the same terminal_, but first stop its thread and take the port from
 * edComNr. Closing or destroying the window stops the thread again.
 */
#include "ui/training/edfmChipCard.h"

#include "controls/ShellLook.h"
#include "platform/MessageService.h"
#include "platform/Registry.h"
#include "platform/StringTable.h"

#include <QApplication>
#include <QCheckBox>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QToolButton>

#include <utility>

namespace orv {

namespace {

const QString kSettingsKey = QStringLiteral("\\SOFTWARE\\Orvelle\\Moltra\\Einstellungen");
constexpr int kPictureWidth = 333;
constexpr int kPictureHeight = 213;

// The terminal's events as events of the window's own.
class TerminalEvent : public QEvent {
public:
    // The event type carries the message: Qt's user range starts at 1000, so WM_CARDCHANGED (1204)
    // becomes type 2204. event() recognises the class by that type alone, before it casts.
    TerminalEvent(int message, int parameter)
        : QEvent(QEvent::Type(QEvent::User + message)), message_(message), parameter_(parameter) {}
    int message() const { return message_; }
    int parameter() const { return parameter_; }

private:
    int message_;
    int parameter_;
};

// The window's background: an RFID card over the reader's antenna field.
QPixmap backgroundPicture() {
    QPixmap picture(kPictureWidth, kPictureHeight);
    picture.fill(Qt::white);
    QPainter p(&picture);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient band(0, 0, kPictureWidth, 0);
    band.setColorAt(0, QColor(0, 90, 140));
    band.setColorAt(1, QColor(70, 160, 200));
    p.fillRect(QRect(0, 0, kPictureWidth, 64), band);
    QFont title(shellFontFamily(QStringLiteral("Arial")));
    title.setPixelSize(22);
    title.setBold(true);
    p.setFont(title);
    p.setPen(Qt::white);
    p.drawText(QRect(18, 0, 220, 64), Qt::AlignVCenter | Qt::AlignLeft, QStringLiteral("Chipkarte"));
    // Antenna field
    p.setPen(QPen(QColor(70, 160, 200, 110), 2));
    // Three arcs with radii 20, 34 and 48; the next radius, 62, ends the loop. drawArc counts in
    // sixteenths of a degree, so they run from 30 to 150 degrees.
    for (int r = 20; r <= 60; r += 14)
        p.drawArc(QRectF(255 - r, 135 - r, 2 * r, 2 * r), 30 * 16, 120 * 16);
    // Card
    QPainterPath card;
    card.addRoundedRect(QRectF(205, 120, 100, 64), 8, 8);
    QLinearGradient cardFill(205, 120, 305, 184);
    cardFill.setColorAt(0, QColor(230, 236, 242));
    cardFill.setColorAt(1, QColor(180, 196, 212));
    p.fillPath(card, cardFill);
    p.setPen(QPen(QColor(110, 130, 150), 1.5));
    p.drawPath(card);
    p.setBrush(QColor(210, 170, 60));
    p.setPen(Qt::NoPen);
    p.drawRoundedRect(QRectF(218, 140, 20, 16), 3, 3);
    p.setPen(QPen(QColor(110, 130, 150), 1));
    for (int i = 0; i < 3; ++i)
        p.drawLine(QPointF(250, 160 + 6 * i), QPointF(295, 160 + 6 * i));
    return picture;
}

QLabel* makeLabel(QWidget* parent, const QString& text, int x, int y) {
    auto* label = new QLabel(text, parent);
    label->move(x, y);
    label->adjustSize();
    return label;
}

QLineEdit* makeEdit(QWidget* parent, const char* name, const QString& caption, const QString& text, int x,
                    int y) {
    makeLabel(parent, caption, x, y + 3);
    auto* edit = new QLineEdit(text, parent);
    edit->setObjectName(QLatin1String(name));
    edit->setGeometry(x + 130, y, 150, 22);
    return edit;
}

QPushButton* makeButton(QWidget* parent, const char* name, const QString& caption, int x, int y) {
    auto* button = new QPushButton(caption, parent);
    button->setObjectName(QLatin1String(name));
    button->setGeometry(x, y, 90, 24);
    return button;
}

QCheckBox* makeCheck(QWidget* parent, const char* name, const QString& caption, int x, int y) {
    auto* box = new QCheckBox(caption, parent);
    box->setObjectName(QLatin1String(name));
    box->move(x, y);
    box->adjustSize();
    return box;
}

// Falls back for text that is empty, not a whole number or too large for an int, so " 12 " gives
// 12 and "12a" the fallback. There is no range check: a negative number comes through as typed.
int numberOr(const QString& text, int fallback) {
    bool ok = false;
    const int n = text.trimmed().toInt(&ok);
    return ok ? n : fallback;
}

} // namespace

// The number is stored unchecked; FormShow and sbtnWriteClick test it before use. buildControls
// has to run before FormCreate, which takes the window size from Image1.
TfmChipCard::TfmChipCard(QWidget* owner, qint32 nChipCardNumber, const QString& asPatientName)
    : QDialog(owner, Qt::Dialog | Qt::FramelessWindowHint), ccid_(nChipCardNumber),
      patientName_(asPatientName) {
    setObjectName(QStringLiteral("fmChipCard"));
    terminal_.setObjectName(QStringLiteral("RFIDTerminal"));
    buildControls();
    FormCreate();
}

TfmChipCard::~TfmChipCard() {
    // FormDestroy: the lamp goes out and the terminal's thread ends before the window is gone.
    timBlink->SetEnabled(false);
    ALed->SetbBlink(false);
    ALed->SetbStatus(false);
    ALed->SetcolTrue(kGreen);
    sbtnWrite->setEnabled(false);
    // The callbacks capture this window and run on the polling thread, so the thread has to stop
    // while the object is still whole. terminal_ itself is destroyed after this body.
    terminal_.SetbActive(false);
}

// The debug controls are created even when debugging is off, because FormShow fills them and other
// handlers read them without a null check. They then lie outside the 333 by 213 window, starting
// at x = 350 or y = 230.
void TfmChipCard::buildControls() {
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    // The labels keep the window text colour of a white window, not the shell's white.
    pal.setColor(QPalette::WindowText, Qt::black);
    setPalette(pal);

    Image1 = new QLabel(this);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setGeometry(0, 0, kPictureWidth, kPictureHeight);
    Image1->setPixmap(backgroundPicture());

    QFont arial(shellFontFamily(QStringLiteral("Arial")));
    arial.setPixelSize(16);
    lbPatName = new QLabel(this);
    lbPatName->setObjectName(QStringLiteral("lbPatName"));
    lbPatName->setFont(arial);
    lbPatName->setGeometry(24, 112, 180, 20);
    lbCCID = new QLabel(this);
    lbCCID->setObjectName(QStringLiteral("lbCCID"));
    lbCCID->setFont(arial);
    lbCCID->setGeometry(24, 136, 180, 20);

    ALed = new TFlatLED(this);
    ALed->setObjectName(QStringLiteral("ALed"));
    ALed->setGeometry(8, 166, 32, 32);
    ALed->SetShape(TShape::stCircle);
    ALed->SetcolTrue(4833930);
    ALed->SetcolFalse(7960953);
    ALed->SetcolBorderTrue(7960953);
    ALed->SetcolBorderFalse(5855577);
    ALed->SetnBlinkIntervall(500);
    ALed->SetbStatus(true);
    ALed->Loaded();

    auto speedButton = [this](const char* name, const QString& caption, int x, int y) {
        auto* button = new QToolButton(this);
        button->setObjectName(QLatin1String(name));
        button->setText(caption);
        button->setAutoRaise(true);
        button->setGeometry(x, y, 80, 22);
        button->setStyleSheet(
            QStringLiteral("QToolButton { color: white; background: rgb(89, 89, 89); border: none; }"
                           "QToolButton:disabled { color: rgb(208, 208, 208); "
                           "background: rgb(121, 121, 121); }"));
        return button;
    };
    sbtnWrite = speedButton("sbtnWrite", QStringLiteral("Schreiben"), 66, 160);
    sbtnClose = speedButton("sbtnClose", QStringLiteral("Schliessen"), 66, 184);

    lbError = new QLabel(QStringLiteral("Schnittstellenfehler"), this);
    lbError->setObjectName(QStringLiteral("lbError"));
    lbError->setStyleSheet(QStringLiteral("color: rgb(243, 50, 54); background: transparent;"));
    lbError->setWordWrap(true);
    lbError->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    lbError->setGeometry(62, 165, 265, 40);
    lbError->hide();

    // Debug area: right of and below the picture.
    edComNr = makeEdit(this, "edComNr", QStringLiteral("ComPort"), QStringLiteral("10"), 350, 10);
    edID = makeEdit(this, "edID", QStringLiteral("ID"), QStringLiteral("1"), 350, 38);
    edErgebnis = makeEdit(this, "edErgebnis", QStringLiteral("Ergebnis"), QStringLiteral("1"), 350, 66);
    cbxThread = makeCheck(this, "cbxThread", QStringLiteral("Thread "), 350, 98);
    cbxSync = makeCheck(this, "cbxSync", QStringLiteral("bSync"), 440, 98);
    cbxCardSim = makeCheck(this, "cbxCardSim", QStringLiteral("bCardSim"), 530, 98);
    btnCard = makeButton(this, "btnCard", QStringLiteral("Karte da"), 350, 126);
    btnVersion = makeButton(this, "btnVersion", QStringLiteral("Version"), 450, 126);
    btnRead = makeButton(this, "btnRead", QStringLiteral("Lesen"), 350, 156);
    btnWrite = makeButton(this, "btnWrite", QStringLiteral("Schreiben"), 450, 156);
    edTimeOut = makeEdit(this, "edTimeOut", QStringLiteral("nTimeOut"), QStringLiteral("50"), 10, 230);
    edWAT = makeEdit(this, "edWAT", QStringLiteral("nWaitAfterTerminate"), QStringLiteral("500"), 10, 258);
    edWBR = makeEdit(this, "edWBR", QStringLiteral("nWaitBeforeRead"), QStringLiteral("50"), 10, 286);
    edWC = makeEdit(this, "edWC", QStringLiteral("nWaitCmd"), QStringLiteral("500"), 10, 314);
    memDebug = new QPlainTextEdit(this);
    memDebug->setObjectName(QStringLiteral("memDebug"));
    memDebug->setPlainText(QStringLiteral("memDebug"));
    memDebug->setGeometry(300, 230, 360, 340);

    // Both timers act as one-shots, since their handlers switch them off first. timStart separates
    // showing the window from opening the line; timBlink ends the blinking after a write or an
    // error.
    timStart = new TTimer(this);
    timStart->setObjectName(QStringLiteral("timStart"));
    timStart->SetEnabled(false);
    timStart->SetInterval(1000);
    timStart->OnTimer = [this] { timStartTimer(); };
    timBlink = new TTimer(this);
    timBlink->setObjectName(QStringLiteral("timBlink"));
    timBlink->SetEnabled(false);
    timBlink->SetInterval(1000);
    timBlink->OnTimer = [this] { timBlinkTimer(); };

    terminal_.SetmemDebug(this);
    // These four values hold until FormShow replaces them with the ones from settings_.
    terminal_.SetnWaitCmd(500);
    terminal_.SetnWaitBeforeRead(50);
    terminal_.SetnWaitAfterTerminate(500);
    terminal_.SetnTimeOut(50);
    // The events run on the polling thread: they only post to the window.
    terminal_.OnRFIDCardChanged = [this](QObject*, bool card) {
        // postEvent may be called from another thread and takes ownership of the event, which Qt
        // deletes after delivery. The lambda must not keep it or touch a widget.
        QCoreApplication::postEvent(this, new TerminalEvent(WM_CARDCHANGED, card ? 1 : 0));
    };
    terminal_.OnRFIDWriteIDOK = [this](QObject*, quint16 id) {
        QCoreApplication::postEvent(this, new TerminalEvent(WM_WRITEOK, id));
    };
    terminal_.OnRFIDError = [this](QObject*, const QString&, qint32&) {
        // The error text and code are dropped, so a polling error and a failed write look alike on
        // arrival; bSchreibt_ tells them apart in SchreibFehler.
        QCoreApplication::postEvent(this, new TerminalEvent(WM_WRITEERROR, 0));
    };

    connect(sbtnWrite, &QToolButton::clicked, this, [this] { sbtnWriteClick(); });
    connect(sbtnClose, &QToolButton::clicked, this, [this] { sbtnCloseClick(); });
    connect(edID, &QLineEdit::editingFinished, this, [this] { edIDExit(); });
    connect(cbxThread, &QCheckBox::clicked, this, [this] { cbxThreadClick(); });
    connect(btnCard, &QPushButton::clicked, this, [this] { btnCardClick(); });
    connect(btnVersion, &QPushButton::clicked, this, [this] { btnVersionClick(); });
    connect(btnRead, &QPushButton::clicked, this, [this] { btnReadClick(); });
    connect(btnWrite, &QPushButton::clicked, this, [this] { btnWriteClick(); });
    connect(cbxSync, &QCheckBox::clicked, this, [this] { edParamExit(); });
    for (QLineEdit* edit : {edWAT, edWBR, edWC, edTimeOut})
        connect(edit, &QLineEdit::editingFinished, this, [this] { edParamExit(); });
    connect(cbxCardSim, &QCheckBox::clicked, this, [this] { cbxCardSimClick(); });
}

void TfmChipCard::FormCreate() {
    LadeEinstellungen();
    if (settings_.debug)
        setFixedSize(670, 580);
    else
        setFixedSize(Image1->size());
    // rect() starts at 0,0, so its centre is the offset from corner to middle. On a free area of
    // 1920 by 1040 at the origin the small window moves to 959 - 166 = 793 and 519 - 106 = 413.
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

// Runs once, at construction, and stores a default for a value that is missing. If the key cannot
// be opened, settings_ keeps its zeros; if reading throws, the values read so far stay.
void TfmChipCard::LadeEinstellungen() {
    try {
        Registry registry(RegRoot::LocalMachine, RegWrite::Default);
        if (!registry.openKey(kSettingsKey, true))
            return;
        auto integer = [&](const char* name, qint32 fallback) {
            const QString n = QLatin1String(name);
            if (registry.valueExists(n))
                return registry.readInteger(n);
            registry.writeInteger(n, fallback);
            return fallback;
        };
        settings_.debug = integer("bRFIDDebug", 0) != 0;
        settings_.comNr = integer("nRFIDCOM", 1);
        settings_.sync = integer("bRFIDParaSync", 1) != 0;
        settings_.timeOut = integer("nRFIDTimeOut", 50);
        settings_.waitAfterTerminate = integer("nRFIDWaitAfterTerminate", 500);
        settings_.waitBeforeRead = integer("nRFIDWaitBeforeRead", 50);
        settings_.waitCmd = integer("nRFIDWaitCmd", 500);
        const QString device = QStringLiteral("asRFIDDevice");
        if (registry.valueExists(device))
            settings_.device = registry.readString(device);
        else
            registry.writeString(device, QString());
    } catch (const std::exception& e) {
        showMessage(QString::fromUtf8(e.what()), LoadStr(15101), MB_OK | MB_ICONERROR | MB_TASKMODAL);
    }
}

void TfmChipCard::SetPosition(int left, int top) {
    move(left, top);
}

// exec() runs its own event loop until done() is called, so posted terminal events are handled
// while the caller waits. GeschriebeneNummer then gives the number written, or 0 when none is
// known to be on a card.
void TfmChipCard::ShowModal() {
    exec();
}

void TfmChipCard::AddDebugLine(const QString& line) {
    memDebug->appendPlainText(line);
}

bool TfmChipCard::event(QEvent* e) {
    // The range test relies on the three constants being consecutive, 1204 to 1206, and the cast
    // on no other code sending this window events of types 2204 to 2206. A new message needs a
    // place in this range and a case below.
    if (e->type() >= QEvent::User + WM_CARDCHANGED && e->type() <= QEvent::User + WM_WRITEERROR) {
        const auto* message = static_cast<TerminalEvent*>(e);
        switch (message->message()) {
        case WM_CARDCHANGED:
            KarteGewechselt(message->parameter() != 0);
            break;
        case WM_WRITEOK:
            SchreibenOK(quint16(message->parameter()));
            break;
        case WM_WRITEERROR:
            SchreibFehler();
            break;
        }
        return true;
    }
    return QDialog::event(e);
}

void TfmChipCard::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    // A spontaneous show comes from the window system, for example after minimising. Running
    // FormShow then would stop a working terminal and disable the write button.
    if (!e->spontaneous())
        FormShow();
}

// Closing a visible dialog and pressing Escape both go through reject() to this method, so the
// thread is stopped in one place, before the window hides and exec() returns.
void TfmChipCard::done(int result) {
    stopTerminal();
    QDialog::done(result);
}

void TfmChipCard::stopTerminal() {
    terminal_.SetbActive(false);
    const QSignalBlocker block(cbxThread);
    cbxThread->setChecked(false);
}

QString TfmChipCard::numberRefusedText(qint64 number) const {
    return QStringLiteral(
               "Die Chipkartennummer %1 kann nicht auf eine Karte geschrieben werden (erlaubt sind 1 bis "
               "65535).")
        .arg(number);
}

void TfmChipCard::showInterfaceError(const QString& text) {
    // The hidden button is also a flag: timBlinkTimer reads it as an error already shown, and
    // TerminalStarten shows the button again after a successful start.
    sbtnWrite->hide();
    lbError->setText(text);
    // "Schnittstellenfehler" sits over the button area; a longer text takes the free band below the title.
    if (text.size() > 30)
        lbError->setGeometry(12, 66, 309, 46);
    else
        lbError->setGeometry(62, 165, 265, 40);
    lbError->show();
}

void TfmChipCard::FormShow() {
    lbPatName->setText(patientName_);
    lbCCID->setText(QString::number(ccid_));
    timStart->SetEnabled(false);
    sbtnWrite->setEnabled(false);
    // The thread ends before its port is closed under it.
    stopTerminal();
    terminal_.COMPort()->SetbConnected(false);
    terminal_.COMPort()->SetnComNr(settings_.comNr);
    terminal_.COMPort()->SetasDeviceName(settings_.device);
    terminal_.SetbSync(settings_.sync);
    terminal_.SetnTimeOut(settings_.timeOut);
    terminal_.SetnWaitAfterTerminate(settings_.waitAfterTerminate);
    terminal_.SetnWaitBeforeRead(settings_.waitBeforeRead);
    terminal_.SetnWaitCmd(settings_.waitCmd);
    edComNr->setText(settings_.device.isEmpty() ? QString::number(settings_.comNr) : settings_.device);
    edTimeOut->setText(QString::number(settings_.timeOut));
    edWAT->setText(QString::number(settings_.waitAfterTerminate));
    edWBR->setText(QString::number(settings_.waitBeforeRead));
    edWC->setText(QString::number(settings_.waitCmd));
    raise();
    ALed->SetbStatus(false);
    ALed->SetbBlink(false);
    // A number the card cannot hold is never cut to 16 bits: that would be another patient's number.
    if (!numberFits(ccid_)) {
        // The constructor's default of 0 ends here too: the text appears and timStart stays off,
        // so this show does not start the terminal.
        showInterfaceError(numberRefusedText(ccid_));
        return;
    }
    timStart->SetEnabled(true);
}

void TfmChipCard::timStartTimer() {
    timStart->SetEnabled(false);
    TerminalStarten();
}

// The outcome of SetbActive is read back through bActive(). On success the button becomes visible
// but stays disabled until KarteGewechselt reports a card.
void TfmChipCard::TerminalStarten() {
    terminal_.SetbActive(true);
    if (terminal_.bActive()) {
        {
            const QSignalBlocker block(cbxThread);
            cbxThread->setChecked(true);
        }
        sbtnWrite->show();
        lbError->hide();
    } else {
        ALed->SetcolTrue(kRed);
        ALed->SetbBlink(true);
        ALed->SetbStatus(true);
        showInterfaceError(QStringLiteral("Schnittstellenfehler"));
    }
}

void TfmChipCard::KarteGewechselt(bool card) {
    if (card) {
        // Set again because an earlier write or error may have left the lamp amber or red.
        ALed->SetcolTrue(kGreen);
        ALed->SetbStatus(true);
        sbtnWrite->setEnabled(true);
    } else {
        ALed->SetbStatus(false);
        sbtnWrite->setEnabled(false);
    }
}

void TfmChipCard::sbtnWriteClick() {
    if (!numberFits(ccid_))
        return;
    ALed->SetcolTrue(kAmber);
    ALed->SetbStatus(true);
    // Lets the amber lamp appear before the write. It can also deliver an older polling error;
    // bSchreibt_ is still false at that point, so SchreibFehler does not take that error for the
    // result of this write.
    QCoreApplication::processEvents();
    bSchreibt_ = true;
    // The check above makes this cast exact: without it 65537 would be written as 1. With true as
    // second argument the result comes later, as WM_WRITEOK or WM_WRITEERROR.
    terminal_.SetID(quint16(ccid_), true);
}

void TfmChipCard::SchreibenOK(quint16 id) {
    bSchreibt_ = false;
    nGeschrieben_ = id;
    ALed->SetbStatus(false);
    ALed->SetnBlinkIntervall(200);
    ALed->SetcolTrue(kGreen);
    ALed->SetbBlink(true);
    ALed->SetbStatus(true);
    QCoreApplication::processEvents();
    timBlink->SetEnabled(true);
}

// After 17 was written, a later polling error leaves nGeschrieben_ at 17, while a failed second
// write sets it to 0. The exchange also clears the flag, so a following polling error does not
// count as another failed write.
void TfmChipCard::SchreibFehler() {
    // Polling errors come here as well; only one while a write is pending leaves the card uncertain.
    if (std::exchange(bSchreibt_, false))
        nGeschrieben_ = 0;
    ALed->SetbStatus(false);
    ALed->SetnBlinkIntervall(200);
    ALed->SetcolTrue(kRed);
    ALed->SetbBlink(true);
    ALed->SetbStatus(true);
    QCoreApplication::processEvents();
    timBlink->SetEnabled(true);
}

void TfmChipCard::timBlinkTimer() {
    timBlink->SetEnabled(false);
    // isHidden() asks for an explicit hide(), which is the mark showInterfaceError leaves. With
    // the button already hidden the error is on display, and the lamp just goes back to rest
    // below.
    if (!terminal_.bActive() && !sbtnWrite->isHidden()) {
        // The line vanished and the thread ended: no idling on a dead terminal.
        ALed->SetnBlinkIntervall(500);
        ALed->SetcolTrue(kRed);
        ALed->SetbBlink(true);
        ALed->SetbStatus(true);
        showInterfaceError(QStringLiteral("Schnittstellenfehler"));
        return;
    }
    ALed->SetbBlink(false);
    ALed->SetbStatus(false);
    ALed->SetcolTrue(kGreen);
    // Stays disabled until the terminal reports a card again, so a second click cannot repeat the
    // write straight away.
    sbtnWrite->setEnabled(false);
}

void TfmChipCard::sbtnCloseClick() {
    close();
}

// A text such as "/dev/ttyS1" is taken as a device path, "7" as port 7 and unreadable text as port
// 1. For a number the device name has to be cleared, since a device path wins over the port
// number. Polling is off afterwards.
void TfmChipCard::resetPortFromEdit() {
    stopTerminal();
    TMinComPort& port = *terminal_.COMPort();
    port.SetbConnected(false);
    const QString text = edComNr->text().trimmed();
    if (text.startsWith(QLatin1Char('/'))) {
        port.SetasDeviceName(text);
    } else {
        port.SetasDeviceName(QString());
        port.SetnComNr(numberOr(text, 1));
    }
}

void TfmChipCard::cbxThreadClick() {
    // Read first, because resetPortFromEdit unticks the box. At the end the box shows what
    // bActive() reports, so a failed start leaves it empty.
    const bool wanted = cbxThread->isChecked();
    resetPortFromEdit();
    terminal_.SetbActive(wanted);
    const QSignalBlocker block(cbxThread);
    cbxThread->setChecked(terminal_.bActive());
}

// The exchange is called from the window's own thread, so the window does not respond until it
// returns. Polling has to be stopped first, as both would use the same port; the three handlers
// below follow the same pattern.
void TfmChipCard::btnCardClick() {
    resetPortFromEdit();
    edErgebnis->setText(terminal_.GetCard() ? QStringLiteral("1") : QStringLiteral("0"));
}

void TfmChipCard::btnVersionClick() {
    resetPortFromEdit();
    edErgebnis->setText(terminal_.GetVersion());
}

void TfmChipCard::btnReadClick() {
    resetPortFromEdit();
    edErgebnis->setText(QString::number(terminal_.GetID(false)));
}

// Text that is no number counts as 1, while a number such as 70000 is refused with result 0 and
// leaves nGeschrieben_ alone. The port is reset in either case.
void TfmChipCard::btnWriteClick() {
    const qint64 id = numberOr(edID->text(), 1);
    resetPortFromEdit();
    if (!numberFits(id)) {
        edErgebnis->setText(QStringLiteral("0"));
        return;
    }
    const bool ok = terminal_.SetID(quint16(id), false);
    nGeschrieben_ = ok ? qint32(id) : 0;
    edErgebnis->setText(ok ? QStringLiteral("1") : QStringLiteral("0"));
}

// One handler serves the five controls and passes on their values together. It changes the
// terminal but not settings_ or the registry, so the next FormShow applies the stored values
// again.
void TfmChipCard::edParamExit() {
    terminal_.SetbSync(cbxSync->isChecked());
    terminal_.SetnTimeOut(numberOr(edTimeOut->text(), 50));
    terminal_.SetnWaitAfterTerminate(numberOr(edWAT->text(), 500));
    terminal_.SetnWaitBeforeRead(numberOr(edWBR->text(), 50));
    terminal_.SetnWaitCmd(numberOr(edWC->text(), 50));
}

// Parses 64 bits so that 3000000000 is refused and quoted as typed instead of falling back to 1,
// as text without a number does. An accepted number replaces ccid_ and is what the Schreiben
// button then writes.
void TfmChipCard::edIDExit() {
    bool ok = false;
    qint64 id = edID->text().trimmed().toLongLong(&ok);
    if (!ok)
        id = 1;
    if (!numberFits(id)) {
        // Set directly and not through showInterfaceError, which would hide the write button.
        // ccid_ keeps its former number.
        lbError->setText(numberRefusedText(id));
        lbError->setGeometry(12, 66, 309, 46);
        lbError->show();
        return;
    }
    ccid_ = qint32(id);
}

void TfmChipCard::cbxCardSimClick() {
    terminal_.SetbCardSim(cbxCardSim->isChecked());
}

// The lambda looks up the active window when it is called, not at registration. The new window has
// a Qt parent as well as the unique_ptr, so it must be released before that parent is destroyed,
// or it would be deleted twice.
void installChipCardWindow() {
    setChipCardWindowFactory([](qint32 number, const QString& name) -> std::unique_ptr<ChipCardWindow> {
        return std::make_unique<TfmChipCard>(QApplication::activeWindow(), number, name);
    });
}

} // namespace orv
