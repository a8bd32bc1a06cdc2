/*
 * Checks the protocol functions on fixed texts, then runs a TRFIDTerminal against the simulated
 * device on a pseudo-terminal. The fixture points the terminal's port at the simulator, shortens
 * its waits and records its events. A threaded test sets or scripts the simulator, activates the
 * terminal, and waits for recorded events or for a number of received commands before it compares.
 * Events arrive on the polling thread, so the record carries a mutex, while message boxes need the
 * main thread's event loop to be pumped. The last two tests also make direct calls, which return
 * their result themselves.
 */
#include "devices/RFIDProtocol.h"
#include "devices/RFIDTerminalKomp.h"
#include "devices/RFThread.h"
#include "platform/MessageService.h"
#include "platform/NamedMutex.h"

#include "RFIDTerminalSimulator.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <mutex>
#include <thread>

namespace orv {
namespace {

using test::RFIDTerminalSimulator;

// The named mutex of these tests lives in a folder of their own, away from other test programs.
class LockFolder : public ::testing::Environment {
public:
    void SetUp() override { NamedMutex::setLockFolder(dir_.path()); }

private:
    QTemporaryDir dir_;
};
// Registration happens during static initialisation, so the folder is set before the first test
// runs. GoogleTest takes ownership of the environment and deletes it, which is why it is created
// with a plain new.
[[maybe_unused]] ::testing::Environment* const g_lockFolder =
    ::testing::AddGlobalTestEnvironment(new LockFolder);

// Processes Qt events between checks, because work handed to the main thread, such as showing a
// message box, would otherwise never run. Don't hold the events mutex while calling this: the
// conditions lock it themselves, and it is not recursive.
bool waitUntil(const std::function<bool()>& condition, int timeoutMs = 5000) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        QCoreApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// --- Protocol ----------------------------------------------------------------------------------

TEST(RFIDProtocol, IdentifierReplies) {
    struct Case {
        QByteArray reply;
        quint16 id;
    };
    // 65535 is the largest value a quint16 holds. 65536 must read as 0 because it is out of range,
    // and 99999 must not wrap to 34463. A bare "#GI" still counts as an identifier reply, with the
    // value 0.
    const Case cases[] = {{"#GI00042", 42}, {"#GI00000", 0}, {"#GI65535", 65535}, {"#GI65536", 0},
                          {"#GI99999", 0},  {"#GI0004A", 0}, {"#GIabcde", 0},     {"#GI", 0}};
    for (const Case& c : cases) {
        EXPECT_TRUE(rfid::isIdReply(c.reply));
        EXPECT_EQ(rfid::idOf(c.reply), c.id) << c.reply.constData();
    }
}

TEST(RFIDProtocol, CommandsRepliesAndErrors) {
    EXPECT_EQ(rfid::writeCommand(42), QByteArray("#SI00042\r"));
    EXPECT_EQ(rfid::writeCommand(65535), QByteArray("#SI65535\r"));
    EXPECT_TRUE(rfid::cardOf("#GK1\r"));
    EXPECT_FALSE(rfid::cardOf("#GK0\r"));
    EXPECT_EQ(rfid::versionOf("#GV1.07\r"), QStringLiteral("1.07"));
    // Twenty characters with no terminating NUL, so replyText has to go by the length it is given
    // and not search for an end.
    const char full[20] = {'#', 'G', 'V', '1', '2', '3', '4', '5', '6', '7',
                           '8', '9', '0', '1', '2', '3', '4', '5', '6', '7'};
    EXPECT_EQ(rfid::replyText(full, 20).size(), 20);
    EXPECT_EQ(rfid::replyText(full, 7), QByteArray("#GV1234"));

    struct Case {
        const char* text;
        const char* expected;
        int code;
    };
    // The trailing CR is optional, as "#E03" shows. Blank text counts as a failed write with code
    // 5, and text that matches no known error comes back unchanged, CR included, with code 6.
    const Case cases[] = {
        {"#E01\r", "Authentifizierungsfehler beim Lesen", 1},
        {"#E02\r", "Lesen fehlgeschlagen", 2},
        {"#E03", "Authentifizierungsfehler beim Schreiben", 3},
        {"#E04\r", "Schreiben fehlgeschlagen", 4},
        {"", "Schreiben fehlgeschlagen", 5},
        {" \r\n", "Schreiben fehlgeschlagen", 5},
        {"#E09\r", "#E09\r", 6},
        {"Input/output error", "Input/output error", 6},
    };
    for (const Case& c : cases) {
        const rfid::Error e = rfid::classifyError(QString::fromLatin1(c.text));
        EXPECT_EQ(e.text, QString::fromUtf8(c.expected)) << c.text;
        EXPECT_EQ(e.code, c.code) << c.text;
    }
}

// --- Terminal and polling thread -----------------------------------------------------------------

// What the terminal's events reported (they fire on the polling thread).
struct Events {
    mutable std::mutex mutex;
    QList<bool> cards;
    QList<std::pair<QString, int>> errors;
    QList<quint16> written, read;
    QList<QObject*> senders;
    // Called with the mutex held, so a handler set here must not lock it or use the count methods.
    std::function<void(qint32&)> onError; // may change the code

    int cardCount() const {
        std::lock_guard lock(mutex);
        return int(cards.size());
    }
    int errorCount() const {
        std::lock_guard lock(mutex);
        return int(errors.size());
    }
    int writtenCount() const {
        std::lock_guard lock(mutex);
        return int(written.size());
    }
};

// Connects one terminal to one simulator and records what it reports. The terminal is declared
// last and so destroyed first, while the simulator and the record its handlers write to still
// exist. Handlers are set before activation, as the polling thread calls them.
class RFIDTerminalTest : public ::testing::Test {
protected:
    void SetUp() override {
        terminal.COMPort()->SetasDeviceName(sim.devicePath());
        // Far below the defaults of 500 and 50, so that a test sees many polls in a short time.
        terminal.SetnWaitCmd(20);
        terminal.SetnWaitBeforeRead(5);
        terminal.OnRFIDCardChanged = [this](QObject* sender, bool card) {
            std::lock_guard lock(events.mutex);
            events.cards << card;
            events.senders << sender;
        };
        terminal.OnRFIDError = [this](QObject*, const QString& text, qint32& code) {
            std::lock_guard lock(events.mutex);
            events.errors << std::make_pair(text, code);
            if (events.onError)
                events.onError(code);
        };
        terminal.OnRFIDWriteIDOK = [this](QObject*, quint16 id) {
            std::lock_guard lock(events.mutex);
            events.written << id;
        };
        terminal.OnRFIDIDRead = [this](QObject*, quint16 id) {
            std::lock_guard lock(events.mutex);
            events.read << id;
        };
    }

    // Returns void because ASSERT_TRUE needs that in a helper. A failure ends just this helper,
    // not the calling test.
    void activate() {
        terminal.SetbActive(true);
        ASSERT_TRUE(terminal.bActive());
    }

    RFIDTerminalSimulator sim;
    Events events;
    TRFIDTerminal terminal;
};

TEST_F(RFIDTerminalTest, ConstructorSetsUpThePortForTheTerminal) {
    TMinComPort& port = *terminal.COMPort();
    EXPECT_EQ(port.objectName(), QStringLiteral("COMPort"));
    EXPECT_EQ(port.mcpbrBaudRate(), 115200);
    EXPECT_EQ(port.ctoTimeouts()->dwReadIntervalTimeout(), 150u);
    EXPECT_EQ(port.ctoTimeouts()->dwReadTotalTimeoutMultiplier(), 50u);
    EXPECT_EQ(port.ctoTimeouts()->dwWriteTotalTimeoutMultiplier(), 50u);
    EXPECT_EQ(port.ctoTimeouts()->dwReadTotalTimeoutConstant(), 0u);
    EXPECT_EQ(port.cbBuffer()->dwInBufferSize(), 50u);
    EXPECT_EQ(port.cfcFlowControl()->mcpfcFlowControl(), mcpfcCustom);
    EXPECT_EQ(port.cfcFlowControl()->mcpdtrfcControlDTR(), mcpdtrEnable);
    EXPECT_EQ(port.cfcFlowControl()->mcprtsfcControlRTS(), mcprtsEnable);
    // The default waits are checked on a second terminal, since SetUp has already changed them on
    // the fixture's one.
    TRFIDTerminal fresh;
    EXPECT_EQ(fresh.nWaitCmd(), 500);
    EXPECT_EQ(fresh.nWaitBeforeRead(), 50);
    EXPECT_EQ(fresh.nWaitAfterTerminate(), 500);
    EXPECT_EQ(fresh.nTimeOut(), 50);
    EXPECT_FALSE(fresh.bActive());
    EXPECT_FALSE(fresh.bSync());
}

TEST_F(RFIDTerminalTest, CardPresenceIsReportedOncePerChange) {
    activate();
    ASSERT_TRUE(sim.waitForCount("GK", 3));
    EXPECT_EQ(events.cardCount(), 0); // an absent card at start fires nothing
    sim.setCard(true);
    ASSERT_TRUE(waitUntil([&] { return events.cardCount() == 1; }));
    const int polls = sim.count("GK");
    // Four more polls with the card still present give a repeated report the chance to show up;
    // the count must go straight from 1 to 2 when the card is removed.
    ASSERT_TRUE(sim.waitForCount("GK", polls + 4));
    sim.setCard(false);
    ASSERT_TRUE(waitUntil([&] { return events.cardCount() == 2; }));
    std::lock_guard lock(events.mutex);
    EXPECT_EQ(events.cards, QList<bool>({true, false}));
    // The sender handed to the handler is the polling thread object, not the terminal.
    EXPECT_EQ(events.senders[0], terminal.thread());
    EXPECT_EQ(terminal.thread()->objectName(), QStringLiteral("RFIDTerminalThread"));
}

TEST_F(RFIDTerminalTest, ErrorReplyToCardPollGivesItsCodeAndKeepsThePresence) {
    sim.setCard(true);
    activate();
    ASSERT_TRUE(waitUntil([&] { return events.cardCount() == 1; }));
    // Queued only once the presence has been reported, so the errors meet a known state. The two
    // answers serve two successive polls, after which the simulator reports the card as present
    // again.
    sim.script("GK", RFIDTerminalSimulator::reply("#E02\r"));
    sim.script("GK", RFIDTerminalSimulator::reply("#E09\r"));
    ASSERT_TRUE(waitUntil([&] { return events.errorCount() == 2; }));
    const int polls = sim.count("GK");
    // If an error had reset the presence, these normal polls would report the card a second time
    // and the list would hold more than one entry.
    ASSERT_TRUE(sim.waitForCount("GK", polls + 2));
    std::lock_guard lock(events.mutex);
    EXPECT_EQ(events.errors[0], std::make_pair(QStringLiteral("Lesen fehlgeschlagen"), 2));
    EXPECT_EQ(events.errors[1], std::make_pair(QStringLiteral("#E09\r"), 6));
    EXPECT_EQ(events.cards, QList<bool>({true}));
}

TEST_F(RFIDTerminalTest, WriteSendsFiveDigitsAndIsConfirmedOnlyByTheExactEcho) {
    activate();
    // In thread mode the return value tells only that the request was accepted; success or failure
    // comes later through an event.
    ASSERT_TRUE(terminal.SetID(42, true));
    ASSERT_TRUE(waitUntil([&] { return events.writtenCount() == 1; }));
    EXPECT_TRUE(sim.received().contains("#SI00042\r"));
    EXPECT_EQ(sim.storedId(), 42);

    // An echo of 43 for a written 42 is well formed but not exact, and no answer at all gives an
    // empty text. Both end as code 5. Waiting for each error before the next SetID keeps the
    // scripted answers matched to their requests.
    sim.script("SI", RFIDTerminalSimulator::reply("#SI00043\r"));
    sim.script("SI", RFIDTerminalSimulator::silence());
    ASSERT_TRUE(terminal.SetID(42, true));
    ASSERT_TRUE(waitUntil([&] { return events.errorCount() == 1; }));
    ASSERT_TRUE(terminal.SetID(42, true));
    ASSERT_TRUE(waitUntil([&] { return events.errorCount() == 2; }));
    std::lock_guard lock(events.mutex);
    EXPECT_EQ(events.written, QList<quint16>({42}));
    EXPECT_EQ(events.errors[0], std::make_pair(QStringLiteral("Schreiben fehlgeschlagen"), 5));
    EXPECT_EQ(events.errors[1], std::make_pair(QStringLiteral("Schreiben fehlgeschlagen"), 5));
}

TEST_F(RFIDTerminalTest, ThreadModeWithIdentifierZeroOrWithoutThreadQueuesNothing) {
    EXPECT_FALSE(terminal.SetID(42, true)); // no thread
    EXPECT_EQ(terminal.GetID(true), 0);
    activate();
    EXPECT_FALSE(terminal.SetID(0, true));
    // Nothing signals that a command was not sent, so five polls are let through first, in which a
    // wrongly queued write would have gone out.
    ASSERT_TRUE(sim.waitForCount("GK", 5));
    EXPECT_EQ(sim.count("SI"), 0);
    EXPECT_EQ(events.errorCount(), 0);
}

TEST_F(RFIDTerminalTest, ReadRequestReportsTheIdentifier) {
    sim.setStoredId(4711);
    activate();
    // The identifier arrives through OnRFIDIDRead; the return value is of no use here.
    terminal.GetID(true);
    ASSERT_TRUE(waitUntil([&] {
        std::lock_guard lock(events.mutex);
        return !events.read.isEmpty();
    }));
    std::lock_guard lock(events.mutex);
    EXPECT_EQ(events.read, QList<quint16>({4711}));
}

TEST_F(RFIDTerminalTest, WriteQueuedDuringAReadRunsNext) {
    sim.setStoredId(5);
    // The reply comes slowly, byte by byte within the interval: the read lasts a while.
    sim.script("GI", RFIDTerminalSimulator::slow("#GI00005", 40));
    activate();
    terminal.GetID(true);
    // The command is counted before the simulator starts its answer. That answer takes 8 bytes
    // times 40 ms, about 320 ms, so the write below is queued while the read is still under way.
    ASSERT_TRUE(sim.waitForCount("GI", 1));
    ASSERT_TRUE(terminal.SetID(7, true));
    ASSERT_TRUE(waitUntil([&] { return events.writtenCount() == 1; }));
    std::lock_guard lock(events.mutex);
    EXPECT_EQ(events.written, QList<quint16>({7}));
    EXPECT_EQ(events.read, QList<quint16>({5}));
}

TEST_F(RFIDTerminalTest, HeldMutexStopsTheExchangesOfThatCycle) {
    terminal.SetbSync(true);
    terminal.SetnTimeOut(10);
    activate();
    ASSERT_TRUE(sim.waitForCount("GK", 2));
    // With bSync set, the polling thread needs this mutex for its exchanges and waits for it no
    // longer than the 10 ms set above.
    ASSERT_TRUE(terminal.mutex()->wait(1000));                   // this thread holds "RFIDTerminal"
    std::this_thread::sleep_for(std::chrono::milliseconds(100)); // an exchange under way ends
    sim.clearReceived();
    // Long enough for several 20 ms cycles, each of which would have left bytes in the log just
    // cleared.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_TRUE(sim.received().isEmpty());
    terminal.mutex()->release();
    // The count restarted from zero with clearReceived, so a single "GK" proves that polling has
    // resumed after the release.
    EXPECT_TRUE(sim.waitForCount("GK", 1));
}

TEST_F(RFIDTerminalTest, DeactivationReturnsWithTheLineClosed) {
    terminal.SetnWaitCmd(5000); // the thread sits in its period wait
    activate();
    ASSERT_TRUE(sim.waitForCount("GK", 1));
    // The port is open while the thread runs, which gives the check after deactivation its
    // meaning. Neither check waits, so the line must already be closed when SetbActive(false)
    // returns.
    EXPECT_FALSE(sim.lineClosed());
    terminal.SetbActive(false);
    EXPECT_TRUE(sim.lineClosed());
    EXPECT_FALSE(terminal.bActive());
    EXPECT_EQ(terminal.thread(), nullptr);
}

TEST_F(RFIDTerminalTest, VanishedLineIsReportedOnceAndEndsTheThread) {
    RecordingMessageService boxes;
    terminal.SetbMsg(true);
    activate();
    ASSERT_TRUE(sim.waitForCount("GK", 1));
    sim.script("GK", RFIDTerminalSimulator::hangUp());
    // Also pumps the event loop, which lets the polling thread's message box appear on the main
    // thread.
    ASSERT_TRUE(waitUntil([&] { return !terminal.bActive(); }));
    // Leaves time for a second report or box to arrive, so that the counts of exactly one mean
    // something.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    QCoreApplication::processEvents();
    ASSERT_EQ(events.errorCount(), 1);
    EXPECT_EQ(events.errors[0].second, 6);
    EXPECT_FALSE(events.errors[0].first.isEmpty());
    ASSERT_EQ(boxes.count(), 1); // shown on this (the main) thread
    EXPECT_EQ(boxes.last().caption, QStringLiteral("Fehler"));
    EXPECT_EQ(boxes.last().flags & MB_ICONMASK, MB_ICONERROR);
    // The ended thread reads as inactive: requests find no thread, deactivation has nothing to wait for.
    EXPECT_FALSE(terminal.SetID(1, true));
    // Deactivating after the thread has ended by itself must still leave the port closed.
    terminal.SetbActive(false);
    EXPECT_FALSE(terminal.COMPort()->bConnected());
}

TEST_F(RFIDTerminalTest, ErrorHandlerSettingCodeZeroSuppressesTheBox) {
    RecordingMessageService boxes;
    terminal.SetbMsg(true);
    // The code is passed by reference, and the terminal looks at it again after the handler: 0
    // means that no box is shown.
    events.onError = [](qint32& code) { code = 0; };
    activate();
    sim.script("GK", RFIDTerminalSimulator::reply("#E01\r"));
    ASSERT_TRUE(waitUntil([&] { return events.errorCount() == 1; }));
    {
        // The polling thread reads onError under this mutex, so it may be replaced only while the
        // lock is held.
        std::lock_guard lock(events.mutex);
        events.onError = nullptr;
    }
    sim.script("GK", RFIDTerminalSimulator::reply("#E04\r"));
    ASSERT_TRUE(waitUntil([&] { return boxes.count() == 1; }));
    EXPECT_EQ(boxes.last().text, QStringLiteral("Schreiben fehlgeschlagen"));
    // Both errors reached the handler, though only the second one produced a box.
    EXPECT_EQ(events.errorCount(), 2);
}

TEST_F(RFIDTerminalTest, GarbageCutAndSlowRepliesAreNeitherCardNorConfirmation) {
    sim.setCard(true);
    activate();
    ASSERT_TRUE(waitUntil([&] { return events.cardCount() == 1; }));
    // Garbage and a cut reply to the card poll leave the presence as it was, without an error.
    sim.script("GK", RFIDTerminalSimulator::reply("XYZ\r"));
    sim.script("GK", RFIDTerminalSimulator::reply("#G"));
    // A card reply slower than the 150 ms interval is cut after its first byte.
    sim.script("GK", RFIDTerminalSimulator::slow("#GK0\r", 200));
    const int polls = sim.count("GK");
    // Five polls cover the three scripted answers and leave at least two normal ones, in which a
    // lost presence would be reported as a change.
    ASSERT_TRUE(sim.waitForCount("GK", polls + 5));
    EXPECT_EQ(events.cardCount(), 1);
    EXPECT_EQ(events.errorCount(), 0);
    // An echo slower than the interval, and a cut echo, confirm nothing: code 5.
    sim.script("SI", RFIDTerminalSimulator::slow("#SI00042\r", 200));
    // At 200 ms per byte the echo breaks the 150 ms interval, so it can't be read whole even
    // though its content is right.
    ASSERT_TRUE(terminal.SetID(42, true));
    ASSERT_TRUE(waitUntil([&] { return events.errorCount() == 1; }));
    sim.script("SI", RFIDTerminalSimulator::reply("#SI000"));
    ASSERT_TRUE(terminal.SetID(42, true));
    ASSERT_TRUE(waitUntil([&] { return events.errorCount() == 2; }));
    std::lock_guard lock(events.mutex);
    EXPECT_TRUE(events.written.isEmpty());
    EXPECT_EQ(events.errors[0].second, 5);
    EXPECT_EQ(events.errors[1].second, 5);
}

TEST_F(RFIDTerminalTest, IdentifierRepliesOutsideTheRangeReadAsZero) {
    // 70000 is above 65535 and "abcde" is no number: both are still reported as reads, with the
    // value 0. The error reply raises an error event and no read.
    sim.script("GI", RFIDTerminalSimulator::reply("#GI70000\r"));
    sim.script("GI", RFIDTerminalSimulator::reply("#GIabcde\r"));
    sim.script("GI", RFIDTerminalSimulator::reply("#E01\r"));
    activate();
    for (int n = 1; n <= 3; ++n) {
        terminal.GetID(true);
        ASSERT_TRUE(sim.waitForCount("GI", n));
        // Two further polls show that the thread has finished with the reply before the next
        // request is made; the count of "GI" alone rises before the answer is sent.
        ASSERT_TRUE(sim.waitForCount("GK", sim.count("GK") + 2));
    }
    ASSERT_TRUE(waitUntil([&] { return events.errorCount() == 1; }));
    std::lock_guard lock(events.mutex);
    EXPECT_EQ(events.read, QList<quint16>({0, 0}));
    EXPECT_EQ(events.errors[0], std::make_pair(QStringLiteral("Authentifizierungsfehler beim Lesen"), 1));
}

TEST_F(RFIDTerminalTest, CardSimulationChangesThePresence) {
    // The simulator's card stays absent throughout, so the changes counted below can only come
    // from this setting.
    terminal.SetbCardSim(true);
    activate();
    ASSERT_TRUE(waitUntil([&] { return events.cardCount() >= 3; }));
}

TEST_F(RFIDTerminalTest, DirectExchanges) {
    // Collects the debug lines, which show the traffic as command and then reply, both without CR.
    struct Lines : TRFIDDebugLines {
        QStringList lines;
        void AddDebugLine(const QString& line) override { lines << line; }
    } lines;
    RecordingMessageService boxes;
    terminal.SetmemDebug(&lines);
    sim.setStoredId(42);
    sim.setCard(true);
    EXPECT_EQ(terminal.GetID(false), 42);
    EXPECT_TRUE(terminal.GetCard());
    EXPECT_EQ(terminal.GetVersion(), QStringLiteral("V1.07 SIM"));
    EXPECT_TRUE(terminal.SetID(1234, false));
    EXPECT_EQ(sim.storedId(), 1234);
    EXPECT_FALSE(terminal.COMPort()->bConnected()); // each exchange closes the port again
    EXPECT_EQ(lines.lines.mid(0, 2), QStringList({QStringLiteral("#GI"), QStringLiteral("#GI00042")}));
    EXPECT_EQ(boxes.count(), 0);

    const int before = sim.commands().size();
    // Identifier 0 is refused before anything is sent, which the unchanged number of commands
    // proves.
    EXPECT_FALSE(terminal.SetID(0, false));
    EXPECT_EQ(sim.commands().size(), before);

    // An unknown error code is shown with its raw text, and the card counts as absent. In direct
    // mode the box is already there when the call returns.
    sim.script("GK", RFIDTerminalSimulator::reply("#E05\r"));
    EXPECT_FALSE(terminal.GetCard());
    ASSERT_EQ(boxes.count(), 1);
    EXPECT_EQ(boxes.last().text, QStringLiteral("#E05\r"));
    EXPECT_EQ(boxes.last().caption, QStringLiteral("Fehler"));
    sim.script("SI", RFIDTerminalSimulator::reply("#E03\r\0\0\0\0"));
    EXPECT_FALSE(terminal.SetID(9, false));
    EXPECT_EQ(boxes.last().text, QStringLiteral("Authentifizierungsfehler beim Schreiben"));
}

TEST(RFIDTerminalDirect, PortThatDoesNotOpenShowsOneBoxNamingTheDevice) {
    RecordingMessageService boxes;
    TRFIDTerminal terminal;
    terminal.COMPort()->SetasDeviceName(QStringLiteral("/dev/ttyRFIDnone"));
    EXPECT_EQ(terminal.GetID(false), 0);
    ASSERT_EQ(boxes.count(), 1);
    EXPECT_TRUE(
        boxes.last().text.startsWith(QStringLiteral("Die Schnittstelle /dev/ttyRFIDnone kann nicht geöffnet "
                                                    "werden: ")));
    // With debugging on, the failed activation below is written as a debug line and adds no box,
    // so the box count stays at 1 from the direct call.
    terminal.SetbDebug(true);
    struct Lines : TRFIDDebugLines {
        QStringList lines;
        void AddDebugLine(const QString& line) override { lines << line; }
    } lines;
    terminal.SetmemDebug(&lines);
    terminal.SetbActive(true);
    EXPECT_FALSE(terminal.bActive());
    EXPECT_EQ(lines.lines, QStringList({QStringLiteral("Fehler beim Öffnen der Schnittstelle")}));
    EXPECT_EQ(boxes.count(), 1);
}

} // namespace
} // namespace orv
