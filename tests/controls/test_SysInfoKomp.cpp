/*
 * Tests the system information object and its window against a made-up workstation. The probe
 * answers with fixed files, sizes and printers; the information object turns these into display
 * texts when it is constructed, and the window shows those texts. To test a failure, a test
 * changes the probe and then builds a new object, since the change is read at construction. The
 * probe is declared before the object and the object before the window, because each later one
 * works with a pointer to the one before it.
 */
#include "controls/fsysinfo.h"
#include "controls/SysInfoKomp.h"
#include "platform/MessageService.h"

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

using namespace orv;

namespace {

// A workstation described by fixed answers.
class FakeProbe : public SystemProbe {
public:
    // File contents by path. A path without an entry counts as unreadable, which is different from
    // an empty file.
    QHash<QString, QByteArray> files;
    std::optional<QString> release = QStringLiteral("6.1.158-1-amd64");
    QString arch = QStringLiteral("x86_64");
    // Total bytes first, then free bytes, by mount point. A mount point without an entry stands
    // for a drive whose size cannot be read.
    QHash<QString, std::pair<quint64, quint64>> space;
    QSet<QString> removable;
    std::optional<QString> host = QStringLiteral("praxis-ekg-arbeitsplatz-01");
    QList<Printer> printerList;
    QString defaultName;

    std::optional<QByteArray> readFile(const QString& path) const override {
        if (!files.contains(path))
            return std::nullopt;
        return files.value(path);
    }
    std::optional<QString> kernelRelease() const override { return release; }
    QString machine() const override { return arch; }
    int processorCount() const override { return 4; }
    std::optional<std::pair<quint64, quint64>> diskSpace(const QString& mountPoint) const override {
        if (!space.contains(mountPoint))
            return std::nullopt;
        return space.value(mountPoint);
    }
    // Paths below /etc/ count as files, everything else as a directory. This lets the mount table
    // hold a single mounted file, /etc/hosts, which must not be listed as a drive.
    bool isDirectory(const QString& path) const override { return !path.startsWith(QLatin1String("/etc/")); }
    bool isRemovable(const QString& device) const override { return removable.contains(device); }
    std::optional<QString> hostName() const override { return host; }
    QList<Printer> printers() const override { return printerList; }
    QString defaultPrinter() const override { return defaultName; }
    // 2^47 bytes are 2^27 = 134217728 megabytes, the total virtual memory expected below.
    quint64 addressSpace() const override { return quint64(1) << 47; }
};

constexpr quint64 GiB = quint64(1) << 30;

// Returned by value, so each test can remove or change answers without affecting the others.
FakeProbe workstation() {
    FakeProbe p;
    // The sizes are in kB. MemFree and MemAvailable differ on purpose of the check: only one of
    // them can lead to the expected text for available memory.
    p.files[QStringLiteral("/proc/meminfo")] = "MemTotal:        2097152 kB\n"
                                               "MemFree:          100000 kB\n"
                                               "MemAvailable:     524288 kB\n"
                                               "SwapTotal:       1048576 kB\n"
                                               "SwapFree:         262144 kB\n";
    p.files[QStringLiteral("/proc/self/status")] = "Name:\ttest\nVmSize:\t 1048576 kB\n";
    p.files[QStringLiteral("/proc/cpuinfo")] = "processor\t: 0\nvendor_id\t: GenuineIntel\ncpu family\t: 6\n";
    // Nine mounts, of which six are drives: proc, sysfs and the mounted file /etc/hosts drop out.
    // The mount table writes a space in a path as the octal escape \040, so the USB entry has to
    // come out as "/media/usb stick".
    p.files[QStringLiteral("/proc/self/mounts")] = "proc /proc proc rw 0 0\n"
                                                   "/dev/sda2 / ext4 rw 0 0\n"
                                                   "tmpfs /dev/shm tmpfs rw 0 0\n"
                                                   "/dev/sda2 /etc/hosts ext4 rw 0 0\n"
                                                   "//server/befunde /mnt/befunde cifs rw 0 0\n"
                                                   "/dev/sr0 /media/cdrom iso9660 ro 0 0\n"
                                                   "/dev/sdb1 /media/usb\\040stick vfat rw 0 0\n"
                                                   "sysfs /sys sysfs rw 0 0\n"
                                                   "weird /mnt/x weirdfs rw 0 0\n";
    // There is no entry for /media/cdrom, which makes it a drive without a medium. In contrast,
    // /mnt/x has a readable size that happens to be zero.
    p.space[QStringLiteral("/")] = {100 * GiB, 40 * GiB};
    p.space[QStringLiteral("/dev/shm")] = {GiB, GiB};
    p.space[QStringLiteral("/mnt/befunde")] = {2 * GiB, GiB / 2};
    p.space[QStringLiteral("/media/usb stick")] = {8 * GiB, 4 * GiB};
    p.space[QStringLiteral("/mnt/x")] = {0, 0};
    // Keyed by device, not by mount point, unlike the sizes above.
    p.removable << QStringLiteral("/dev/sdb1");
    // The second printer has no resolution and is still listed, with a substitute text. The third
    // has its flag set to false and is left out of the list altogether. Orientation 1 is shown as
    // Hochformat and 2 as Querformat.
    p.printerList = {{QStringLiteral("Befunddrucker"), true, 600, 1},
                     {QStringLiteral("Etiketten"), true, std::nullopt, 2},
                     {QStringLiteral("Ohne Modus"), false, std::nullopt, std::nullopt}};
    p.defaultName = QStringLiteral("Befunddrucker");
    return p;
}

} // namespace

TEST(KvSysInf, MemoryTextsInMegabytesWithTheDecimalComma) {
    const FakeProbe probe = workstation();
    TKvSysInf info(nullptr, &probe);
    // 2097152 kB / 1024 = 2048 megabytes.
    EXPECT_EQ(info.asTotalPhys, QStringLiteral("2048,00 Mb"));
    // Taken from MemAvailable: 524288 / 1024 = 512. MemFree would give 97,66.
    EXPECT_EQ(info.asAvailPhys, QStringLiteral("512,00 Mb"));
    EXPECT_EQ(info.asTotalPageFile, QStringLiteral("1024,00 Mb"));
    EXPECT_EQ(info.asAvailPageFile, QStringLiteral("256,00 Mb"));
    EXPECT_EQ(info.asTotalVirtual, QStringLiteral("134217728,00 Mb"));
    // The address space less the VmSize of the process: 1048576 kB are 1024 megabytes, and
    // 134217728 - 1024 = 134216704.
    EXPECT_EQ(info.asAvailVirtual, QStringLiteral("134216704,00 Mb"));
    EXPECT_DOUBLE_EQ(TKvSysInf::BytesToMegaBytes(3 * GiB), 3072.0);
}

TEST(KvSysInf, LinuxIsAnUnknownPlatformWithKernelVersionAndPatchAsBuild) {
    FakeProbe probe = workstation();
    TKvSysInf info(nullptr, &probe);
    // The release 6.1.158-1-amd64 is split: 6.1 goes into the version text and 158 into the build.
    // The space at the end belongs to the expected text.
    EXPECT_EQ(info.asOSVersion, QStringLiteral("Version kann nicht ermittelt werden 6.1 "));
    EXPECT_EQ(info.asBuild, QStringLiteral("158"));
    EXPECT_EQ(info.asAnzCPU, QStringLiteral("4"));
    EXPECT_EQ(info.asArchitektur, QString()) << "64-bit identifiers are outside the named list";
    EXPECT_EQ(info.asModell, QString());
    EXPECT_EQ(info.asVendorID, QStringLiteral("GenuineIntel"));

    // Takes away the kernel release and the processor file and switches to a 32-bit machine name.
    // Only the object built afterwards sees this; a missing source gives an error text or an empty
    // field, and construction still succeeds.
    probe.release.reset();
    probe.arch = QStringLiteral("i686");
    probe.files.remove(QStringLiteral("/proc/cpuinfo"));
    TKvSysInf failed(nullptr, &probe);
    EXPECT_EQ(failed.asOSVersion, QStringLiteral("Fehler bei der Versionsabfrage"));
    EXPECT_EQ(failed.asBuild, QString());
    EXPECT_EQ(failed.asArchitektur, QStringLiteral("Intel"));
    EXPECT_EQ(failed.asVendorID, QStringLiteral("Fehler Registrierung"));
}

TEST(KvSysInf, DrivesAreMountPointsWithTypeTextsAndSizes) {
    const FakeProbe probe = workstation();
    TKvSysInf info(nullptr, &probe);
    // Sorted by mount point, not in the order of the mount table, where /mnt/befunde comes before
    // /media/cdrom. The indexes used below follow this sorted list: 2 is the CD drive and 4 the
    // network drive.
    EXPECT_EQ(info.slDisk,
              QStringList({"/(Fest)", "/dev/shm(RAM Disk)", "/media/cdrom(CD-ROM)",
                           "/media/usb stick(entfernbar)", "/mnt/befunde(Netzwerk)", "/mnt/x(unbekannt)"}));
    // 100 GiB are 100 * 1024 = 102400 megabytes.
    EXPECT_EQ(info.slTotalBytes.value(0), QStringLiteral("102400,00 Mb"));
    EXPECT_EQ(info.slFreeBytes.value(0), QStringLiteral("40960,00 Mb"));
    EXPECT_EQ(info.slTotalBytes.value(2), QStringLiteral("Fehler !!")) << "CD drive without a medium";
    EXPECT_EQ(info.slFreeBytes.value(2), QStringLiteral("Fehler !!"));
    EXPECT_EQ(info.slFreeBytes.value(4), QStringLiteral("512,00 Mb"));
    // The lists run in parallel, one entry per drive. A drive without a readable size must still
    // add its error text, or later sizes would move to the wrong drive.
    EXPECT_EQ(info.slTotalBytes.size(), info.slDisk.size());
}

TEST(KvSysInf, PrintersWithResolutionOrientationAndDefault) {
    FakeProbe probe = workstation();
    TKvSysInf info(nullptr, &probe);
    EXPECT_EQ(info.slPrinter, QStringList({"Befunddrucker", "Etiketten"}));
    EXPECT_EQ(info.slAufloesung, QStringList({"600", "Nicht verfügbar"}));
    EXPECT_EQ(info.slAusrichtung, QStringList({"Hochformat", "Querformat"}));
    EXPECT_EQ(info.asDefaultPrinter, QStringLiteral("Befunddrucker"));

    probe.defaultName.clear();
    probe.printerList.clear();
    TKvSysInf none(nullptr, &probe);
    EXPECT_TRUE(none.slPrinter.isEmpty());
    EXPECT_EQ(none.asDefaultPrinter, QStringLiteral("Fehler Registry"));

    // The printers are put back first, so the empty list can only come from the missing computer
    // name.
    probe.printerList = workstation().printerList;
    probe.host.reset();
    TKvSysInf nameless(nullptr, &probe);
    EXPECT_TRUE(nameless.slPrinter.isEmpty()) << "no computer name, no printers examined";
}

TEST(KvSysInf, VersionBlockAndEvi) {
    const FakeProbe probe = workstation();
    TKvSysInf info(nullptr, &probe);
    // The setter accepts the text but does not change the version; the next line reads the
    // built-in one.
    info.SetasVersion(QStringLiteral("9.99.999"));
    EXPECT_EQ(info.asVersion(), QStringLiteral("1.05.002"));
    QStringList list;
    info.EVI(&list, 1);
    EXPECT_EQ(list, QStringList({"KvSysInf                             1.05.002     22.08.2002"}));
}

TEST(SysInfoWindow, ShowsTheSnapshotInItsGroups) {
    const FakeProbe probe = workstation();
    TKvSysInf info(nullptr, &probe);
    TfmSysInfo w(&info);
    EXPECT_EQ(w.windowTitle(), QStringLiteral("Systeminfo"));
    EXPECT_EQ(w.size(), QSize(491, 361));
    // Positions and sizes in pixels. Both columns end at the same height: 240 + 73 on the left and
    // 120 + 193 on the right are both 313, which leaves room for the button at 320.
    const struct {
        const char* name;
        const char* title;
        QRect geometry;
    } groups[] = {{"gbFestplatten", "Festplatte(n)", {8, 8, 233, 105}},
                  {"gbDrucker", "Drucker", {8, 120, 233, 113}},
                  {"gbBetriebssystem", "Betriebssystem", {8, 240, 233, 73}},
                  {"gbProzessor", "Prozessor", {248, 8, 233, 105}},
                  {"gbSpeicher", "Speicher", {248, 120, 233, 193}}};
    for (const auto& g : groups) {
        auto* box = w.findChild<QGroupBox*>(QLatin1String(g.name));
        ASSERT_NE(box, nullptr) << g.name;
        EXPECT_EQ(box->title(), QString::fromUtf8(g.title));
        EXPECT_EQ(box->geometry(), g.geometry);
    }
    EXPECT_EQ(w.findChild<QComboBox*>(QStringLiteral("cbDisk"))->currentText(), QStringLiteral("/(Fest)"));
    EXPECT_EQ(w.findChild<QLineEdit*>(QStringLiteral("edTotalBytes"))->text(),
              QStringLiteral("102400,00 Mb"));
    // Selecting another drive has to refresh the detail fields at once; index 2 is the CD drive,
    // whose sizes cannot be read.
    w.cbDisk->setCurrentIndex(2);
    EXPECT_EQ(w.edFreeBytes->text(), QStringLiteral("Fehler !!"));
    w.cbPrinter->setCurrentIndex(1);
    EXPECT_EQ(w.findChild<QLineEdit*>(QStringLiteral("edAufloesung"))->text(),
              QStringLiteral("Nicht verfügbar"));
    EXPECT_EQ(w.edAusrichtung->text(), QStringLiteral("Querformat"));
    EXPECT_EQ(w.findChild<QLabel*>(QStringLiteral("lbDefaultPrinter"))->text(),
              QStringLiteral("Befunddrucker"));
    EXPECT_EQ(w.edVersion->text(), info.asOSVersion);
    // The version and vendor fields can be edited while the memory field is read-only, so the
    // fields do not share one setting.
    EXPECT_FALSE(w.edVersion->isReadOnly());
    EXPECT_FALSE(w.edVendorID->isReadOnly());
    EXPECT_TRUE(w.edTotalPhys->isReadOnly());
    EXPECT_EQ(w.edTotalPhys->palette().color(QPalette::Text), QColor(0, 128, 128)) << "teal";
    EXPECT_EQ(w.edVersion->palette().color(QPalette::Text), QColor(128, 0, 128)) << "purple";
    EXPECT_EQ(w.edAufloesung->palette().color(QPalette::Text), QColor(255, 0, 0)) << "red";
    EXPECT_EQ(w.lbDefaultPrinter->palette().color(QPalette::WindowText), QColor(0, 0, 128)) << "navy";
    auto* ok = w.findChild<QPushButton*>(QStringLiteral("bbtnOK"));
    ASSERT_NE(ok, nullptr);
    // Centred in the window: (491 - 100) / 2 = 195.5, rounded to 196.
    EXPECT_EQ(ok->geometry(), QRect(196, 320, 100, 25));
}

TEST(SysInfoWindow, EmptyListsLeaveTheDetailFieldsEmpty) {
    FakeProbe probe = workstation();
    // Without a mount table there are no drives, and the next line removes the printers too. With
    // nothing to select, the window must not reach into the empty lists for its details.
    probe.files.remove(QStringLiteral("/proc/self/mounts"));
    probe.printerList.clear();
    TKvSysInf info(nullptr, &probe);
    TfmSysInfo w(&info);
    EXPECT_EQ(w.edTotalBytes->text(), QString());
    EXPECT_EQ(w.edAufloesung->text(), QString());
}

TEST(SysInfoWindow, ExecuteShowsModallyAndOkCloses) {
    const FakeProbe probe = workstation();
    TKvSysInf info(nullptr, &probe);
    bool seen = false;
    // Execute() blocks until the window is closed, so the check has to be queued beforehand. The
    // zero timer fires once the event loop of the modal window runs, and its click on OK is what
    // lets Execute() return.
    QTimer::singleShot(0, [&] {
        TfmSysInfo* w = info.Window();
        ASSERT_NE(w, nullptr);
        seen = w->isVisible() && w->isModal();
        w->bbtnOK->click();
    });
    info.Execute();
    EXPECT_TRUE(seen);
    // The window exists only while Execute() runs; a pointer taken from Window() must not be kept
    // beyond that.
    EXPECT_EQ(info.Window(), nullptr);
}
