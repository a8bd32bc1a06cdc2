/*
 * Runs the serial port class TMinComPort against a pseudo-terminal. The port opens the slave by
 * its path, while the test keeps the master, through which it reads the slave's line settings and
 * acts as the peer that sends, receives or hangs up. A recording message service collects the
 * error boxes, so tests can tell a failure that is only stored as text from one that is also
 * shown. Parity, data bits, stop bits and the flow control plan are checked directly on termios
 * values in tables, without opening a port. Settings are stored while the port is closed, reach
 * the device at opening, and after that are applied as they are changed unless an update bracket
 * holds them back.
 */
#include "devices/kqcomport.h"
#include "platform/MessageService.h"

#include "PtyPair.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <thread>
#include <unistd.h>

namespace orv {
namespace {

using test::PtyPair;

// Asking through the master avoids a second handle on the slave, which would collide with the
// port's exclusive hold. If the call fails, the zeroed structure comes back and its flags read as
// clear.
termios deviceAttributes(const PtyPair& pty) {
    termios a{};
    ::tcgetattr(pty.master(), &a); // on a master this reads the slave's settings
    return a;
}

// Returns a termios speed code such as B9600, not a number of baud, so compare it only with B
// constants. Rates without such a constant are read with SerialLine::baudRateOf instead.
speed_t deviceSpeed(const PtyPair& pty) {
    const termios a = deviceAttributes(pty);
    return ::cfgetospeed(&a);
}

// A port on the pair's slave with time-outs that keep the tests short.
struct OpenPort {
    // The name has to be set before connecting, because the port ignores a new name while it is
    // open. A failed opening shows only in bConnected(), so tests that depend on it check that
    // first.
    explicit OpenPort(const PtyPair& pty) {
        port.SetasDeviceName(pty.slavePath());
        port.ctoTimeouts()->SetdwReadTotalTimeoutConstant(300);
        port.SetbConnected(true);
    }
    // The port disconnects in its destructor. Declare the PtyPair before the OpenPort so that the
    // pair outlives it.
    TMinComPort port;
};

// The descriptor this process holds on path, -1 when none.
int descriptorOf(const QString& path) {
    // The entries are symbolic links, and the System filter lets links to device files into the
    // listing. The link text is compared literally, and the first match wins if the path is open
    // more than once.
    for (const QFileInfo& fd :
         QDir(QStringLiteral("/proc/self/fd")).entryInfoList(QDir::System | QDir::NoDotAndDotDot))
        if (fd.symLinkTarget() == path)
            return fd.fileName().toInt();
    return -1;
}

TEST(MinComPort, NewPortHasTheDefaultsAndItsVersionBlock) {
    TMinComPort port;
    EXPECT_EQ(port.asVersion(), QStringLiteral("2.00.000"));
    EXPECT_EQ(port.asVersionDate(), QStringLiteral("2020-04-09"));
    EXPECT_EQ(port.asVersionName(), QStringLiteral("MinComPort"));
    // The version is read-only in effect: the setter can be called, but the value stays.
    port.SetasVersion(QStringLiteral("9.99.999"));
    EXPECT_EQ(port.asVersion(), QStringLiteral("2.00.000"));
    EXPECT_EQ(port.mcpbrBaudRate(), 1200);
    EXPECT_EQ(port.mcpdbDataBits(), mcpdbEightDataBits);
    EXPECT_EQ(port.mcppbParityBits(), mcpprNoParity);
    EXPECT_EQ(port.mcpsbStopBits(), mcpsbOneStopBit);
    EXPECT_EQ(port.nComNr(), 0);
    EXPECT_FALSE(port.bConnected());
    EXPECT_EQ(port.cfcFlowControl()->mcpfcFlowControl(), mcpfcNone);
    // 19 and 17 are the ASCII control characters DC3 and DC1, the customary XOFF and XON.
    EXPECT_EQ(port.cfcFlowControl()->cXoffChar(), 19);
    EXPECT_EQ(port.cfcFlowControl()->cXonChar(), 17);
    EXPECT_EQ(port.cbBuffer()->dwInBufferSize(), 0u);
    EXPECT_EQ(port.ctoTimeouts()->dwReadIntervalTimeout(), 0u);
    QStringList report;
    port.EVI(&report, 2);
    ASSERT_EQ(report.size(), 1);
    EXPECT_TRUE(report[0].startsWith(QStringLiteral("-MinComPort ")));
}

TEST(MinComPort, PortNumberZeroWithoutDeviceNameCannotOpen) {
    RecordingMessageService boxes;
    TMinComPort port;
    // The setter returns nothing and a failed opening shows no box, so the flag that stays false
    // is the only sign here.
    port.SetbConnected(true);
    EXPECT_FALSE(port.bConnected());
    EXPECT_EQ(boxes.count(), 0);
    port.SetnComNr(3);
    // Port numbers count from one and the ttyS devices from zero, so number 3 gives ttyS2.
    EXPECT_EQ(port.DevicePath(), QStringLiteral("/dev/ttyS2"));
    port.SetasDeviceName(QStringLiteral("/dev/serial/by-id/usb-x"));
    // A device name takes precedence over the port number, which is still 3 at this point.
    EXPECT_EQ(port.DevicePath(), QStringLiteral("/dev/serial/by-id/usb-x"));
}

TEST(MinComPort, MissingOrNonTerminalDeviceIsRefusedWithoutBox) {
    RecordingMessageService boxes;
    // The two paths fail at different stages: the first cannot be opened at all, while /dev/null
    // opens but does not answer terminal calls. Both must end with a closed port and an error
    // text.
    for (const char* path : {"/nonexistent/ttyX", "/dev/null"}) {
        TMinComPort port;
        port.SetasDeviceName(QString::fromLatin1(path));
        EXPECT_FALSE(port.OpenCom()) << path;
        EXPECT_FALSE(port.bConnected()) << path;
        EXPECT_FALSE(port.GetLastErrorMsg().isEmpty()) << path;
    }
    EXPECT_EQ(boxes.count(), 0);
}

TEST(MinComPort, PortNumberAndDeviceNameStayWhileConnected) {
    PtyPair pty;
    TMinComPort port;
    port.SetnComNr(5);
    port.SetasDeviceName(pty.slavePath());
    port.SetbConnected(true);
    ASSERT_TRUE(port.bConnected());
    // Both assignments are dropped without an error while the port is open, so the number and name
    // keep describing the line actually held. After closing, the same assignment of 7 is accepted.
    port.SetnComNr(7);
    port.SetasDeviceName(QStringLiteral("/dev/other"));
    EXPECT_EQ(port.nComNr(), 5);
    EXPECT_EQ(port.asDeviceName(), pty.slavePath());
    port.SetbConnected(false);
    port.SetnComNr(7);
    EXPECT_EQ(port.nComNr(), 7);
}

TEST(MinComPort, ConnectingTwiceDoesNothingEvenWhenTheDeviceHasGone) {
    PtyPair pty;
    OpenPort open(pty);
    ASSERT_TRUE(open.port.bConnected());
    // Looked up before the hang-up, because afterwards the link in /proc may no longer carry the
    // slave's path.
    const int fd = descriptorOf(pty.slavePath());
    ASSERT_GE(fd, 0);
    pty.hangUp();
    // With the device gone, a real attempt to reopen would fail and leave the port closed. That it
    // still reports connected, on a descriptor that is still valid, shows that the setter returns
    // early.
    open.port.SetbConnected(true);
    EXPECT_TRUE(open.port.bConnected());
    EXPECT_NE(::fcntl(fd, F_GETFD), -1); // the same handle, still held
}

TEST(MinComPort, LineIsNotInheritedByChildProcesses) {
    PtyPair pty;
    OpenPort open(pty);
    const int fd = descriptorOf(pty.slavePath());
    ASSERT_GE(fd, 0);
    // Without this flag a child started with exec would inherit the descriptor and keep the line
    // and its lock held after the port itself has closed.
    EXPECT_TRUE(::fcntl(fd, F_GETFD) & FD_CLOEXEC);
}

// A pseudo-terminal keeps 8 data bits without parity whatever it is told (and refuses other sizes);
// what it carries is tested on the device, the other line flags in the table below.
TEST(MinComPort, SettingsMadeWhileClosedReachTheDeviceAtOpening) {
    PtyPair pty;
    TMinComPort port;
    port.SetasDeviceName(pty.slavePath());
    port.SetmcpbrBaudRate(9600);
    port.SetmcpsbStopBits(mbpsbTwoStopBits);
    // Proves that the setters above only stored their values; the device still has its initial
    // rate until the port opens.
    EXPECT_EQ(deviceSpeed(pty), speed_t(B38400)); // the pty's own rate
    port.SetbConnected(true);
    ASSERT_TRUE(port.bConnected()) << port.GetLastErrorMsg().toStdString();
    const termios a = deviceAttributes(pty);
    EXPECT_EQ(::cfgetospeed(&a), speed_t(B9600));
    EXPECT_TRUE(a.c_cflag & CSTOPB);
    EXPECT_TRUE(a.c_cflag & CREAD);
    // CLOCAL makes the driver ignore the modem status lines, so opening and reading do not depend
    // on a carrier signal.
    EXPECT_TRUE(a.c_cflag & CLOCAL);
    // Canonical mode would hold input back until a line end, and echo would send received bytes
    // back to the peer. Output processing, checked next, could alter bytes such as line feeds on
    // their way out.
    EXPECT_FALSE(a.c_lflag & (ICANON | ECHO));
    EXPECT_FALSE(a.c_oflag & OPOST);
}

TEST(MinComPort, RateOutsideTheStandardOnesGoesThroughTheArbitraryRateInterface) {
    PtyPair pty;
    OpenPort open(pty);
    // 250000 has no B constant on Linux, so it must be set as a plain number. Going back to 115200
    // afterwards checks that a standard rate replaces the arbitrary one completely.
    open.port.SetmcpbrBaudRate(250000);
    EXPECT_EQ(SerialLine::baudRateOf(pty.master()), 250000);
    open.port.SetmcpbrBaudRate(115200);
    EXPECT_EQ(SerialLine::baudRateOf(pty.master()), 115200);
}

TEST(MinComPort, LineSettingFlags) {
    struct Case {
        const char* name;
        // A plain function pointer is enough, since the lambdas in the table capture nothing.
        bool (*change)(termios&);
        bool ok;
        tcflag_t flags; // of PARENB | PARODD | CMSPAR | CSIZE | CSTOPB
    };
    // The expected flags build on the starting value used in the loop, 8 data bits with odd
    // parity. Parity rows therefore keep CS8, and the size and stop bit rows keep PARENB and
    // PARODD. CMSPAR turns parity into a fixed bit: mark with PARODD, space without it. One and a
    // half stop bits share CSTOPB with two and are accepted only with 5 data bits; the refused row
    // leaves the flags as they were.
    const Case cases[] = {
        {"no parity",
         [](termios& a) {
             setParityFlags(a, mcpprNoParity);
             return true;
         },
         true, CS8},
        {"odd",
         [](termios& a) {
             setParityFlags(a, mcpprOddParity);
             return true;
         },
         true, CS8 | PARENB | PARODD},
        {"even",
         [](termios& a) {
             setParityFlags(a, mcpprEvenParity);
             return true;
         },
         true, CS8 | PARENB},
        {"mark",
         [](termios& a) {
             setParityFlags(a, mcpprMarkParity);
             return true;
         },
         true, CS8 | PARENB | PARODD | CMSPAR},
        {"space",
         [](termios& a) {
             setParityFlags(a, mcpprSpaceParity);
             return true;
         },
         true, CS8 | PARENB | CMSPAR},
        {"5 bits",
         [](termios& a) {
             setDataBitsFlags(a, mcpdbFiveDataBits);
             return true;
         },
         true, CS5 | PARENB | PARODD},
        {"6 bits",
         [](termios& a) {
             setDataBitsFlags(a, mcpdbSixDataBits);
             return true;
         },
         true, CS6 | PARENB | PARODD},
        {"7 bits",
         [](termios& a) {
             setDataBitsFlags(a, mcpdbSevenDataBits);
             return true;
         },
         true, CS7 | PARENB | PARODD},
        {"2 stop bits", [](termios& a) { return setStopBitsFlags(a, mbpsbTwoStopBits, mcpdbEightDataBits); },
         true, CS8 | PARENB | PARODD | CSTOPB},
        {"1.5 with 5 bits",
         [](termios& a) { return setStopBitsFlags(a, mcbsbOneAndAHalfStopBits, mcpdbFiveDataBits); }, true,
         CS8 | PARENB | PARODD | CSTOPB},
        {"1.5 with 8 bits",
         [](termios& a) { return setStopBitsFlags(a, mcbsbOneAndAHalfStopBits, mcpdbEightDataBits); }, false,
         CS8 | PARENB | PARODD},
    };
    for (const Case& c : cases) {
        termios a{};
        // Starting from CS8 shows that the size field is cleared before it is set. CS7 is a subset
        // of the bits of CS8, so merely or-ing it in would leave 8 data bits in place.
        a.c_cflag = CS8 | PARENB | PARODD | CREAD | CLOCAL; // as read: only the setting's flags change
        EXPECT_EQ(c.change(a), c.ok) << c.name;
        EXPECT_EQ(a.c_cflag & (PARENB | PARODD | CMSPAR | CSIZE | CSTOPB), c.flags) << c.name;
        EXPECT_EQ(a.c_cflag & (CREAD | CLOCAL), tcflag_t(CREAD | CLOCAL)) << c.name;
    }
}

TEST(MinComPort, OneAndAHalfStopBitsOnlyWithFiveDataBits) {
    RecordingMessageService boxes;
    PtyPair pty;
    OpenPort open(pty);
    TMinComPort& port = open.port;
    // The port is open with 8 data bits, so the setting is refused at once: the device keeps one
    // stop bit, and the failure is both stored as text and shown in a box.
    port.SetmcpsbStopBits(mcbsbOneAndAHalfStopBits);
    EXPECT_FALSE(deviceAttributes(pty).c_cflag & CSTOPB);
    EXPECT_EQ(port.GetLastErrorMsg(), QStringLiteral("1,5 Stoppbits sind nur mit 5 Datenbits möglich"));
    ASSERT_EQ(boxes.count(), 1);
    EXPECT_EQ(boxes.last().text,
              QStringLiteral("Fehler an der seriellen Schnittstelle %1: 1,5 Stoppbits sind nur "
                             "mit 5 Datenbits möglich")
                  .arg(pty.slavePath()));
    EXPECT_EQ(boxes.last().caption, QStringLiteral("Fehler"));
    // Refused at opening too: the first false closes the port.
    port.SetbConnected(false);
    // The refused value was kept by the port, so opening tries the same 1.5 stop bits with 8 data
    // bits again and fails.
    port.SetbConnected(true);
    EXPECT_FALSE(port.bConnected());
}

TEST(MinComPort, ReadOrWriteWithoutBufferOrCountCallsNothing) {
    RecordingMessageService boxes;
    TMinComPort port; // closed: any call would fail with a box
    char buffer[4];
    // -3 marks a call that was never attempted. It differs from 0, which a closed or failing port
    // returns together with LastCallRefused().
    EXPECT_EQ(port.Read(nullptr, 4), -3);
    EXPECT_EQ(port.Read(buffer, 0), -3);
    EXPECT_EQ(port.Write(nullptr, 4), -3);
    EXPECT_EQ(port.Write(buffer, 0), -3);
    EXPECT_EQ(port.Write(QByteArray()), -3);
    EXPECT_EQ(boxes.count(), 0);
}

TEST(MinComPort, RefusedCallShowsTheBoxOnlyOnTheMainThread) {
    RecordingMessageService boxes;
    TMinComPort port;
    port.SetasDeviceName(QStringLiteral("/dev/ttyNone"));
    char buffer[4];
    // Joined at once, so the port is used by one thread at a time and the box count below is final
    // for this call.
    std::thread([&] {
        EXPECT_EQ(port.Read(buffer, 4), 0);
        EXPECT_TRUE(port.LastCallRefused());
    }).join();
    EXPECT_EQ(boxes.count(), 0);
    EXPECT_FALSE(port.GetLastErrorMsg().isEmpty());
    // The same refused call on the main thread now shows a box, whose text is the device path
    // followed by the stored error message.
    EXPECT_EQ(port.Read(buffer, 4), 0);
    ASSERT_EQ(boxes.count(), 1);
    EXPECT_EQ(boxes.last().text, QStringLiteral("Fehler an der seriellen Schnittstelle /dev/ttyNone: ") +
                                     port.GetLastErrorMsg());
    EXPECT_EQ(boxes.last().caption, QStringLiteral("Fehler"));
}

TEST(MinComPort, OpeningInsideAnUpdateBracketFails) {
    PtyPair pty;
    TMinComPort port;
    port.SetasDeviceName(pty.slavePath());
    port.BeginUpdate();
    EXPECT_FALSE(port.OpenCom());
    EXPECT_FALSE(port.bConnected());
    // Ending the bracket does not make up for the refused opening; the caller has to call OpenCom
    // again.
    port.EndUpdate(); // a set-up of the closed port changes nothing
    EXPECT_FALSE(port.bConnected());
    EXPECT_TRUE(port.OpenCom());
}

TEST(MinComPort, UpdateBracketHoldsBackLineSettingsButNotTimeoutsOrFlowControl) {
    PtyPair pty;
    OpenPort open(pty);
    TMinComPort& port = open.port;
    port.BeginUpdate();
    // Brackets nest: the first EndUpdate below still holds the rate back, and only the second one,
    // which closes the outer bracket, sends 19200 to the device.
    port.BeginUpdate();
    port.SetmcpbrBaudRate(19200);
    port.cfcFlowControl()->SetmcpfcFlowControl(mcpfcSoftware);
    EXPECT_NE(deviceSpeed(pty), speed_t(B19200));
    // IXON is already set inside the bracket, so flow control bypasses it. Do not rely on
    // BeginUpdate to group flow control with the line settings.
    EXPECT_TRUE(deviceAttributes(pty).c_iflag & IXON);
    port.EndUpdate();
    EXPECT_NE(deviceSpeed(pty), speed_t(B19200));
    port.EndUpdate();
    EXPECT_EQ(deviceSpeed(pty), speed_t(B19200));
    EXPECT_TRUE(port.bConnected());
    port.EndUpdate(); // below zero: nothing
    EXPECT_TRUE(port.bConnected());
}

TEST(MinComPort, FlagSettersDeriveThePresetAndLeaveTheDevice) {
    RecordingMessageService boxes;
    PtyPair pty;
    OpenPort open(pty);
    TMComFlowControl& fc = *open.port.cfcFlowControl();
    // Setting a flag recomputes the preset, here to Custom because no named preset includes DSR
    // output flow, but does not apply anything to the open device.
    fc.SetbOutDSRFlow(true);
    EXPECT_EQ(fc.mcpfcFlowControl(), mcpfcCustom);
    EXPECT_EQ(boxes.count(), 0); // not applied yet
    // Linux cannot follow DSR output flow: applying it is refused with a text naming the flag.
    fc.SetmcpfcFlowControl(mcpfcCustom);
    EXPECT_NE(open.port.GetLastErrorMsg().indexOf(QStringLiteral("DSR-Ausgangsflusskontrolle")), -1);
    EXPECT_EQ(boxes.count(), 1);
    EXPECT_FALSE(open.port.ApplyFlowControl());
}

TEST(MinComPort, PresetsSetTheFlagsAndOnlyFlagSettersDerive) {
    // Without an owning port the object only keeps values, so presets and flags can be tested
    // without a device.
    TMComFlowControl fc(nullptr);
    fc.SetmcpfcFlowControl(mcpfcHardware);
    EXPECT_EQ(fc.mcprtsfcControlRTS(), mcprtsHandshake);
    EXPECT_TRUE(fc.bOutCTSFlow());
    fc.SetmcpfcFlowControl(mcpfcSoftware);
    EXPECT_FALSE(fc.bOutCTSFlow());
    EXPECT_TRUE(fc.bXonXoffIn());
    EXPECT_TRUE(fc.bXonXoffOut());
    EXPECT_EQ(fc.mcprtsfcControlRTS(), mcprtsDisable);
    // The flags of the software preset read back as that preset.
    fc.SetbXonXoffIn(false);
    EXPECT_EQ(fc.mcpfcFlowControl(), mcpfcCustom);
    fc.SetbXonXoffIn(true);
    EXPECT_EQ(fc.mcpfcFlowControl(), mcpfcSoftware);
    // The terminal's setting: Custom, DTR and RTS Enable, stays Custom.
    fc.SetmcpfcFlowControl(mcpfcNone);
    // Choosing Custom leaves the flags as the previous preset set them, here DTR and RTS both
    // disabled.
    fc.SetmcpfcFlowControl(mcpfcCustom);
    fc.SetmcpdtrfcControlDTR(mcpdtrEnable);
    fc.SetmcprtsfcControlRTS(mcprtsEnable);
    EXPECT_EQ(fc.mcpfcFlowControl(), mcpfcCustom);
    // Assigning the preset never derives it: Custom stays Custom although the flags say otherwise.
    fc.SetmcpdtrfcControlDTR(mcpdtrDisable);
    fc.SetmcprtsfcControlRTS(mcprtsDisable);
    EXPECT_EQ(fc.mcpfcFlowControl(), mcpfcNone);
    fc.SetmcpfcFlowControl(mcpfcCustom);
    EXPECT_EQ(fc.mcpfcFlowControl(), mcpfcCustom);
    // Characters only store.
    fc.SetcXonChar(1);
    EXPECT_EQ(fc.mcpfcFlowControl(), mcpfcCustom);
}

TEST(MinComPort, FlowControlPlan) {
    using Line = TFlowControlPlan::Line;
    struct Case {
        const char* name;
        void (*setUp)(TMComFlowControl&);
        bool ok;
        tcflag_t cflag; // CRTSCTS
        tcflag_t iflag; // IXON | IXOFF
        // Drop and Raise ask for a fixed level, and Keep leaves the line alone. Under hardware
        // flow control RTS is Keep, because with CRTSCTS the driver moves it itself.
        Line dtr, rts;
        const char* unsupported;
    };
    // XonXoffOut maps to IXON, which pauses our sending, and XonXoffIn to IXOFF, which pauses the
    // peer. CRTSCTS covers RTS and CTS together, so either one alone is refused. Each refused row
    // sets a single unsupported feature and expects the text that names it.
    const Case cases[] = {
        {"none", [](TMComFlowControl& f) { f.SetmcpfcFlowControl(mcpfcNone); }, true, 0, 0, Line::Drop,
         Line::Drop, ""},
        {"hardware", [](TMComFlowControl& f) { f.SetmcpfcFlowControl(mcpfcHardware); }, true, CRTSCTS, 0,
         Line::Drop, Line::Keep, ""},
        {"software", [](TMComFlowControl& f) { f.SetmcpfcFlowControl(mcpfcSoftware); }, true, 0, IXON | IXOFF,
         Line::Drop, Line::Drop, ""},
        {"xoff in only", [](TMComFlowControl& f) { f.SetbXonXoffIn(true); }, true, 0, IXOFF, Line::Drop,
         Line::Drop, ""},
        {"terminal",
         [](TMComFlowControl& f) {
             f.SetmcpfcFlowControl(mcpfcCustom);
             f.SetmcpdtrfcControlDTR(mcpdtrEnable);
             f.SetmcprtsfcControlRTS(mcprtsEnable);
         },
         true, 0, 0, Line::Raise, Line::Raise, ""},
        {"dtr handshake", [](TMComFlowControl& f) { f.SetmcpdtrfcControlDTR(mcpdtrHandshake); }, false, 0, 0,
         Line::Keep, Line::Keep, "DTR-Handshake"},
        {"rts toggle", [](TMComFlowControl& f) { f.SetmcprtsfcControlRTS(mcprtsToggle); }, false, 0, 0,
         Line::Keep, Line::Keep, "RTS-Toggle"},
        {"dsr sensitivity", [](TMComFlowControl& f) { f.SetbDSRSensitivity(true); }, false, 0, 0, Line::Keep,
         Line::Keep, "DSR-Empfindlichkeit"},
        {"dsr out", [](TMComFlowControl& f) { f.SetbOutDSRFlow(true); }, false, 0, 0, Line::Keep, Line::Keep,
         "DSR-Ausgangsflusskontrolle"},
        {"continue after xoff", [](TMComFlowControl& f) { f.SetbTxContinueOnXoff(true); }, false, 0, 0,
         Line::Keep, Line::Keep, "Senden nach XOFF fortsetzen"},
        {"cts without rts handshake", [](TMComFlowControl& f) { f.SetbOutCTSFlow(true); }, false, 0, 0,
         Line::Keep, Line::Keep, "CTS-Ausgangsflusskontrolle ohne RTS-Handshake"},
        {"rts handshake without cts", [](TMComFlowControl& f) { f.SetmcprtsfcControlRTS(mcprtsHandshake); },
         false, 0, 0, Line::Keep, Line::Keep, "RTS-Handshake ohne CTS-Ausgangsflusskontrolle"},
    };
    for (const Case& c : cases) {
        TMComFlowControl fc(nullptr);
        c.setUp(fc);
        TFlowControlPlan plan;
        // Worked through for None: CRTSCTS, IXON and IXANY must go, leaving CS8 and IGNBRK. For
        // Software the input flags become IXON, IXOFF and IGNBRK; IXANY is cleared there as well.
        plan.attributes.c_cflag = CRTSCTS | CS8; // as read from a device: the plan changes only its flags
        plan.attributes.c_iflag = IXON | IXANY | IGNBRK;
        EXPECT_EQ(fc.FillDCB(&plan), c.ok) << c.name;
        EXPECT_EQ(plan.unsupported, QString::fromUtf8(c.unsupported)) << c.name;
        // A refused plan guarantees only its result and its text. The flag and line columns of
        // those rows are not compared.
        if (!c.ok)
            continue;
        EXPECT_EQ(plan.attributes.c_cflag, c.cflag | CS8) << c.name;
        EXPECT_EQ(plan.attributes.c_iflag, c.iflag | IGNBRK) << c.name;
        EXPECT_EQ(plan.dtr, c.dtr) << c.name;
        EXPECT_EQ(plan.rts, c.rts) << c.name;
    }
    EXPECT_FALSE(TMComFlowControl(nullptr).FillDCB(nullptr));
}

TEST(MinComPort, TerminalFlowControlOpensOnALineWithoutModemLines) {
    PtyPair pty;
    TMinComPort port;
    port.SetasDeviceName(pty.slavePath());
    port.cfcFlowControl()->SetmcpfcFlowControl(mcpfcCustom);
    port.cfcFlowControl()->SetmcpdtrfcControlDTR(mcpdtrEnable);
    port.cfcFlowControl()->SetmcprtsfcControlRTS(mcprtsEnable);
    // A pseudo-terminal has no DTR or RTS to raise, so opening must tolerate that this request
    // cannot be carried out.
    EXPECT_TRUE(port.OpenCom());
    port.cfcFlowControl()->SetmcpfcFlowControl(mcpfcHardware);
    EXPECT_TRUE(deviceAttributes(pty).c_cflag & CRTSCTS);
}

TEST(MinComPort, SecondHandleOnTheLineIsRefused) {
    // The exclusive flock refuses the second handle also for the superuser, whom TIOCEXCL lets through.
    RecordingMessageService boxes;
    PtyPair pty;
    OpenPort first(pty);
    ASSERT_TRUE(first.port.bConnected());
    TMinComPort second;
    second.SetasDeviceName(pty.slavePath());
    // The line is busy, so the opening fails quietly like the other failed openings. Once the
    // first port closes, the same object can connect without being set up again.
    second.SetbConnected(true);
    EXPECT_FALSE(second.bConnected());
    EXPECT_EQ(boxes.count(), 0);
    first.port.SetbConnected(false);
    second.SetbConnected(true);
    EXPECT_TRUE(second.bConnected());
}

TEST(MinComPort, WriteAndTransmitCharReachThePeer) {
    PtyPair pty;
    OpenPort open(pty);
    // The carriage return has to arrive unchanged, and the single character must follow the block
    // already written, as the combined read from the peer shows.
    EXPECT_EQ(open.port.Write(QByteArray("#GK\r")), 4);
    EXPECT_TRUE(open.port.TransmitChar('x'));
    EXPECT_EQ(pty.read(), QByteArray("#GK\rx"));
}

// Reads against a peer; the results are the bytes returned, never the time taken.
struct ReadCase {
    const char* name;
    // In milliseconds. The limit for the whole read is multiplier times count plus constant: 50
    // times 5 plus 0 gives 250. The interval limits the gap between bytes. With all three at zero
    // the read waits until count bytes have arrived.
    quint32 interval, multiplier, constant;
    std::vector<std::pair<int, QByteArray>> peer; // delay in ms before each piece
    quint32 count;
    QByteArray expected;
};

class MinComPortRead : public ::testing::TestWithParam<ReadCase> {};

TEST_P(MinComPortRead, ReturnsWhatArrivedWithinTheTimeouts) {
    const ReadCase& c = GetParam();
    PtyPair pty;
    TMinComPort port;
    port.SetasDeviceName(pty.slavePath());
    port.ctoTimeouts()->SetdwReadIntervalTimeout(c.interval);
    port.ctoTimeouts()->SetdwReadTotalTimeoutMultiplier(c.multiplier);
    port.ctoTimeouts()->SetdwReadTotalTimeoutConstant(c.constant);
    ASSERT_TRUE(port.OpenCom());
    // Started only after opening, so the bytes meet a line that already has the port's settings.
    std::thread peer([&] {
        for (const auto& [delay, bytes] : c.peer) {
            std::this_thread::sleep_for(std::chrono::milliseconds(delay));
            pty.write(bytes);
        }
    });
    QByteArray buffer(int(c.count), '\0');
    const qint32 n = port.Read(buffer.data(), c.count);
    // The read can return while the peer is still sleeping, as with the 600 ms gap. The thread
    // uses pty and must be finished before either is destroyed; destroying a joinable thread ends
    // the program.
    peer.join();
    // Running out of time is a normal result with fewer bytes, not a refused call.
    EXPECT_FALSE(port.LastCallRefused());
    EXPECT_EQ(buffer.left(n), c.expected);
}

// The gap cases set an interval but no total limit. With 60 ms, "#GK" comes back long before the
// piece sent 600 ms later, whereas 300 ms of silence before the first byte does no harm. An
// interval of 0xFFFFFFFF with zero totals returns at once with whatever is waiting.
INSTANTIATE_TEST_SUITE_P(
    Timeouts, MinComPortRead,
    ::testing::Values(
        ReadCase{"whole count", 150, 50, 0, {{0, "#GK1\r"}}, 5, "#GK1\r"},
        ReadCase{"whole count in pieces", 0, 0, 0, {{0, "#G"}, {30, "K1"}, {30, "\r"}}, 5, "#GK1\r"},
        ReadCase{"part, then the total runs out", 0, 0, 300, {{0, "#GK"}}, 5, "#GK"},
        ReadCase{"nothing", 150, 50, 0, {}, 5, ""},
        ReadCase{"gaps below the interval", 400, 0, 0, {{0, "#G"}, {50, "K"}, {50, "1\r"}}, 5, "#GK1\r"},
        ReadCase{"gap above the interval", 60, 0, 0, {{0, "#GK"}, {600, "1\r"}}, 5, "#GK"},
        ReadCase{"interval does not start before the first byte", 60, 0, 0, {{300, "#GK1\r"}}, 5, "#GK1\r"},
        ReadCase{"immediate read with nothing waiting", 0xFFFFFFFF, 0, 0, {}, 5, ""}),
    [](const ::testing::TestParamInfo<ReadCase>& param) {
        // GoogleTest accepts only letters, digits and underscores in these names, so "whole count"
        // becomes whole_count. Case names must remain distinct after this replacement.
        std::string name = param.param.name;
        for (char& ch : name)
            if (!std::isalnum(static_cast<unsigned char>(ch)))
                ch = '_';
        return name;
    });

TEST(MinComPort, ImmediateReadReturnsWhatIsWaiting) {
    PtyPair pty;
    TMinComPort port;
    port.SetasDeviceName(pty.slavePath());
    port.ctoTimeouts()->SetdwReadIntervalTimeout(0xFFFFFFFF);
    ASSERT_TRUE(port.OpenCom());
    pty.write("abc");
    char buffer[10] = {};
    qint32 n = 0;
    // An immediate read may come before the bytes do, so it is repeated up to 50 times with 10 ms
    // between tries, about half a second in all.
    for (int i = 0; i < 50 && n == 0; ++i) { // the pty hands bytes over asynchronously
        n = port.Read(buffer, 10);
        if (n == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(QByteArray(buffer, n), QByteArray("abc"));
}

TEST(MinComPort, HangUpMidReadIsARefusedCallNotATimeout) {
    RecordingMessageService boxes;
    PtyPair pty;
    TMinComPort port;
    port.SetasDeviceName(pty.slavePath()); // time-outs all zero: a read would wait for ever
    ASSERT_TRUE(port.OpenCom());
    std::thread peer([&] {
        pty.write("#GI");
        // Gives the read time to take the three bytes before the line goes away.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        pty.hangUp();
    });
    char buffer[8] = {};
    const qint32 n = port.Read(buffer, 8);
    peer.join();
    // Bytes received before the failure are still returned, so a caller must check
    // LastCallRefused() as well as the count to tell a broken line from a short read.
    EXPECT_EQ(QByteArray(buffer, n), QByteArray("#GI"));
    EXPECT_TRUE(port.LastCallRefused());
    EXPECT_FALSE(port.GetLastErrorMsg().isEmpty());
    // Counted before the write below, which is refused too and could add a box of its own.
    EXPECT_EQ(boxes.count(), 1);
    EXPECT_EQ(port.Write(QByteArray("x")), 0);
    EXPECT_TRUE(port.LastCallRefused());
}

TEST(MinComPort, ReceiveOnlyPurgeKeepsTheOutput) {
    PtyPair pty;
    OpenPort open(pty);
    pty.write("stale");
    // Lets the bytes cross to the slave first. If they arrived after the purge, the read below
    // would find them and the test would fail.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_EQ(open.port.Write(QByteArray("out")), 3);
    // The first argument selects the receive side and the second the send side.
    EXPECT_TRUE(open.port.ClearBuffer(true, false));
    // Switches the open port to immediate reads, so the empty result comes from the purge and not
    // from waiting out the 300 ms.
    open.port.ctoTimeouts()->SetdwReadIntervalTimeout(0xFFFFFFFF);
    open.port.ctoTimeouts()->SetdwReadTotalTimeoutConstant(0);
    char buffer[8];
    EXPECT_EQ(open.port.Read(buffer, 8), 0);
    EXPECT_EQ(pty.read(), QByteArray("out"));
}

TEST(MinComPort, ClosingReleasesTheLine) {
    PtyPair pty;
    {
        OpenPort open(pty);
        EXPECT_FALSE(pty.slaveClosed());
        EXPECT_TRUE(open.port.CloseCom());
        EXPECT_TRUE(pty.slaveClosed(500));
        // Closing a port that is already closed reports false. It is then opened again so that the
        // destructor has a line to release.
        EXPECT_FALSE(open.port.CloseCom());
        EXPECT_TRUE(open.port.OpenCom());
    }
    EXPECT_TRUE(pty.slaveClosed(500)); // the destructor disconnects
}

} // namespace
} // namespace orv
