/*
 * Gathers a text snapshot of a Linux workstation and shows it in a modal window. SystemProbe puts
 * single questions to the kernel, the file systems and the print system; readMemoryStatus turns
 * the answers about memory into byte counts, and TKvSysInf::GetSysInfo formats the results into
 * strings and lists. The constructor takes the snapshot, so its values date from that moment and
 * not from the call of Execute. GetSysInfo appends to its lists without clearing them and
 * therefore counts on their being empty. The drive lists and the printer lists each belong
 * together by index, so an entry goes into every list of its group or into none.
 */
#include "controls/SysInfoKomp.h"

#include "controls/fsysinfo.h"
#include "platform/MessageService.h"
#include "platform/StringTable.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QPageLayout>
#include <QPrinter>
#include <QPrinterInfo>
#include <QRegularExpression>

#include <sys/resource.h>
#include <sys/statvfs.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <exception>
#include <numeric>

namespace orv {

namespace {

enum Text {
    kDialogFailed = 19010,
    kVersionQueryFailed = 19011,
    kVersionUnknown = 19016,
    kRegistryError = 19017,
    kSizeError = 19018,
    kTypeUnknown = 19019,
    kTypeRemovable = 19021,
    kTypeFixed = 19022,
    kTypeRemote = 19023,
    kTypeCdRom = 19024,
    kTypeRamDisk = 19025,
    kNotAvailableLower = 19028,
    kPortrait = 19029,
    kLandscape = 19030,
    kDefaultPrinterError = 19031,
    kMegaBytes = 19032,
};

// Turns a field such as /media/My\040Disk into /media/My Disk. An escape stands for one byte, not
// one character, so the bytes are collected first and decoded as UTF-8 in one go; decoding
// piecemeal would break multi-byte letters.
QString unescapeMountField(const QByteArray& field) {
    // /proc/mounts writes blanks, tabs, newlines and backslashes as three-digit octal escapes.
    QByteArray out;
    for (int i = 0; i < field.size(); ++i) {
        // Three characters must follow the backslash, hence i + 3 < size. A shorter tail or one
        // that is not octal is copied as it stands.
        if (field[i] == '\\' && i + 3 < field.size()) {
            bool ok = false;
            const int code = field.mid(i + 1, 3).toInt(&ok, 8);
            if (ok) {
                out.append(char(code));
                i += 3;
                continue;
            }
        }
        out.append(field[i]);
    }
    return QString::fromUtf8(out);
}

// Reads one line of the form used in /proc/meminfo and /proc/self/status: "MemTotal:  2048 kB"
// splits into 2048 and kB and gives 2097152. The colon in the prefix keeps a key from matching a
// longer name that begins with it. A missing key gives 0, which only the found flag tells apart
// from a real 0.
quint64 meminfoBytes(const QByteArray& text, const char* key, bool* found = nullptr) {
    const QByteArray prefix = QByteArray(key) + ':';
    for (const QByteArray& line : text.split('\n')) {
        if (line.startsWith(prefix)) {
            const QList<QByteArray> parts = line.mid(prefix.size()).simplified().split(' ');
            if (found)
                *found = true;
            const quint64 value = parts.value(0).toULongLong();
            return parts.value(1) == "kB" ? value * 1024 : value;
        }
    }
    if (found)
        *found = false;
    return 0;
}

} // namespace

// ---- the Linux probe ----

std::optional<QByteArray> SystemProbe::readFile(const QString& path) const {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return std::nullopt;
    return f.readAll();
}

std::optional<QString> SystemProbe::kernelRelease() const {
    utsname u{};
    if (uname(&u) != 0)
        return std::nullopt;
    return QString::fromLocal8Bit(u.release);
}

QString SystemProbe::machine() const {
    utsname u{};
    if (uname(&u) != 0)
        return {};
    return QString::fromLocal8Bit(u.machine);
}

int SystemProbe::processorCount() const {
    // sysconf gives -1 on failure; the lower bound turns that into one processor.
    return int(qMax(1L, sysconf(_SC_NPROCESSORS_ONLN)));
}

std::optional<std::pair<quint64, quint64>> SystemProbe::diskSpace(const QString& mountPoint) const {
    struct statvfs s {};
    if (statvfs(QFile::encodeName(mountPoint).constData(), &s) != 0)
        return std::nullopt;
    // Block counts are in units of f_frsize and are widened to 64 bits before multiplying. f_bfree
    // also counts the blocks reserved for the superuser, so the free figure can exceed what an
    // ordinary user may fill.
    return std::make_pair(quint64(s.f_blocks) * s.f_frsize, quint64(s.f_bfree) * s.f_frsize);
}

bool SystemProbe::isDirectory(const QString& path) const {
    return QFileInfo(path).isDir();
}

bool SystemProbe::isRemovable(const QString& device) const {
    if (!device.startsWith(QLatin1String("/dev/")))
        return false;
    // Device names may be symbolic links, as under /dev/mapper; the canonical path ends in the
    // kernel's own name, which /sys/class/block uses. It is empty when the device node does not
    // exist.
    QString name = QFileInfo(device).canonicalFilePath().section(QLatin1Char('/'), -1);
    if (name.isEmpty())
        return false;
    // A partition's flag sits on its disk: /sys/class/block/sdb1/../removable.
    for (const QString& candidate : {QStringLiteral("/sys/class/block/%1/removable").arg(name),
                                     QStringLiteral("/sys/class/block/%1/../removable").arg(name)}) {
        // The first flag file that can be read decides, so a whole disk is answered by its own
        // flag and a partition goes on to the parent directory.
        if (const auto flag = readFile(candidate))
            return flag->trimmed() == "1";
    }
    return false;
}

std::optional<QString> SystemProbe::hostName() const {
    char buffer[256] = {};
    if (gethostname(buffer, sizeof buffer - 1) != 0)
        return std::nullopt;
    return QString::fromLocal8Bit(buffer);
}

QList<SystemProbe::Printer> SystemProbe::printers() const {
    QList<Printer> list;
    for (const QPrinterInfo& info : QPrinterInfo::availablePrinters()) {
        Printer p;
        p.name = info.printerName();
        QPrinter printer(info, QPrinter::HighResolution);
        if (printer.isValid()) {
            p.printQuality = printer.resolution();
            p.orientation = printer.pageLayout().orientation() == QPageLayout::Landscape ? 2 : 1;
        } else {
            p.hasDeviceMode = false;
        }
        list << p;
    }
    return list;
}

QString SystemProbe::defaultPrinter() const {
    return QPrinterInfo::defaultPrinterName();
}

quint64 SystemProbe::addressSpace() const {
    rlimit limit{};
    if (getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
        return quint64(limit.rlim_cur);
    // The user half of a 64-bit process's address space with 4-level page tables (47 bits); a 32-bit
    // process has 3 GiB.
    return sizeof(void*) == 8 ? (quint64(1) << 47) : (quint64(3) << 30);
}

const SystemProbe& SystemProbe::host() {
    static const SystemProbe probe;
    return probe;
}

MemoryStatus readMemoryStatus(const SystemProbe& probe) {
    MemoryStatus m;
    if (const auto meminfo = probe.readFile(QStringLiteral("/proc/meminfo"))) {
        m.totalPhys = meminfoBytes(*meminfo, "MemTotal");
        bool found = false;
        m.availPhys = meminfoBytes(*meminfo, "MemAvailable", &found);
        // Kernels that do not report MemAvailable get an estimate: free memory plus the buffers
        // and page cache that can be given back. The test is on the flag, since a reported 0 is a
        // valid answer.
        if (!found)
            m.availPhys = meminfoBytes(*meminfo, "MemFree") + meminfoBytes(*meminfo, "Buffers") +
                          meminfoBytes(*meminfo, "Cached");
        m.totalPageFile = meminfoBytes(*meminfo, "SwapTotal");
        m.availPageFile = meminfoBytes(*meminfo, "SwapFree");
        // Guards the division when MemTotal is missing. The inner minimum keeps the unsigned
        // subtraction from wrapping when more is available than the total; 8000 total with 6000
        // available gives 2000 * 100 / 8000 = 25.
        if (m.totalPhys > 0)
            m.memoryLoad = quint32((m.totalPhys - qMin(m.availPhys, m.totalPhys)) * 100 / m.totalPhys);
    }
    m.totalVirtual = probe.addressSpace();
    quint64 used = 0;
    if (const auto status = probe.readFile(QStringLiteral("/proc/self/status")))
        used = meminfoBytes(*status, "VmSize");
    m.availVirtual = m.totalVirtual - qMin(used, m.totalVirtual);
    return m;
}

// ---- the component ----

TKvSysInf::TKvSysInf(QObject* owner, const SystemProbe* probe)
    : QObject(owner), VersionBlockA("TKvSysInf"), probe_(probe ? *probe : SystemProbe::host()) {
    // Needs probe_, which the initialiser list has set by now. It refers to the caller's object
    // and does not copy it, so that object must still exist whenever it is asked.
    GetSysInfo();
}

TKvSysInf::~TKvSysInf() = default;

double TKvSysInf::BytesToMegaBytes(quint64 bytes) {
    return double(bytes) * (1.0 / 1024) * (1.0 / 1024);
}

QString TKvSysInf::MegaBytesText(quint64 bytes) {
    // QString::number writes a point and no thousands separators whatever the locale, so one
    // replacement gives the comma: 1572864 bytes become 1.50 and then 1,50 plus the unit text.
    return QString::number(BytesToMegaBytes(bytes), 'f', 2).replace(QLatin1Char('.'), QLatin1Char(',')) +
           LoadStr(kMegaBytes);
}

// The lists are tested from top to bottom, and the removable flag counts only for the formats in
// the fixed list: a vfat stick is removable, an nfs share is remote either way. A type in none of
// the lists is still shown as a drive of unknown type, so a further pseudo file system has to be
// added to the first list to stay hidden.
std::optional<QString> TKvSysInf::DriveTypeText(const QString& fsType, bool removable) {
    static const QStringList pseudo = {
        "proc",       "sysfs",         "devtmpfs",   "devpts",     "cgroup",          "cgroup2",
        "mqueue",     "debugfs",       "tracefs",    "securityfs", "pstore",          "bpf",
        "configfs",   "fusectl",       "hugetlbfs",  "autofs",     "binfmt_misc",     "nsfs",
        "efivarfs",   "selinuxfs",     "rpc_pipefs", "squashfs",   "fuse.gvfsd-fuse", "fuse.portal",
        "fuse.lxcfs", "overlayfs-meta"};
    static const QStringList fixed = {"ext2", "ext3",   "ext4",     "xfs",  "btrfs", "jfs",   "reiserfs",
                                      "f2fs", "zfs",    "bcachefs", "ntfs", "ntfs3", "hfs",   "hfsplus",
                                      "ufs",  "nilfs2", "overlay",  "vfat", "exfat", "msdos", "fuseblk"};
    static const QStringList remote = {"nfs",  "nfs4",      "cifs",       "smb3", "smbfs", "ncpfs",      "9p",
                                       "ceph", "glusterfs", "fuse.sshfs", "afs",  "davfs", "fuse.rclone"};
    if (pseudo.contains(fsType))
        return std::nullopt;
    if (fsType == QLatin1String("iso9660") || fsType == QLatin1String("udf"))
        return LoadStr(kTypeCdRom);
    if (fsType == QLatin1String("tmpfs") || fsType == QLatin1String("ramfs"))
        return LoadStr(kTypeRamDisk);
    if (remote.contains(fsType))
        return LoadStr(kTypeRemote);
    if (fixed.contains(fsType))
        return LoadStr(removable ? kTypeRemovable : kTypeFixed);
    return LoadStr(kTypeUnknown);
}

void TKvSysInf::GetSysInfo() {
    // 1. Memory.
    const MemoryStatus m = readMemoryStatus(probe_);
    asTotalPhys = MegaBytesText(m.totalPhys);
    asAvailPhys = MegaBytesText(m.availPhys);
    asTotalPageFile = MegaBytesText(m.totalPageFile);
    asAvailPageFile = MegaBytesText(m.availPageFile);
    asTotalVirtual = MegaBytesText(m.totalVirtual);
    asAvailVirtual = MegaBytesText(m.availVirtual);

    // 2. Version: Linux is none of the known platforms, so its name is the unknown-platform text,
    // followed by the kernel's major and minor version and an empty service-pack text; the build is
    // the kernel's patch level.
    if (const auto release = probe_.kernelRelease()) {
        // A release of "6.8.0-45-generic" yields 6, 8 and 0. Absent groups capture an empty text,
        // whose toInt is 0, so "6.1" gets build 0. The mask keeps the low 16 bits of the build.
        const QRegularExpressionMatch v =
            QRegularExpression(QStringLiteral("^(\\d+)(?:\\.(\\d+))?(?:\\.(\\d+))?")).match(*release);
        const int major = v.captured(1).toInt();
        const int minor = v.captured(2).toInt();
        const int build = v.captured(3).toInt() & 0xFFFF;
        asOSVersion = LoadStr(kVersionUnknown) + QLatin1Char(' ') + QString::number(major) +
                      QLatin1Char('.') + QString::number(minor) + QLatin1Char(' ');
        asBuild = QString::number(build);
    } else {
        asOSVersion = LoadStr(kVersionQueryFailed);
    }

    // 3. Processors. The architecture names follow the 32-bit processor identifiers; 64-bit machines
    // have identifiers outside that list and leave the text empty.
    asAnzCPU = QString::number(probe_.processorCount());
    const QString machine = probe_.machine();
    if (QRegularExpression(QStringLiteral("^i[3-6]86$")).match(machine).hasMatch())
        asArchitektur = QStringLiteral("Intel");
    else if (machine.startsWith(QLatin1String("mips")) && !machine.contains(QLatin1String("64")))
        asArchitektur = QStringLiteral("Mips");
    else if (machine.startsWith(QLatin1String("alpha")))
        asArchitektur = QStringLiteral("Alpha");
    else if (machine == QLatin1String("ppc") || machine == QLatin1String("powerpc"))
        asArchitektur = QStringLiteral("PowerPC");

    // 4. Model: no known platform, so none.
    asModell.clear();

    // 5. Vendor.
    if (const auto cpuinfo = probe_.readFile(QStringLiteral("/proc/cpuinfo"))) {
        // The file repeats its block for each processor, so the first vendor_id is enough. A
        // readable file without that line leaves the text empty; the error text is for an
        // unreadable file.
        for (const QByteArray& line : cpuinfo->split('\n')) {
            const int colon = line.indexOf(':');
            if (colon > 0 && line.left(colon).trimmed() == "vendor_id") {
                asVendorID = QString::fromUtf8(line.mid(colon + 1).trimmed());
                break;
            }
        }
    } else {
        asVendorID = LoadStr(kRegistryError);
    }

    // 6. Drives: every mounted file system that is a drive, ordered by mount point as drive letters are;
    // a mount point mounted over again shows what is mounted last.
    if (const auto mounts = probe_.readFile(QStringLiteral("/proc/self/mounts"))) {
        QStringList points, types, devices;
        for (const QByteArray& line : mounts->split('\n')) {
            const QList<QByteArray> fields = line.split(' ');
            if (fields.size() < 3)
                continue;
            const QString point = unescapeMountField(fields[1]);
            const int at = int(points.indexOf(point));
            if (at >= 0) {
                types[at] = QString::fromUtf8(fields[2]);
                devices[at] = unescapeMountField(fields[0]);
            } else {
                points << point;
                types << QString::fromUtf8(fields[2]);
                devices << unescapeMountField(fields[0]);
            }
        }
        // Sorts indexes rather than the lists, which leaves the three lists aligned. Mount points
        // are unique by now, so the order is unambiguous.
        QList<int> order(points.size());
        std::iota(order.begin(), order.end(), 0);
        std::sort(order.begin(), order.end(), [&](int a, int b) { return points[a] < points[b]; });
        for (int i : order) {
            const auto type = DriveTypeText(types[i], probe_.isRemovable(devices[i]));
            // Both tests come before the first append, so a skipped mount leaves no gap in the
            // lists. A single file can be a mount point too, as in containers, and is not a drive.
            if (!type || !probe_.isDirectory(points[i]))
                continue;
            if (const auto space = probe_.diskSpace(points[i])) {
                slTotalBytes << MegaBytesText(space->first);
                slFreeBytes << MegaBytesText(space->second);
            } else {
                slTotalBytes << LoadStr(kSizeError);
                slFreeBytes << LoadStr(kSizeError);
            }
            slDisk << points[i] + *type;
        }
    }

    // 7.-10. Printers, examined only when the computer name can be read. An empty printer list is a
    // successful enumeration and lists nothing.
    if (probe_.hostName()) {
        for (const SystemProbe::Printer& p : probe_.printers()) {
            if (!p.hasDeviceMode)
                continue;
            slPrinter << p.name;
            slAufloesung << (p.printQuality ? QString::number(*p.printQuality) : LoadStr(kNotAvailableLower));
            if (!p.orientation)
                slAusrichtung << LoadStr(kNotAvailableLower);
            else if (*p.orientation == 1)
                slAusrichtung << LoadStr(kPortrait);
            else if (*p.orientation == 2)
                slAusrichtung << LoadStr(kLandscape);
            else
                slAusrichtung << LoadStr(kNotAvailableLower); // keeps the lists in step
        }
    }

    // 11. Default printer; the print system that names none has no answer.
    asDefaultPrinter = probe_.defaultPrinter();
    if (asDefaultPrinter.isEmpty())
        asDefaultPrinter = LoadStr(kDefaultPrinterError);
}

void TKvSysInf::Execute() {
    // Declared outside the try block so that the delete below runs after a reported failure too;
    // it is still null when the constructor threw, and deleting null does nothing.
    TfmSysInfo* window = nullptr;
    try {
        window = new TfmSysInfo(this);
        window_ = window;
        window->exec();
    } catch (const std::exception&) {
        showMessage(LoadStr(kDialogFailed), QCoreApplication::applicationName(), MB_OK);
    }
    delete window;
    window_ = nullptr;
}

} // namespace orv
