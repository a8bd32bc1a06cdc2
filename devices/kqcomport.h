#pragma once

#include "devices/ComPortTypes.h"
#include "devices/kqcombuffer.h"
#include "devices/kqComFlowControl.h"
#include "devices/kqcomtimeouts.h"
#include "devices/kqCPL.h"
#include "devices/SerialLine.h"
#include "platform/VersionBlock.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>

namespace orv {

class IniFile;
class Registry;

// The termios flags of one line setting; the Apply operations change only these in the device's
// settings. 1.5 stop bits exist only with 5 data bits (the UART's two-stop flag): false otherwise.
void setParityFlags(termios& attributes, _TMinComPortParityBits parity);
void setDataBitsFlags(termios& attributes, _TMinComPortDataBits dataBits);
bool setStopBitsFlags(termios& attributes, _TMinComPortStopBits stopBits, _TMinComPortDataBits dataBits);

// One serial line of the machine: line settings, flow control, buffer sizes and time-outs, blocking
// reads and writes with those time-outs. The device is named by asDeviceName (a path such as a link
// below /dev/serial/by-id) or, when that is empty, by the port number n >= 1 as "/dev/ttyS<n-1>".
//
// The port holds the line for its handle alone. A refused system call shows the port error box (only on
// the main thread; elsewhere the result and GetLastErrorMsg report it). No lock of its own: one thread at
// a time.
class TMinComPort : public QObject, public VersionBlockA {
public:
    explicit TMinComPort(QObject* owner = nullptr);
    ~TMinComPort() override;

    // Properties
    _TMinComPortBaudRate mcpbrBaudRate() const { return baudRate_; }
    _TMinComPortParityBits mcppbParityBits() const { return parity_; }
    _TMinComPortStopBits mcpsbStopBits() const { return stopBits_; }
    _TMinComPortDataBits mcpdbDataBits() const { return dataBits_; }
    TMComTimeouts* ctoTimeouts() const { return timeouts_.get(); }
    TMComBuffer* cbBuffer() const { return buffer_.get(); }
    TMComFlowControl* cfcFlowControl() const { return flowControl_.get(); }
    qint32 nComNr() const { return comNr_; }
    const QString& asDeviceName() const { return deviceName_; }
    bool bConnected() { return GetbConnected(); }

    // Virtual setters in this order.
    virtual void SetmcpbrBaudRate(_TMinComPortBaudRate value);
    virtual void SetmcppbParityBits(_TMinComPortParityBits value);
    virtual void SetmcpsbStopBits(_TMinComPortStopBits value);
    virtual void SetnComNr(qint32 value);
    virtual void SetbConnected(bool value);
    virtual void SetmcpdbDataBits(_TMinComPortDataBits value);
    // Ignored while connected, like the port number.
    void SetasDeviceName(const QString& value);

    // The device the port opens: asDeviceName, else "/dev/ttyS<nComNr-1>", empty for neither.
    QString DevicePath() const;

    bool OpenCom();
    bool CloseCom();
    bool SetupComPort();
    bool GetbConnected();

    bool ApplyBaudRate();
    bool ApplyParityBits();
    bool ApplyDataBits();
    bool ApplyStopBits();
    bool ApplyFlowControl();
    bool ApplyBuffer();
    bool ApplyTimeouts();

    void BeginUpdate();
    void EndUpdate();

    qint32 Write(const QByteArray& text);
    // Bytes written or read, -3 for a null buffer or a zero count. A refused call (the line hung up
    // included) gives the count transferred before it; LastCallRefused() tells it from a time-out.
    qint32 Write(const void* buffer, quint32 count);
    qint32 Read(void* buffer, quint32 count);
    bool TransmitChar(char c);
    bool ClearBuffer(bool receive, bool transmit);
    // The system's text for this port's last failing call, or the text naming a setting Linux cannot
    // carry out; empty when nothing failed.
    QString GetLastErrorMsg() const;
    // Whether the last Read, Write, TransmitChar or ClearBuffer was refused by the system.
    bool LastCallRefused() const { return lastCallRefused_; }

    // Settings storage
    void StoreSettings(_TSettingsStoreType type, const QString& location, const QString& subLocation);
    void LoadSettings(_TSettingsStoreType type, const QString& location, const QString& subLocation);
    bool SetRegistry(Registry* registry, const QString& path, const QString& subKey, const QString& name);
    bool StoreRegistry(Registry* registry);
    bool LoadRegistry(Registry* registry);
    bool StoreIniFile(IniFile* ini, const QString& section);
    bool LoadIniFile(IniFile* ini, const QString& section);

    // Port list: the machine's serial ports from /sys/class/tty, sorted by name without case, split by
    // whether the device path contains one of the comma-separated filter words. Appends to the port's
    // two lists; any of the four text lists may be null.
    bool EnumComPorts(const QString& filter, QStringList* matchingPorts, QStringList* matchingDevices,
                      QStringList* otherPorts, QStringList* otherDevices);
    static bool SplitPortDev(const QString& entry, QString& portName, QString& deviceName);
    TComPortDevList* MatchingPorts() const { return matching_.get(); }
    TComPortDevList* OtherPorts() const { return others_.get(); }
    // For tests: other folders in place of /sys/class/tty and /dev (empty: the real ones).
    static void SetEnumerationRoots(const QString& sysClassTty, const QString& dev);

    // Text forms of the stored settings.
    static QString StopBitsToStr(_TMinComPortStopBits value);
    static QString DataBitsToStr(_TMinComPortDataBits value);
    static QString ParityBitsToStr(_TMinComPortParityBits value);
    static QString FlowControlToStr(_TMinComPortFlowControl value);
    static QString DTRToStr(_TMinComPortDTRFlowControl value);
    static QString RTSToStr(_TMinComPortRTSFlowControl value);
    static _TMinComPortStopBits StrToStopBits(const QString& text);
    static _TMinComPortDataBits StrToDataBits(const QString& text);
    static _TMinComPortParityBits StrToParityBits(const QString& text);
    static _TMinComPortFlowControl StrToFlowControl(const QString& text);
    static _TMinComPortDTRFlowControl StrToDTR(const QString& text);
    static _TMinComPortRTSFlowControl StrToRTS(const QString& text);

    // Stored-value name of the device path (after the 23 values of the Windows original).
    static const char* const kDeviceNameValue;

private:
    template <class Change> bool applyLineSetting(Change change);
    void showPortError();
    void showException(const QString& message);
    bool refuse(int error);
    bool refuseWith(const QString& text);

    std::unique_ptr<TMComBuffer> buffer_;
    std::unique_ptr<TMComTimeouts> timeouts_;
    std::unique_ptr<TMComFlowControl> flowControl_;
    std::unique_ptr<TComPortDevList> matching_;
    std::unique_ptr<TComPortDevList> others_;

    _TMinComPortBaudRate baudRate_ = 1200;
    _TMinComPortParityBits parity_ = mcpprNoParity;
    _TMinComPortStopBits stopBits_ = mcpsbOneStopBit;
    _TMinComPortDataBits dataBits_ = mcpdbEightDataBits;
    qint32 comNr_ = 0;
    QString deviceName_;
    qint32 updateCount_ = 0;
    bool connected_ = false;
    SerialLine line_;
    QString unsupportedText_; // the last refusal that was no system call
    bool lastCallRefused_ = false;
    TMComTimeouts::Record activeTimeouts_; // set on the open line by ApplyTimeouts
};

} // namespace orv
