/*
 * Tests how a serial port component keeps its settings and finds the ports of the machine. The
 * settings tests store a configured port to an ini file or the registry-like store, check the raw
 * entries, and load them into a second port that must come out equal. Others feed in missing,
 * mistyped or unreadable values and check what the port keeps. The enumeration tests point the
 * component at a fake device tree through static roots, which have to be reset afterwards because
 * later tests share them.
 */
#include "devices/kqcomport.h"
#include "platform/IniFile.h"
#include "platform/MessageService.h"
#include "platform/Registry.h"

#include "tests/support/ScopedConfigFolder.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace orv {
namespace {

// The order matters: the tests compare this list with the names read back from the ini section and
// from the registry key, so a new, removed or moved value in the stored format has to be changed
// here too.
const char* const kValueNames[] = {"ComNr",
                                   "BaudRate",
                                   "StopBits",
                                   "DataBits",
                                   "Parity",
                                   "FlowControl",
                                   "Buffer.OutputSize",
                                   "Buffer.InputSize",
                                   "Timeouts.ReadInterval",
                                   "Timeouts.ReadTotalMultiplier",
                                   "Timeouts.ReadTotalConstant",
                                   "Timeouts.WriteTotalMultiplier",
                                   "Timeouts.WriteTotalConstant",
                                   "FlowControl.ControlRTS",
                                   "FlowControl.ControlDTR",
                                   "FlowControl.DSRSensitivity",
                                   "FlowControl.OutCTSFlow",
                                   "FlowControl.OutDSRFlow",
                                   "FlowControl.TxContinueOnXoff",
                                   "FlowControl.XonXoffIn",
                                   "FlowControl.XonXoffOut",
                                   "FlowControl.XoffChar",
                                   "FlowControl.XonChar",
                                   "DeviceName"};

QStringList valueNames() {
    QStringList names;
    for (const char* n : kValueNames)
        names << QString::fromLatin1(n);
    return names;
}

// A port with every setting away from its default (and sizes and characters beyond the signed ranges).
void configure(TMinComPort& port) {
    port.SetnComNr(4);
    port.SetmcpbrBaudRate(57600);
    port.SetmcpsbStopBits(mbpsbTwoStopBits);
    port.SetmcpdbDataBits(mcpdbSevenDataBits);
    port.SetmcppbParityBits(mcpprOddParity);
    port.SetasDeviceName(QStringLiteral("/dev/serial/by-id/usb-RFID_Leser-if00-port0"));
    TMComFlowControl& fc = *port.cfcFlowControl();
    fc.SetmcpfcFlowControl(mcpfcCustom);
    fc.SetmcpdtrfcControlDTR(mcpdtrEnable);
    fc.SetmcprtsfcControlRTS(mcprtsToggle);
    fc.SetbDSRSensitivity(true);
    fc.SetbOutCTSFlow(true);
    fc.SetbTxContinueOnXoff(true);
    fc.SetbXonXoffIn(true);
    // 0xA0 is 160, which as a signed 8-bit number is 160 - 256 = -96. The ini test expects that
    // text.
    fc.SetcXoffChar(char(0xA0));
    fc.SetcXonChar(7);
    port.cbBuffer()->SetdwInBufferSize(50);
    // Above the signed 32-bit range: 0xFFFFFFF0 is 4294967280, and minus 4294967296 that is -16,
    // the number both stores are expected to hold. Loading has to turn it back into the unsigned
    // size.
    port.cbBuffer()->SetdwOutBufferSize(0xFFFFFFF0u);
    TMComTimeouts& t = *port.ctoTimeouts();
    t.SetdwReadIntervalTimeout(0xFFFFFFFFu);
    t.SetdwReadTotalTimeoutMultiplier(11);
    t.SetdwReadTotalTimeoutConstant(22);
    t.SetdwWriteTotalTimeoutMultiplier(33);
    t.SetdwWriteTotalTimeoutConstant(4444);
}

// Compares through the getters with EXPECT rather than ASSERT, so one run reports each setting
// that differs instead of stopping at the first. A setting added to the port needs a line here, or
// the round-trip tests will not notice its loss.
void expectSameSettings(TMinComPort& a, TMinComPort& b) {
    EXPECT_EQ(a.nComNr(), b.nComNr());
    EXPECT_EQ(a.mcpbrBaudRate(), b.mcpbrBaudRate());
    EXPECT_EQ(a.mcpsbStopBits(), b.mcpsbStopBits());
    EXPECT_EQ(a.mcpdbDataBits(), b.mcpdbDataBits());
    EXPECT_EQ(a.mcppbParityBits(), b.mcppbParityBits());
    EXPECT_EQ(a.asDeviceName(), b.asDeviceName());
    const TMComFlowControl &fa = *a.cfcFlowControl(), &fb = *b.cfcFlowControl();
    EXPECT_EQ(fa.mcpfcFlowControl(), fb.mcpfcFlowControl());
    EXPECT_EQ(fa.mcpdtrfcControlDTR(), fb.mcpdtrfcControlDTR());
    EXPECT_EQ(fa.mcprtsfcControlRTS(), fb.mcprtsfcControlRTS());
    EXPECT_EQ(fa.bDSRSensitivity(), fb.bDSRSensitivity());
    EXPECT_EQ(fa.bOutCTSFlow(), fb.bOutCTSFlow());
    EXPECT_EQ(fa.bOutDSRFlow(), fb.bOutDSRFlow());
    EXPECT_EQ(fa.bTxContinueOnXoff(), fb.bTxContinueOnXoff());
    EXPECT_EQ(fa.bXonXoffIn(), fb.bXonXoffIn());
    EXPECT_EQ(fa.bXonXoffOut(), fb.bXonXoffOut());
    EXPECT_EQ(fa.cXoffChar(), fb.cXoffChar());
    EXPECT_EQ(fa.cXonChar(), fb.cXonChar());
    EXPECT_EQ(a.cbBuffer()->dwInBufferSize(), b.cbBuffer()->dwInBufferSize());
    EXPECT_EQ(a.cbBuffer()->dwOutBufferSize(), b.cbBuffer()->dwOutBufferSize());
    const TMComTimeouts &ta = *a.ctoTimeouts(), &tb = *b.ctoTimeouts();
    EXPECT_EQ(ta.dwReadIntervalTimeout(), tb.dwReadIntervalTimeout());
    EXPECT_EQ(ta.dwReadTotalTimeoutMultiplier(), tb.dwReadTotalTimeoutMultiplier());
    EXPECT_EQ(ta.dwReadTotalTimeoutConstant(), tb.dwReadTotalTimeoutConstant());
    EXPECT_EQ(ta.dwWriteTotalTimeoutMultiplier(), tb.dwWriteTotalTimeoutMultiplier());
    EXPECT_EQ(ta.dwWriteTotalTimeoutConstant(), tb.dwWriteTotalTimeoutConstant());
}

// Checks the stored text itself before the round trip, since a store and a load that were wrong in
// the same way would still agree with each other.
TEST(ComPortSettings, IniFileSectionHoldsEveryValueInOrderAndLoadsBackEqual) {
    RecordingMessageService boxes;
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("port.ini"));
    TMinComPort stored;
    stored.setObjectName(QStringLiteral("COMPort"));
    configure(stored);
    stored.StoreSettings(sstIniFile, file, QStringLiteral("Terminal"));

    IniFile ini(file);
    // The section name is the given name, a dot and the object name: "Terminal" and "COMPort" give
    // "Terminal.COMPort".
    EXPECT_EQ(ini.readSection(QStringLiteral("Terminal.COMPort")), valueNames());
    EXPECT_EQ(ini.readString(QStringLiteral("Terminal.COMPort"), QStringLiteral("Parity"), {}),
              QStringLiteral("Odd"));
    EXPECT_EQ(ini.readString(QStringLiteral("Terminal.COMPort"), QStringLiteral("Buffer.OutputSize"), {}),
              QStringLiteral("-16"));
    EXPECT_EQ(ini.readString(QStringLiteral("Terminal.COMPort"), QStringLiteral("FlowControl.XoffChar"), {}),
              QStringLiteral("-96"));
    EXPECT_EQ(
        ini.readString(QStringLiteral("Terminal.COMPort"), QStringLiteral("FlowControl.OutCTSFlow"), {}),
        QStringLiteral("1"));

    // A fresh port starts from defaults, so equality can only come from the file. It needs the
    // same object name, because that is part of the section name.
    TMinComPort loaded;
    loaded.setObjectName(QStringLiteral("COMPort"));
    loaded.LoadSettings(sstIniFile, file, QStringLiteral("Terminal"));
    expectSameSettings(stored, loaded);
    EXPECT_EQ(boxes.count(), 0);
}

TEST(ComPortSettings, NoSectionNameUsesTheComponentName) {
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("port.ini"));
    TMinComPort port;
    port.setObjectName(QStringLiteral("COMPort"));
    port.StoreSettings(sstIniFile, file, QString());
    // 24 is the number of entries in kValueNames. With an empty section name the object name
    // stands alone, without a leading dot.
    EXPECT_EQ(IniFile(file).readSection(QStringLiteral("COMPort")).size(), 24);
}

TEST(ComPortSettings, ConfigurationStoreKeyLoadsBackEqual) {
    // Declared first and so destroyed last, after the ports and the registry object that work on
    // the configuration store.
    test::ScopedConfigFolder config;
    RecordingMessageService boxes;
    TMinComPort stored;
    stored.setObjectName(QStringLiteral("COMPort"));
    configure(stored);
    stored.StoreSettings(sstRegistry, QStringLiteral("HKLM\\SOFTWARE\\Orvelle\\Geraete"),
                         QStringLiteral("RFID"));

    Registry registry(RegRoot::LocalMachine);
    // The path's first part picks the root, and the section and the object name follow as subkeys:
    // "HKLM\SOFTWARE\Orvelle\Geraete" with "RFID" and "COMPort" ends at this key.
    ASSERT_TRUE(registry.openKeyReadOnly(QStringLiteral("\\SOFTWARE\\Orvelle\\Geraete\\RFID\\COMPort")));
    EXPECT_EQ(registry.valueNames(), valueNames());
    // Parity is kept as text and the flags as integers. The types are part of the format, as
    // loading refuses a value of the wrong type.
    EXPECT_EQ(registry.valueType(QStringLiteral("Parity")), RegType::String);
    EXPECT_EQ(registry.valueType(QStringLiteral("FlowControl.XonXoffIn")), RegType::Integer);
    EXPECT_EQ(registry.readInteger(QStringLiteral("Buffer.OutputSize")), -16);

    TMinComPort loaded;
    loaded.setObjectName(QStringLiteral("COMPort"));
    // Stored under the short root name and loaded under the long one, so the test also shows that
    // both spellings lead to the same key.
    loaded.LoadSettings(sstRegistry, QStringLiteral("HKEY_LOCAL_MACHINE\\SOFTWARE\\Orvelle\\Geraete"),
                        QStringLiteral("RFID"));
    expectSameSettings(stored, loaded);
    EXPECT_EQ(boxes.count(), 0);
}

// Loading from a key without values fills it from the port's present settings instead of failing.
// The changed baud rate of 115200 proves that the current setting is written, and the port keeps
// it too.
TEST(ComPortSettings, EmptyKeyIsCompletedWithEveryValue) {
    test::ScopedConfigFolder config;
    RecordingMessageService boxes;
    TMinComPort port;
    port.setObjectName(QStringLiteral("COMPort"));
    port.SetmcpbrBaudRate(115200);
    port.LoadSettings(sstRegistry, QStringLiteral("HKCU\\Software\\Test"), QString());
    Registry registry(RegRoot::CurrentUser);
    ASSERT_TRUE(registry.openKeyReadOnly(QStringLiteral("\\Software\\Test\\COMPort")));
    EXPECT_EQ(registry.valueNames(), valueNames());
    EXPECT_EQ(registry.readInteger(QStringLiteral("BaudRate")), 115200);
    EXPECT_EQ(registry.readString(QStringLiteral("StopBits")), QStringLiteral("1"));
    EXPECT_EQ(registry.readString(QStringLiteral("FlowControl")), QStringLiteral("None"));
    EXPECT_EQ(port.mcpbrBaudRate(), 115200);
    EXPECT_EQ(boxes.count(), 0);
}

TEST(ComPortSettings, ValueOfTheWrongTypeStopsLoadingWithABox) {
    test::ScopedConfigFolder config;
    RecordingMessageService boxes;
    {
        // The block ends this registry object before the port opens the same key through another
        // one.
        Registry registry(RegRoot::CurrentUser);
        ASSERT_TRUE(registry.openKey(QStringLiteral("\\Software\\Test\\COMPort"), true));
        registry.writeInteger(QStringLiteral("ComNr"), 2);
        // The right number but as a string, where the port expects an integer. It sits between
        // ComNr and Parity in the reading order, which lets the test see what was loaded before
        // and after the failure.
        registry.writeString(QStringLiteral("BaudRate"), QStringLiteral("9600"));
        registry.writeString(QStringLiteral("Parity"), QStringLiteral("Even"));
    }
    TMinComPort port;
    port.setObjectName(QStringLiteral("COMPort"));
    Registry registry(RegRoot::CurrentUser);
    // SetRegistry opens the key for the port, and LoadRegistry then reads from whatever key is
    // open, so the calls must come in this order. They are made directly here because the test
    // needs the result of LoadRegistry.
    ASSERT_TRUE(
        port.SetRegistry(&registry, QStringLiteral("HKCU\\Software\\Test"), QString(), port.objectName()));
    EXPECT_FALSE(port.LoadRegistry(&registry));
    // Values read before the failure stay in the port; loading does not roll back. A caller that
    // gets false may hold a mix of stored and earlier settings.
    EXPECT_EQ(port.nComNr(), 2);                      // before the failing value
    EXPECT_EQ(port.mcppbParityBits(), mcpprNoParity); // after it: not loaded
    ASSERT_EQ(boxes.count(), 1);
    EXPECT_EQ(boxes.last().caption, QStringLiteral("Fehler"));
}

TEST(ComPortSettings, PathWithoutBackslashOpensNothing) {
    test::ScopedConfigFolder config;
    RecordingMessageService boxes;
    TMinComPort port;
    port.setObjectName(QStringLiteral("COMPort"));
    Registry registry;
    // "HKCU" alone has no backslash to separate the root from a key path, so SetRegistry gives
    // false and leaves the registry object without an open key.
    EXPECT_FALSE(port.SetRegistry(&registry, QStringLiteral("HKCU"), QString(), QStringLiteral("COMPort")));
    EXPECT_FALSE(registry.hasOpenKey());
    port.StoreSettings(sstRegistry, QStringLiteral("HKCU"), QString());
    EXPECT_EQ(boxes.count(), 0); // storing writes nothing and says nothing
    port.LoadSettings(sstRegistry, QStringLiteral("HKCU"), QString());
    EXPECT_EQ(boxes.count(), 1); // loading fails at its first value
}

// The word readers ignore case and skip leading blanks and control characters, as "  \tMARK" and
// "\x01handshake" show, but the rest must match whole: "Even " and "Spaces" both fall back to no
// parity. The number readers skip nothing, so " 2" gives the fallback of one stop bit and eight
// data bits. Unknown text is no error for any reader; it yields that reader's fallback.
TEST(ComPortSettings, TextReaders) {
    struct Case {
        const char* text;
        int parity, flow, dtr, rts, stop, data;
    };
    // -1: the reader is not asked for this text.
    const Case cases[] = {
        {"odd", mcpprOddParity, -1, -1, -1, -1, -1},
        {"  \tMARK", mcpprMarkParity, -1, -1, -1, -1, -1},
        {"Even ", mcpprNoParity, -1, -1, -1, -1, -1},
        {"Spaces", mcpprNoParity, -1, -1, -1, -1, -1},
        {" hardware", -1, mcpfcHardware, -1, -1, -1, -1},
        {"SOFTWARE", -1, mcpfcSoftware, -1, -1, -1, -1},
        {"custom", -1, mcpfcCustom, -1, -1, -1, -1},
        {"xyz", -1, mcpfcNone, mcpdtrDisable, mcprtsDisable, mcpsbOneStopBit, mcpdbEightDataBits},
        {"\x01handshake", -1, -1, mcpdtrHandshake, mcprtsHandshake, -1, -1},
        {"Toggle", -1, -1, mcpdtrDisable, mcprtsToggle, -1, -1},
        {"enable", -1, -1, mcpdtrEnable, mcprtsEnable, -1, -1},
        {"1", -1, -1, -1, -1, mcpsbOneStopBit, -1},
        {"1.5", -1, -1, -1, -1, mcbsbOneAndAHalfStopBits, -1},
        {"1,5", -1, -1, -1, -1, mcbsbOneAndAHalfStopBits, -1},
        {"1.50", -1, -1, -1, -1, mcpsbOneStopBit, -1},
        {"2", -1, -1, -1, -1, mbpsbTwoStopBits, -1},
        {" 2", -1, -1, -1, -1, mcpsbOneStopBit, mcpdbEightDataBits},
        {"5", -1, -1, -1, -1, -1, mcpdbFiveDataBits},
        {"7", -1, -1, -1, -1, -1, mcpdbSevenDataBits},
        {"9", -1, -1, -1, -1, -1, mcpdbEightDataBits},
    };
    // The columns differ where the readers do: "Toggle" is known for RTS but falls back to
    // disabled for DTR, and "1.5" and "1,5" both mean one and a half stop bits while "1.50" falls
    // back to one.
    for (const Case& c : cases) {
        const QString t = QString::fromLatin1(c.text);
        // Checks only the columns that are not -1, which works as long as the expected enumerators
        // are not negative.
        if (c.parity >= 0) {
            EXPECT_EQ(TMinComPort::StrToParityBits(t), c.parity) << c.text;
        }
        if (c.flow >= 0) {
            EXPECT_EQ(TMinComPort::StrToFlowControl(t), c.flow) << c.text;
        }
        if (c.dtr >= 0) {
            EXPECT_EQ(TMinComPort::StrToDTR(t), c.dtr) << c.text;
        }
        if (c.rts >= 0) {
            EXPECT_EQ(TMinComPort::StrToRTS(t), c.rts) << c.text;
        }
        if (c.stop >= 0) {
            EXPECT_EQ(TMinComPort::StrToStopBits(t), c.stop) << c.text;
        }
        if (c.data >= 0) {
            EXPECT_EQ(TMinComPort::StrToDataBits(t), c.data) << c.text;
        }
    }
    // Writing uses the point, although reading takes the comma as well.
    EXPECT_EQ(TMinComPort::StopBitsToStr(mcbsbOneAndAHalfStopBits), QStringLiteral("1.5"));
    EXPECT_EQ(TMinComPort::DataBitsToStr(mcpdbSixDataBits), QStringLiteral("6"));
    EXPECT_EQ(TMinComPort::ParityBitsToStr(mcpprSpaceParity), QStringLiteral("Space"));
}

// An ini number that cannot be read leaves the setting as it was: "schnell" keeps 4800, while the
// valid ComNr in the same section is applied. In the registry test a value of the wrong type ends
// the loading instead.
TEST(ComPortSettings, IniNumberThatIsNoNumberKeepsTheSetting) {
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("port.ini"));
    IniFile ini(file);
    ini.writeString(QStringLiteral("COMPort"), QStringLiteral("BaudRate"), QStringLiteral("schnell"));
    ini.writeString(QStringLiteral("COMPort"), QStringLiteral("ComNr"), QStringLiteral("3"));
    TMinComPort port;
    port.setObjectName(QStringLiteral("COMPort"));
    port.SetmcpbrBaudRate(4800);
    port.LoadSettings(sstIniFile, file, QString());
    EXPECT_EQ(port.mcpbrBaudRate(), 4800);
    EXPECT_EQ(port.nComNr(), 3);
}

// A fake /sys/class/tty and /dev: a UART, a placeholder, a USB adapter with a by-id link, a modem.
class ComPortList : public ::testing::Test {
protected:
    // Builds the tree below a temporary folder. Four entries have a device folder, and of these
    // only ttyS1 is expected to be left out of the lists, because of its type 0.
    void SetUp() override {
        const QString sys = root.filePath(QStringLiteral("sys"));
        const QString dev = root.filePath(QStringLiteral("dev"));
        // Creates the sys entry and a plain file as its device node. A null type writes no type
        // file, as for the USB and modem entries. The lambda must return void because ASSERT_TRUE
        // leaves it with a bare return.
        auto makeTty = [&](const QString& name, const char* type, bool device) {
            QDir().mkpath(sys + QLatin1Char('/') + name + (device ? QStringLiteral("/device") : QString()));
            if (type) {
                QFile f(sys + QLatin1Char('/') + name + QStringLiteral("/type"));
                ASSERT_TRUE(f.open(QIODevice::WriteOnly));
                f.write(type);
            }
            QFile node(dev + QLatin1Char('/') + name);
            ASSERT_TRUE(node.open(QIODevice::WriteOnly));
        };
        // Has to come before the makeTty calls: it also creates the dev folder itself, which they
        // need for their node files and do not create.
        QDir().mkpath(dev + QStringLiteral("/serial/by-id"));
        makeTty(QStringLiteral("ttyS0"), "4\n", true);
        makeTty(QStringLiteral("ttyS1"), "0\n", true);
        makeTty(QStringLiteral("ttyUSB0"), nullptr, true);
        makeTty(QStringLiteral("ttyACM0"), nullptr, true);
        // Has a node but no device folder, so the enumeration is expected to pass over it.
        makeTty(QStringLiteral("tty0"), nullptr, false);
        // The target is relative to the link's own folder: from dev/serial/by-id two steps up lead
        // to dev, and so to dev/ttyUSB0.
        ASSERT_TRUE(QFile::link(QStringLiteral("../../ttyUSB0"),
                                dev + QStringLiteral("/serial/by-id/usb-FTDI_RFID-if00-port0")));
        // The roots are static and apply to every TMinComPort, not just to one object, so TearDown
        // has to reset them with empty strings.
        TMinComPort::SetEnumerationRoots(sys, dev);
        devRoot = dev;
    }
    void TearDown() override { TMinComPort::SetEnumerationRoots(QString(), QString()); }

    QTemporaryDir root;
    QString devRoot;
};

TEST_F(ComPortList, ListsRealPortsSortedWithByIdNames) {
    TMinComPort port;
    QStringList ports, devices, otherPorts, otherDevices;
    ASSERT_TRUE(port.EnumComPorts(QString(), &ports, &devices, &otherPorts, &otherDevices));
    EXPECT_EQ(ports,
              QStringList({QStringLiteral("ttyACM0"), QStringLiteral("ttyS0"), QStringLiteral("ttyUSB0")}));
    // The two lists run in parallel: the device at an index belongs to the port at that index.
    // ttyUSB0 gives its by-id link instead of its plain node, and the other two, having no link,
    // give the node.
    EXPECT_EQ(devices, QStringList({devRoot + QStringLiteral("/ttyACM0"), devRoot + QStringLiteral("/ttyS0"),
                                    devRoot + QStringLiteral("/serial/by-id/usb-FTDI_RFID-if00-port0")}));
    EXPECT_TRUE(otherPorts.isEmpty());
    EXPECT_TRUE(otherDevices.isEmpty());
    // Fatal on a mismatch, because the lines below dereference entries by index.
    ASSERT_EQ(port.MatchingPorts()->Count(), 3);
    EXPECT_EQ(port.MatchingPorts()->GetComPortDev(1)->nPortNr(), 1); // ttyS0 is what COM1 was
    // Index 0 is ttyACM0, which has no COM counterpart and so gets the number 0.
    EXPECT_EQ(port.MatchingPorts()->GetComPortDev(0)->nPortNr(), 0);
    EXPECT_EQ(port.MatchingPorts()->GetComPortDev(1)->GetasDisplayText(),
              QStringLiteral("ttyS0 (%1/ttyS0)").arg(devRoot));
    // An index outside 0 to Count() - 1 gives a null pointer, here tested one past the end and
    // below zero.
    EXPECT_EQ(port.MatchingPorts()->GetComPortDev(3), nullptr);
    EXPECT_EQ(port.MatchingPorts()->GetComPortDev(-1), nullptr);
}

TEST_F(ComPortList, FilterWordsSplitTheListAndRepeatedCallsAppendToThePortsLists) {
    TMinComPort port;
    QStringList ports, otherPorts, otherDevices;
    // The filter is a comma-separated list, and one matching word is enough. "ttyACM" matches a
    // port name, whereas "FTDI" occurs only in the by-id link of ttyUSB0, so the device name is
    // searched too. A list that is not wanted may be null.
    ASSERT_TRUE(
        port.EnumComPorts(QStringLiteral("FTDI,ttyACM"), &ports, nullptr, &otherPorts, &otherDevices));
    EXPECT_EQ(ports, QStringList({QStringLiteral("ttyACM0"), QStringLiteral("ttyUSB0")}));
    EXPECT_EQ(otherPorts, QStringList({QStringLiteral("ttyS0")}));
    EXPECT_EQ(otherDevices, QStringList({devRoot + QStringLiteral("/ttyS0")}));
    // Case matters in the filter.
    ASSERT_TRUE(port.EnumComPorts(QStringLiteral("ftdi"), &ports, nullptr, &otherPorts, nullptr));
    // The caller's lists are emptied at each call, so the two ports of the first call are gone.
    EXPECT_TRUE(ports.isEmpty());
    EXPECT_EQ(otherPorts.size(), 3);
    // The component's own lists grow instead: matching 2 + 0, and others 1 from the first call
    // plus 3 from the second. Code that wants one call's result should read the lists it passed
    // in.
    EXPECT_EQ(port.MatchingPorts()->Count(), 2);
    EXPECT_EQ(port.OtherPorts()->Count(), 1 + 3);
}

TEST_F(ComPortList, SecondCallDoublesThePortsListsButNotTheGivenOnes) {
    TMinComPort port;
    QStringList ports;
    ASSERT_TRUE(port.EnumComPorts(QString(), &ports, nullptr, nullptr, nullptr));
    ASSERT_TRUE(port.EnumComPorts(QString(), &ports, nullptr, nullptr, nullptr));
    EXPECT_EQ(ports.size(), 3);
    // Three ports from each of the two calls; nothing removes the duplicates.
    EXPECT_EQ(port.MatchingPorts()->Count(), 6);
}

TEST(ComPortListErrors, UnreadableFolderShowsTheSystemMessageAndGivesFalse) {
    RecordingMessageService boxes;
    TMinComPort::SetEnumerationRoots(QStringLiteral("/nonexistent/class/tty"), QStringLiteral("/dev"));
    TMinComPort port;
    // The old entry shows that the caller's list is emptied even when the enumeration fails.
    QStringList ports{QStringLiteral("old")};
    EXPECT_FALSE(port.EnumComPorts(QString(), &ports, nullptr, nullptr, nullptr));
    // Reset before the checks, since the ASSERT below would leave the test early and the missing
    // folder would stay set for later tests.
    TMinComPort::SetEnumerationRoots(QString(), QString());
    EXPECT_TRUE(ports.isEmpty());
    ASSERT_EQ(boxes.count(), 1);
    EXPECT_EQ(boxes.last().text, QStringLiteral("No such file or directory"));
    // The mask cuts the flags down to the modality bits, so the check does not depend on the box's
    // icon or buttons.
    EXPECT_EQ(boxes.last().flags & MB_MODEMASK, MB_TASKMODAL);
}

// A port and its device are joined by "###". Text without that separator is still accepted and
// counts as a port name alone.
TEST(ComPortListErrors, SplitPortDev) {
    QString port, device;
    EXPECT_TRUE(TMinComPort::SplitPortDev(QStringLiteral("ttyS0###/dev/ttyS0"), port, device));
    EXPECT_EQ(port, QStringLiteral("ttyS0"));
    EXPECT_EQ(device, QStringLiteral("/dev/ttyS0"));
    EXPECT_TRUE(TMinComPort::SplitPortDev(QStringLiteral("ttyUSB0"), port, device));
    EXPECT_EQ(port, QStringLiteral("ttyUSB0"));
    // The device still held "/dev/ttyS0" from the first call, so this shows that the output is
    // cleared, not merely left untouched.
    EXPECT_TRUE(device.isEmpty());
}

} // namespace
} // namespace orv
