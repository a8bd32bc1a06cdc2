/*
 * Runs the chip-card window against a simulated card terminal and checks what a user would see:
 * the LED, the write button and the error label. The window takes its settings from the registry
 * when it is built, so the fixture writes them before a window is opened. Tests fire the window's
 * timers by hand, while the terminal's results arrive through the event loop and are awaited with
 * waitUntil. The simulator records the commands it receives, so a test can also tell what went
 * over the line and how often the card was polled.
 */
#include "ui/training/edfmChipCard.h"
#include "ui/training/TrainingWindows.h"

#include "platform/MessageService.h"
#include "platform/NamedMutex.h"
#include "platform/Registry.h"
#include "training/ChipCardWindow.h"

#include "RFIDTerminalSimulator.h"
#include "tests/support/ScopedConfigFolder.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QToolButton>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <thread>

namespace orv::chipcardtest {
namespace {

using test::RFIDTerminalSimulator;

// Gives the named mutexes a temporary lock folder before the first test runs. The folder lives as
// long as this object, which the test framework owns and deletes after the last test.
class LockFolder : public ::testing::Environment {
public:
    void SetUp() override { NamedMutex::setLockFolder(dir_.path()); }

private:
    QTemporaryDir dir_;
};
// Registration happens while static objects are initialised, before the tests start. The variable
// exists only to run that call.
[[maybe_unused]] ::testing::Environment* const g_lockFolder =
    ::testing::AddGlobalTestEnvironment(new LockFolder);

// Keeps the event loop turning while it waits, because results from the terminal's thread reach
// the window only through processed events. The condition is tested before the deadline, so one
// that already holds returns true at once; after the timeout the result is false.
bool waitUntil(const std::function<bool()>& condition, int timeoutMs = 5000) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        QApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

const QString kKey = QStringLiteral("\\SOFTWARE\\Orvelle\\Moltra\\Einstellungen");

// With ORV_SHOWCASE_PNG set (a file name), each state is saved beside it as <name>-<state>.png.
void saveState(QWidget& window, const char* state) {
    // With the variable set to /tmp/win.png, the state "card" is saved as
    // /tmp/win-chipcard-card.png. Unset or empty, nothing is saved and the tests run just the
    // same.
    const QString target = QString::fromLocal8Bit(qgetenv("ORV_SHOWCASE_PNG"));
    if (target.isEmpty())
        return;
    const QFileInfo info(target);
    window.grab().save(info.dir().filePath(info.completeBaseName() + QStringLiteral("-chipcard-") +
                                           QString::fromLatin1(state) + QStringLiteral(".png")));
}

class ChipCardWindowTest : public ::testing::Test {
protected:
    void SetUp() override { configure(QString(), true); }

    // Settings that point the window at the simulator and poll fast.
    void configure(const QString& device, bool fast) {
        Registry registry(RegRoot::LocalMachine);
        ASSERT_TRUE(registry.openKey(kKey, true));
        // A null string stands for the simulator's path, while an empty but non-null one is
        // written as it is and leaves the window without a device. Callers therefore have to
        // choose between QString() and fromLatin1("").
        registry.writeString(QStringLiteral("asRFIDDevice"), device.isNull() ? sim.devicePath() : device);
        if (fast) {
            // The default wait is 500; with 20 the tests that count polls get through them much
            // sooner.
            registry.writeInteger(QStringLiteral("nRFIDWaitCmd"), 20);
            registry.writeInteger(QStringLiteral("nRFIDWaitBeforeRead"), 5);
        }
    }

    // Settings must be written before this call. The caller holds the window in a local variable,
    // so it is destroyed before the simulator, which belongs to the fixture.
    std::unique_ptr<TfmChipCard> open(qint32 number) {
        auto window = std::make_unique<TfmChipCard>(nullptr, number, QStringLiteral("Muster, Erika"));
        window->show();
        return window;
    }

    // Fires the start timer directly instead of waiting for it. The check before it matters,
    // because a window that refuses its number leaves this timer disabled.
    void start(TfmChipCard& window) {
        ASSERT_TRUE(window.findChild<TTimer*>(QStringLiteral("timStart"))->Enabled());
        window.findChild<TTimer*>(QStringLiteral("timStart"))->OnTimer();
    }

    static TFlatLED* led(TfmChipCard& w) { return w.findChild<TFlatLED*>(QStringLiteral("ALed")); }
    static QToolButton* writeButton(TfmChipCard& w) {
        return w.findChild<QToolButton*>(QStringLiteral("sbtnWrite"));
    }
    static QLabel* errorLabel(TfmChipCard& w) { return w.findChild<QLabel*>(QStringLiteral("lbError")); }

    // Built before the simulator and destroyed after it; SetUp then writes the settings once both
    // exist.
    test::ScopedConfigFolder config;
    RFIDTerminalSimulator sim;
};

TEST_F(ChipCardWindowTest, FactoryOfTheTrainingLogicMakesTheWindowAfterInstall) {
    // With an empty factory no window is made, which shows that the later one comes from
    // installTrainingWindows. The previous factory is put back at the end.
    const ChipCardWindowFactory before = setChipCardWindowFactory({});
    EXPECT_EQ(createChipCardWindow(42, QStringLiteral("x")), nullptr);
    installTrainingWindows();
    std::unique_ptr<ChipCardWindow> window = createChipCardWindow(42, QStringLiteral("Muster, Erika"));
    auto* form = dynamic_cast<TfmChipCard*>(window.get());
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(form->nChipCardNumber(), 42);
    form->show();
    EXPECT_EQ(form->findChild<QLabel*>(QStringLiteral("lbPatName"))->text(), QStringLiteral("Muster, Erika"));
    EXPECT_EQ(form->findChild<QLabel*>(QStringLiteral("lbCCID"))->text(), QStringLiteral("42"));
    setChipCardWindowFactory(before);
}

// The shell writes labels white on its dark windows; the chip-card window is white, and the patient's
// name and the card number on it are written dark.
TEST_F(ChipCardWindowTest, NameAndNumberReadOnTheWhiteWindow) {
    const QPalette before = QApplication::palette();
    QPalette shell = before;
    // The white text has to be in place before the window is opened, as in the running shell. The
    // inner block destroys the window before the old palette returns.
    shell.setColor(QPalette::WindowText, Qt::white);
    QApplication::setPalette(shell);
    {
        auto window = open(4711);
        const QColor ground = window->palette().color(QPalette::Window);
        for (const char* name : {"lbPatName", "lbCCID"}) {
            auto* label = window->findChild<QLabel*>(QLatin1String(name));
            ASSERT_NE(label, nullptr) << name;
            const QColor text = label->palette().color(QPalette::WindowText);
            // Lightness runs from 0 to 255. On a white ground of 255 the text must lie below 105;
            // white text would give a difference of 0.
            EXPECT_GT(std::abs(text.lightness() - ground.lightness()), 150)
                << name << " " << text.name().toStdString() << " on " << ground.name().toStdString();
        }
    }
    QApplication::setPalette(before);
}

TEST(ChipCardSettings, MissingValuesAreWrittenWithTheirDefaultsAndSizeFollowsTheDebugFlag) {
    test::ScopedConfigFolder config;
    {
        // Building the window is enough to write the defaults; it is neither shown nor started.
        // The block ends its life before the values are read.
        TfmChipCard window(nullptr, 1, QString());
        EXPECT_EQ(window.size(), QSize(333, 213));
        EXPECT_EQ(window.findChild<QLabel*>(QStringLiteral("Image1"))->size(), QSize(333, 213));
    }
    Registry registry(RegRoot::LocalMachine);
    ASSERT_TRUE(registry.openKeyReadOnly(kKey));
    // The lists are compared with their order, so a setting that is added, dropped or moved shows
    // up here.
    EXPECT_EQ(registry.valueNames(),
              QStringList({QStringLiteral("bRFIDDebug"), QStringLiteral("nRFIDCOM"),
                           QStringLiteral("bRFIDParaSync"), QStringLiteral("nRFIDTimeOut"),
                           QStringLiteral("nRFIDWaitAfterTerminate"), QStringLiteral("nRFIDWaitBeforeRead"),
                           QStringLiteral("nRFIDWaitCmd"), QStringLiteral("asRFIDDevice")}));
    EXPECT_EQ(registry.readInteger(QStringLiteral("nRFIDCOM")), 1);
    EXPECT_EQ(registry.readInteger(QStringLiteral("bRFIDParaSync")), 1);
    EXPECT_EQ(registry.readInteger(QStringLiteral("nRFIDWaitCmd")), 500);
    EXPECT_EQ(registry.readString(QStringLiteral("asRFIDDevice")), QString());

    Registry writer(RegRoot::LocalMachine);
    ASSERT_TRUE(writer.openKey(kKey, false));
    // These changes count only for the window built after them. The value 2 for bRFIDParaSync
    // shows that a number other than 1 also switches synchronising on.
    writer.writeInteger(QStringLiteral("bRFIDDebug"), 1);
    writer.writeInteger(QStringLiteral("bRFIDParaSync"), 2);
    writer.writeInteger(QStringLiteral("nRFIDCOM"), 0); // no terminal is started by this test
    TfmChipCard window(nullptr, 1, QString());
    EXPECT_EQ(window.size(), QSize(670, 580));
    window.show();
    EXPECT_TRUE(window.RFIDTerminal()->bSync());
    // Still the 500 that the first window stored, since only three values were changed in between.
    EXPECT_EQ(window.RFIDTerminal()->nWaitCmd(), 500);
    EXPECT_EQ(window.RFIDTerminal()->COMPort()->nComNr(), 0);
    // The field has to lie inside the debug window of 670 by 580 but outside the 333 by 213
    // picture, which is the whole window without the debug flag.
    const QRect edit = window.findChild<QLineEdit*>(QStringLiteral("edComNr"))->geometry();
    EXPECT_FALSE(QRect(0, 0, 333, 213).intersects(edit)); // debug controls lie outside the picture
    EXPECT_TRUE(window.rect().contains(edit));
}

TEST_F(ChipCardWindowTest, NoPortGivesTheInterfaceErrorState) {
    // Replaces the simulator's path from SetUp with an empty one. Together with port number 0 this
    // leaves nothing to open.
    configure(QString::fromLatin1(""), true);
    Registry registry(RegRoot::LocalMachine);
    ASSERT_TRUE(registry.openKey(kKey, false));
    registry.writeInteger(QStringLiteral("nRFIDCOM"), 0);
    RecordingMessageService boxes;
    auto window = open(42);
    start(*window);
    EXPECT_FALSE(window->RFIDTerminal()->bActive());
    EXPECT_TRUE(errorLabel(*window)->isVisible());
    EXPECT_EQ(errorLabel(*window)->text(), QStringLiteral("Schnittstellenfehler"));
    EXPECT_FALSE(writeButton(*window)->isVisible());
    EXPECT_EQ(led(*window)->colTrue(), TfmChipCard::kRed);
    EXPECT_TRUE(led(*window)->bBlink());
    EXPECT_TRUE(led(*window)->bStatus());
    // The failure is shown in the window alone; no message box may interrupt the user.
    EXPECT_EQ(boxes.count(), 0);
    saveState(*window, "interface-error");
}

TEST_F(ChipCardWindowTest, CardWriteAndBlinkCycle) {
    auto window = open(4711);
    EXPECT_FALSE(writeButton(*window)->isEnabled());
    start(*window);
    ASSERT_TRUE(window->RFIDTerminal()->bActive());
    EXPECT_TRUE(writeButton(*window)->isVisible());
    saveState(*window, "waiting");
    sim.setCard(true);
    // The simulator changes at once, but the window learns of the card only with its next poll, so
    // the button has to be awaited.
    ASSERT_TRUE(waitUntil([&] { return writeButton(*window)->isEnabled(); }));
    EXPECT_EQ(led(*window)->colTrue(), TfmChipCard::kGreen);
    EXPECT_TRUE(led(*window)->bStatus());
    saveState(*window, "card");

    EXPECT_EQ(window->GeschriebeneNummer(), 0);
    writeButton(*window)->click();
    // Checked before further events are processed: the click only begins the write, and amber
    // shows until the terminal has answered.
    EXPECT_EQ(led(*window)->colTrue(), TfmChipCard::kAmber);
    saveState(*window, "writing");
    // Blinking marks the end of a write, whether it worked or not; the LED's colour tells which.
    ASSERT_TRUE(waitUntil([&] { return led(*window)->bBlink(); }));
    EXPECT_EQ(led(*window)->colTrue(), TfmChipCard::kGreen);
    EXPECT_EQ(led(*window)->nBlinkIntervall(), 200);
    EXPECT_TRUE(window->findChild<TTimer*>(QStringLiteral("timBlink"))->Enabled());
    EXPECT_EQ(sim.storedId(), 4711);
    // The number is sent with five digits, so 4711 travels as 04711, closed by a carriage return.
    EXPECT_TRUE(sim.received().contains("#SI04711\r"));
    EXPECT_EQ(window->GeschriebeneNummer(), 4711); // what the patient list then stores
    saveState(*window, "written");

    // Ends the blinking by hand. The window then shows the LED off and the button locked although
    // the card is still there.
    window->findChild<TTimer*>(QStringLiteral("timBlink"))->OnTimer();
    EXPECT_FALSE(led(*window)->bBlink());
    EXPECT_FALSE(led(*window)->bStatus());
    EXPECT_FALSE(writeButton(*window)->isEnabled());
    // That something does not happen cannot be awaited, so the test lets four more polls pass with
    // the card in place and then delivers whatever they queued before it looks at the button.
    const int polls = sim.count("GK");
    ASSERT_TRUE(sim.waitForCount("GK", polls + 4));
    QApplication::processEvents();
    EXPECT_FALSE(writeButton(*window)->isEnabled()); // the card stayed: no second write without lifting it

    sim.setCard(false); // lifted and laid on again: the button comes back
    // Three polls without a card make sure the lifting is noticed. Taking the card away and
    // putting it back between two polls would look like a card that had never moved.
    ASSERT_TRUE(sim.waitForCount("GK", sim.count("GK") + 3));
    sim.setCard(true);
    ASSERT_TRUE(waitUntil([&] { return writeButton(*window)->isEnabled(); }));
}

TEST_F(ChipCardWindowTest, WriteErrorBlinksRed) {
    sim.setCard(true);
    // Scripted before the window opens, so the refusal is ready whenever the write command comes.
    sim.script("SI", RFIDTerminalSimulator::reply("#E04\r"));
    auto window = open(12);
    start(*window);
    ASSERT_TRUE(waitUntil([&] { return writeButton(*window)->isEnabled(); }));
    writeButton(*window)->click();
    ASSERT_TRUE(waitUntil([&] { return led(*window)->bBlink(); }));
    EXPECT_EQ(led(*window)->colTrue(), TfmChipCard::kRed);
    // A failed write must leave the number at 0, or a number that is not on the card would be
    // taken as written.
    EXPECT_EQ(window->GeschriebeneNummer(), 0);
    saveState(*window, "write-error");
    window->findChild<TTimer*>(QStringLiteral("timBlink"))->OnTimer();
    EXPECT_FALSE(led(*window)->bStatus());
    // Back to green with the LED off, the colour that the next card lights up.
    EXPECT_EQ(led(*window)->colTrue(), TfmChipCard::kGreen);
}

TEST_F(ChipCardWindowTest, NumbersTheCardCannotHoldAreRefused) {
    // One number below and one above the range of 1 to 65535. Both are refused when the window
    // opens, before a terminal is started.
    for (qint32 number : {0, 70000}) {
        auto window = open(number);
        EXPECT_FALSE(window->findChild<TTimer*>(QStringLiteral("timStart"))->Enabled()) << number;
        EXPECT_FALSE(writeButton(*window)->isVisible());
        EXPECT_EQ(errorLabel(*window)->text(),
                  QStringLiteral(
                      "Die Chipkartennummer %1 kann nicht auf eine Karte geschrieben werden (erlaubt sind 1 "
                      "bis 65535).")
                      .arg(number));
        EXPECT_FALSE(window->RFIDTerminal()->bActive());
        if (number == 70000)
            saveState(*window, "number-refused");
    }
    // Gives a terminal started by mistake time to send something; at a wait of 20 several polls
    // would fit into it.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_TRUE(sim.received().isEmpty());

    auto window = open(5);
    auto* edID = window->findChild<QLineEdit*>(QStringLiteral("edID"));
    edID->setText(QStringLiteral("70000"));
    // Setting the text in code does not emit this signal, so the end of the input is signalled by
    // hand. The refused 70000 leaves 5 in force, and 77 then replaces it.
    emit edID->editingFinished();
    EXPECT_EQ(window->nChipCardNumber(), 5);
    edID->setText(QStringLiteral("77"));
    emit edID->editingFinished();
    EXPECT_EQ(window->nChipCardNumber(), 77);
}

TEST_F(ChipCardWindowTest, ClosingEndsTheThreadAndFreesTheLine) {
    auto window = open(3);
    start(*window);
    // Waits for a first poll so that the thread is really at work when the window is closed.
    ASSERT_TRUE(sim.waitForCount("GK", 1));
    window->findChild<QToolButton*>(QStringLiteral("sbtnClose"))->click();
    EXPECT_FALSE(window->isVisible());
    // Looked at straight after the click, without waiting: closing has to have ended the thread
    // before it returns.
    EXPECT_FALSE(window->RFIDTerminal()->bActive());
    EXPECT_TRUE(sim.lineClosed());
}

TEST_F(ChipCardWindowTest, VanishedTerminalShowsTheInterfaceErrorState) {
    auto window = open(3);
    start(*window);
    ASSERT_TRUE(sim.waitForCount("GK", 1));
    // From here on the terminal hangs up at the next poll instead of answering.
    sim.script("GK", RFIDTerminalSimulator::hangUp());
    // Waits for both signs, since the tick fired next is meant to find the blinking LED and a
    // terminal that has already stopped.
    ASSERT_TRUE(waitUntil([&] { return led(*window)->bBlink() && !window->RFIDTerminal()->bActive(); }));
    // This tick turns the blinking of the failure into the lasting error state, the same one a
    // missing port gives at the start.
    window->findChild<TTimer*>(QStringLiteral("timBlink"))->OnTimer();
    EXPECT_TRUE(errorLabel(*window)->isVisible());
    EXPECT_EQ(errorLabel(*window)->text(), QStringLiteral("Schnittstellenfehler"));
    EXPECT_FALSE(writeButton(*window)->isVisible());
    EXPECT_TRUE(led(*window)->bBlink());
    EXPECT_EQ(led(*window)->colTrue(), TfmChipCard::kRed);
}

TEST_F(ChipCardWindowTest, DebugExchangesStopTheThreadFirst) {
    Registry registry(RegRoot::LocalMachine);
    ASSERT_TRUE(registry.openKey(kKey, false));
    // Written after SetUp but before the window is built, which is when the debug flag is read.
    registry.writeInteger(QStringLiteral("bRFIDDebug"), 1);
    // Differs from the window's own number 3, so a 99 in the result field can only have come from
    // the card.
    sim.setStoredId(99);
    auto window = open(3);
    start(*window);
    ASSERT_TRUE(window->RFIDTerminal()->bActive());
    EXPECT_TRUE(window->findChild<QCheckBox*>(QStringLiteral("cbxThread"))->isChecked());
    EXPECT_EQ(window->findChild<QLineEdit*>(QStringLiteral("edComNr"))->text(), sim.devicePath());
    saveState(*window, "debug");
    // The exchange is complete when the click returns, so the results are read without waiting.
    // The polling thread has to be off first, because both would use the same line.
    window->findChild<QPushButton*>(QStringLiteral("btnRead"))->click();
    EXPECT_FALSE(window->RFIDTerminal()->bActive());
    EXPECT_FALSE(window->findChild<QCheckBox*>(QStringLiteral("cbxThread"))->isChecked());
    EXPECT_EQ(window->findChild<QLineEdit*>(QStringLiteral("edErgebnis"))->text(), QStringLiteral("99"));
    EXPECT_TRUE(window->findChild<QPlainTextEdit*>(QStringLiteral("memDebug"))
                    ->toPlainText()
                    .contains(QStringLiteral("#GI00099")));
}

} // namespace
} // namespace orv::chipcardtest
