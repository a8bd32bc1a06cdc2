#pragma once

#include "platform/VersionBlock.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <utility>

namespace orv {

class TfmSysInfo;

// Where the workstation snapshot comes from. The default reads Linux (/proc, uname, statvfs, the
// print system); tests hand in a fake. Each question answers nullopt where the system has no answer.
class SystemProbe {
public:
    struct Printer {
        QString name;
        bool hasDeviceMode = true;
        std::optional<int> printQuality; // dots per inch
        std::optional<int> orientation;  // 1 portrait, 2 landscape
    };

    virtual ~SystemProbe() = default;
    virtual std::optional<QByteArray> readFile(const QString& path) const;
    virtual std::optional<QString> kernelRelease() const;
    virtual QString machine() const;
    virtual int processorCount() const;
    // Total and free bytes of the file system mounted at a path.
    virtual std::optional<std::pair<quint64, quint64>> diskSpace(const QString& mountPoint) const;
    virtual bool isDirectory(const QString& path) const;
    // Whether the block device (a /dev path) is removable media.
    virtual bool isRemovable(const QString& device) const;
    virtual std::optional<QString> hostName() const;
    virtual QList<Printer> printers() const;
    virtual QString defaultPrinter() const;
    // Size of the process's user address space in bytes.
    virtual quint64 addressSpace() const;

    // The probe TKvSysInf and TMemStatus use when none is given.
    static const SystemProbe& host();
};

// The global memory status in the shape of the system's memory-status record.
struct MemoryStatus {
    quint32 memoryLoad = 0; // percent in use
    quint64 totalPhys = 0;
    quint64 availPhys = 0;
    quint64 totalPageFile = 0;
    quint64 availPageFile = 0;
    quint64 totalVirtual = 0;
    quint64 availVirtual = 0;
};

// Physical memory from /proc/meminfo (MemTotal, MemAvailable), the paging file as swap (SwapTotal,
// SwapFree) and the virtual memory as the process's address space less its mapped size (VmSize).
MemoryStatus readMemoryStatus(const SystemProbe& probe);

// Snapshot of the workstation, taken when the component is created: memory, operating-system version,
// processors, drives (mount points) with sizes and types, printers and the default printer. Execute
// shows it in TfmSysInfo.
class TKvSysInf : public QObject, public VersionBlockA {
    Q_OBJECT
public:
    explicit TKvSysInf(QObject* owner = nullptr, const SystemProbe* probe = nullptr);
    ~TKvSysInf() override;

    QString asTotalPhys, asAvailPhys, asTotalPageFile, asAvailPageFile, asTotalVirtual, asAvailVirtual;
    QString asOSVersion;
    QString asBuild;
    QString asAnzCPU;
    QString asArchitektur;
    QString asModell;
    QString asVendorID;
    QString asDefaultPrinter;
    QStringList slDisk, slTotalBytes, slFreeBytes;
    QStringList slPrinter, slAufloesung, slAusrichtung;

    // Shows the snapshot modally. A failure while the window is shown is reported in a box.
    void Execute();
    static double BytesToMegaBytes(quint64 bytes);
    // "2048,00 Mb": two decimals with the decimal comma.
    static QString MegaBytesText(quint64 bytes);
    // The type text of a mounted file system: "(Fest)", "(Netzwerk)" ...; empty for file systems that
    // are not drives at all (proc, sysfs, cgroup and the like).
    static std::optional<QString> DriveTypeText(const QString& fsType, bool removable);

    // The window while Execute shows it.
    TfmSysInfo* Window() const { return window_; }

private:
    void GetSysInfo();

    const SystemProbe& probe_;
    TfmSysInfo* window_ = nullptr;
};

} // namespace orv
