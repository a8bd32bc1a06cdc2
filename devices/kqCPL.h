#pragma once

#include <QList>
#include <QString>

#include <memory>

namespace orv {

// One serial port of the machine: its kernel name ("ttyS0", "ttyUSB0") and its device path.
class TComPortDev {
public:
    TComPortDev(const QString& portName, const QString& deviceName);
    virtual ~TComPortDev() = default;

    // Sets the port name and derives the number from it.
    virtual void SetasPortName(const QString& portName);
    // "%s (%s)" of port name and device name.
    virtual QString GetasDisplayText() const;

    const QString& asPortName() const { return portName_; }
    // k + 1 for "ttyS<k>" (the number Windows would give the port), 0 for any other name.
    qint32 nPortNr() const { return portNr_; }
    const QString& asDeviceName() const { return deviceName_; }

private:
    QString portName_;
    qint32 portNr_ = 0;
    QString deviceName_;
};

// A list of ports; an owning list frees its entries when it is destroyed.
class TComPortDevList {
public:
    explicit TComPortDevList(bool ownsEntries = true) : owns_(ownsEntries) {}
    virtual ~TComPortDevList();
    TComPortDevList(const TComPortDevList&) = delete;
    TComPortDevList& operator=(const TComPortDevList&) = delete;

    // The entry at index, null outside 0 to Count() - 1.
    virtual TComPortDev* GetComPortDev(int index) const;

    int Count() const { return int(items_.size()); }
    // Appends an entry the list owns (an owning list frees it with itself).
    void Add(std::unique_ptr<TComPortDev> entry) { items_.append(entry.release()); }
    // Appends an entry the list only refers to (in a list that does not own its entries).
    void Add(TComPortDev* entry) { items_.append(entry); }
    bool OwnsObjects() const { return owns_; }

private:
    bool owns_;
    QList<TComPortDev*> items_;
};

} // namespace orv
