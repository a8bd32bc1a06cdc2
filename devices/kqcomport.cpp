/*
 * Opens one serial device, puts the stored settings on it and moves bytes under time-outs. The
 * setters for line settings store the value first and then try to apply it, so a closed port
 * simply remembers it. OpenCom and the outermost EndUpdate run SetupComPort, which applies all
 * settings and closes the line when one fails. ApplyTimeouts copies the time-outs into
 * activeTimeouts_, the record Read and Write work from. Refusals pass through refuse or
 * refuseWith, which leave the text for GetLastErrorMsg and set lastCallRefused_.
 */
#include "devices/kqcomport.h"

#include "platform/MessageService.h"
#include "platform/StringTable.h"

#include <QCoreApplication>
#include <QThread>

#include <chrono>
#include <climits>
#include <poll.h>
#include <sys/ioctl.h>
#include <system_error>

namespace orv {

namespace {

constexpr quint32 MAXDWORD = 0xFFFFFFFFu;

// "%s" placeholders filled in order.
QString formatS(QString format, const QStringList& args) {
    // The search resumes behind the inserted text, so a "%s" inside an argument is not filled
    // again: "%s: %s" with "a%s" and "b" gives "a%s: b".
    qsizetype from = 0;
    for (const QString& arg : args) {
        const qsizetype at = format.indexOf(QLatin1String("%s"), from);
        if (at < 0)
            break;
        format.replace(at, 2, arg);
        from = at + arg.size();
    }
    return format;
}

// Boxes belong to the main thread; the terminal's polling thread reports through results only.
bool onMainThread() {
    const QCoreApplication* app = QCoreApplication::instance();
    // Without an application object there is no thread to compare with, and the caller counts as
    // the main thread.
    return !app || QThread::currentThread() == app->thread();
}

// Fits a 64-bit span into poll's int argument. A negative span must become 0, because poll takes a
// negative time-out as waiting without end; 3000000000 becomes INT_MAX.
int clampMs(qint64 ms) {
    return ms > INT_MAX ? INT_MAX : int(ms < 0 ? 0 : ms);
}

using Clock = std::chrono::steady_clock;

qint64 msUntil(Clock::time_point deadline) {
    // Rounded up so that 0.4 ms left counts as 1: Read and Write take 0 as the deadline having
    // passed and would otherwise stop early.
    return std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
}

} // namespace

// A constant initializer, so the pointer is ready before the table of stored values in the
// settings source reads it, whatever order the sources are initialized in.
const char* const TMinComPort::kDeviceNameValue = "DeviceName";

// The helper objects receive the port's address before line_ and the setting fields are
// constructed, so their constructors may keep the pointer but must not call back into the port.
TMinComPort::TMinComPort(QObject* owner)
    : QObject(owner), VersionBlockA("TMinComPort"), buffer_(std::make_unique<TMComBuffer>(this)),
      timeouts_(std::make_unique<TMComTimeouts>(this)),
      flowControl_(std::make_unique<TMComFlowControl>(this)),
      matching_(std::make_unique<TComPortDevList>(true)), others_(std::make_unique<TComPortDevList>(true)) {}

TMinComPort::~TMinComPort() {
    // In a destructor the virtual call reaches this class's SetbConnected, not an override of a
    // derived class.
    SetbConnected(false);
}

// --- Properties -------------------------------------------------------------------------------------

void TMinComPort::SetmcpbrBaudRate(_TMinComPortBaudRate value) {
    // The value stays stored even when applying it fails; the setters for parity, stop bits and
    // data bits work the same way. The next SetupComPort tries it again.
    baudRate_ = value;
    ApplyBaudRate();
}

void TMinComPort::SetmcppbParityBits(_TMinComPortParityBits value) {
    parity_ = value;
    ApplyParityBits();
}

void TMinComPort::SetmcpsbStopBits(_TMinComPortStopBits value) {
    stopBits_ = value;
    ApplyStopBits();
}

void TMinComPort::SetnComNr(qint32 value) {
    // Changing the number of an open port would make DevicePath, and so the error box, name a
    // device other than the open one.
    if (!connected_)
        comNr_ = value;
}

void TMinComPort::SetasDeviceName(const QString& value) {
    if (!connected_)
        deviceName_ = value;
}

void TMinComPort::SetmcpdbDataBits(_TMinComPortDataBits value) {
    dataBits_ = value;
    ApplyDataBits();
}

void TMinComPort::SetbConnected(bool value) {
    if (value == connected_)
        return;
    if (value)
        OpenCom();
    else
        CloseCom();
    // Taken from the line, not from the requested value, so a failed open leaves the port
    // unconnected.
    connected_ = line_.isOpen();
}

bool TMinComPort::GetbConnected() {
    // Asks the line each time because the Apply methods already run inside OpenCom, before
    // SetbConnected has updated connected_.
    connected_ = line_.isOpen();
    return connected_;
}

QString TMinComPort::DevicePath() const {
    if (!deviceName_.isEmpty())
        return deviceName_;
    // With neither a name nor a number of at least 1 the path is empty, and OpenCom returns false
    // without touching the line.
    if (comNr_ < 1)
        return {};
    return QStringLiteral("/dev/ttyS%1").arg(qint64(comNr_) - 1);
}

// --- Opening ----------------------------------------------------------------------------------------

bool TMinComPort::OpenCom() {
    const QString path = DevicePath();
    if (path.isEmpty())
        return false;
    if (line_.isOpen())
        CloseCom();
    // This text takes precedence in GetLastErrorMsg; an old one would hide the reason for a
    // failing open.
    unsupportedText_.clear();
    // A missing, busy or foreign device is reported by the result; GetLastErrorMsg says why.
    if (!line_.open(path))
        return false;
    return SetupComPort();
}

bool TMinComPort::CloseCom() {
    return line_.close();
}

bool TMinComPort::SetupComPort() {
    // Stops at the first failing step. The data bits go to the device before the stop bits, so
    // five data bits are in place when the two-stop flag is set for 1.5.
    const bool ok = ApplyBaudRate() && ApplyParityBits() && ApplyDataBits() && ApplyStopBits() &&
                    ApplyFlowControl() && ApplyBuffer() && ApplyTimeouts();
    // A line with only part of its settings is not left open.
    if (!ok)
        CloseCom();
    return ok;
}

// --- Applying settings ------------------------------------------------------------------------------

bool TMinComPort::refuse(int error) {
    // The error is put on the line because GetLastErrorMsg reads it from there, also for codes
    // chosen here such as EBADF. Returning false lets callers write "return refuse(...)".
    line_.setError(error);
    unsupportedText_.clear();
    lastCallRefused_ = true;
    showPortError();
    return false;
}

bool TMinComPort::refuseWith(const QString& text) {
    // Leaves the line's error alone; the text is enough, as GetLastErrorMsg looks at it first, and
    // the next refuse or OpenCom clears it.
    unsupportedText_ = text;
    lastCallRefused_ = true;
    showPortError();
    return false;
}

void TMinComPort::showPortError() {
    if (!onMainThread())
        return;
    showMessage(formatS(LoadStr(31199), {DevicePath(), GetLastErrorMsg()}), LoadStr(31005), MB_OK);
}

void TMinComPort::showException(const QString& message) {
    if (onMainThread())
        showMessage(message, LoadStr(31005), MB_OK);
}

template <class Change> bool TMinComPort::applyLineSetting(Change change) {
    // A closed port or an open update is no refusal: false comes back without a box, and the
    // stored value waits for SetupComPort.
    if (!GetbConnected() || updateCount_ > 0)
        return false;
    // Starting from the device's current attributes keeps the flags that the other settings have
    // put there.
    termios attributes{};
    if (!line_.getAttributes(&attributes))
        return refuse(line_.error());
    // A change that returns false has reported its own reason, so no second box follows, and
    // nothing is written to the device.
    if (!change(attributes))
        return false;
    if (!line_.setAttributes(attributes))
        return refuse(line_.error());
    return true;
}

bool TMinComPort::ApplyBaudRate() {
    // B0 marks a rate without a termios constant. It must not reach cfsetospeed, since B0 as
    // output speed asks the driver to hang up.
    if (SerialLine::standardSpeed(baudRate_) != B0) {
        return applyLineSetting([this](termios& a) {
            ::cfsetispeed(&a, SerialLine::standardSpeed(baudRate_));
            ::cfsetospeed(&a, SerialLine::standardSpeed(baudRate_));
            return true;
        });
    }
    // This path bypasses applyLineSetting, so its guard has to be repeated.
    if (!GetbConnected() || updateCount_ > 0)
        return false;
    return line_.setBaudRate(baudRate_) || refuse(line_.error());
}

void setParityFlags(termios& a, _TMinComPortParityBits parity) {
    // All three flags are cleared first; going from odd to even would otherwise keep PARODD and
    // stay odd.
    a.c_cflag &= ~tcflag_t(PARENB | PARODD | CMSPAR);
    switch (parity) {
    case mcpprNoParity:
        break;
    case mcpprOddParity:
        a.c_cflag |= PARENB | PARODD;
        break;
    case mcpprEvenParity:
        a.c_cflag |= PARENB;
        break;
    case mcpprMarkParity:
        // With CMSPAR the parity bit is constant, and PARODD selects its value: set for mark (1),
        // clear for space (0).
        a.c_cflag |= PARENB | CMSPAR | PARODD;
        break;
    case mcpprSpaceParity:
        a.c_cflag |= PARENB | CMSPAR;
        break;
    }
}

void setDataBitsFlags(termios& a, _TMinComPortDataBits dataBits) {
    // Indexed by the enum value, which must be 0 to 3 for five to eight bits.
    static constexpr tcflag_t kSizes[] = {CS5, CS6, CS7, CS8};
    // The sizes share a bit field and are no independent flags: adding CS6 to a leftover CS7 would
    // give CS8, so the field is cleared before the new size goes in.
    a.c_cflag = (a.c_cflag & ~tcflag_t(CSIZE)) | kSizes[dataBits];
}

// On false the attributes are unchanged, which lets the caller drop them without undoing anything.
bool setStopBitsFlags(termios& a, _TMinComPortStopBits stopBits, _TMinComPortDataBits dataBits) {
    switch (stopBits) {
    case mcpsbOneStopBit:
        a.c_cflag &= ~tcflag_t(CSTOPB);
        return true;
    case mbpsbTwoStopBits:
        a.c_cflag |= CSTOPB;
        return true;
    case mcbsbOneAndAHalfStopBits:
        // The UART sends 1.5 stop bits for its two-stop flag only with 5 data bits.
        if (dataBits != mcpdbFiveDataBits)
            return false;
        a.c_cflag |= CSTOPB;
        return true;
    }
    return false;
}

bool TMinComPort::ApplyParityBits() {
    // The lambda reads the field when applyLineSetting runs it, so the latest stored value is
    // used.
    return applyLineSetting([this](termios& a) {
        setParityFlags(a, parity_);
        return true;
    });
}

bool TMinComPort::ApplyDataBits() {
    return applyLineSetting([this](termios& a) {
        setDataBitsFlags(a, dataBits_);
        return true;
    });
}

bool TMinComPort::ApplyStopBits() {
    return applyLineSetting([this](termios& a) {
        if (setStopBitsFlags(a, stopBits_, dataBits_))
            return true;
        refuseWith(QStringLiteral("1,5 Stoppbits sind nur mit 5 Datenbits möglich"));
        return false;
    });
}

bool TMinComPort::ApplyFlowControl() {
    if (!GetbConnected())
        return false;
    // The plan starts with the device's attributes, so FillDCB changes them in place, and adds
    // what termios cannot hold: the wanted state of DTR and RTS.
    TFlowControlPlan plan;
    if (!line_.getAttributes(&plan.attributes))
        return refuse(line_.error());
    if (!flowControl_ || !flowControl_->FillDCB(&plan)) {
        // A reason in the plan means Linux cannot carry out the setting and is shown; without one
        // the call fails silently.
        if (!plan.unsupported.isEmpty())
            refuseWith(QStringLiteral("Flusssteuerung unter Linux nicht möglich: %1").arg(plan.unsupported));
        return false;
    }
    if (!line_.setAttributes(plan.attributes))
        return refuse(line_.error());
    using Line = TFlowControlPlan::Line;
    // The two modem lines are set after the attributes, each by its own call. Keep leaves a line
    // as it is.
    if (plan.dtr != Line::Keep && !line_.setModemLine(TIOCM_DTR, plan.dtr == Line::Raise))
        return refuse(line_.error());
    if (plan.rts != Line::Keep && !line_.setModemLine(TIOCM_RTS, plan.rts == Line::Raise))
        return refuse(line_.error());
    return true;
}

bool TMinComPort::ApplyBuffer() {
    // Linux has no driver queue sizes to set; the values stay stored.
    return GetbConnected();
}

bool TMinComPort::ApplyTimeouts() {
    if (!GetbConnected())
        return false;
    TMComTimeouts::Record record;
    if (!timeouts_ || !timeouts_->FillCTO(&record))
        return false;
    // Read and Write use this copy, so a changed time-out takes effect only once this method has
    // run on an open port. When it fails, the previous record stays in force.
    activeTimeouts_ = record;
    return true;
}

void TMinComPort::BeginUpdate() {
    // Updates nest. While the count is above 0, applyLineSetting and ApplyBaudRate send nothing to
    // the device, so several settings can change without passing through invalid combinations.
    ++updateCount_;
}

void TMinComPort::EndUpdate() {
    // A surplus call is ignored; a negative count would put later pairs out of step.
    if (updateCount_ <= 0)
        return;
    // Only the outermost call applies. A setting refused here closes the line, because
    // SetupComPort does so.
    if (--updateCount_ == 0)
        SetupComPort();
}

// --- Reading and writing ----------------------------------------------------------------------------

qint32 TMinComPort::Write(const QByteArray& text) {
    // An empty text has a count of 0 and gives -3.
    return Write(text.constData(), quint32(text.size()));
}

qint32 TMinComPort::Write(const void* buffer, quint32 count) {
    if (!buffer || count == 0)
        return -3;
    lastCallRefused_ = false;
    try {
        if (!line_.isOpen()) {
            refuse(EBADF);
            return 0;
        }
        const auto* bytes = static_cast<const char*>(buffer);
        // One deadline for the whole call: multiplier 2 and constant 100 give 50 bytes 200 ms. The
        // product is taken in 64 bits, as it can exceed 32.
        const quint64 total = quint64(activeTimeouts_.WriteTotalTimeoutMultiplier) * count +
                              activeTimeouts_.WriteTotalTimeoutConstant;
        // With both values at zero there is no deadline, and the wait below becomes -1, without
        // end.
        const bool timed =
            activeTimeouts_.WriteTotalTimeoutMultiplier || activeTimeouts_.WriteTotalTimeoutConstant;
        const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(total);
        quint32 done = 0;
        while (done < count) {
            // May take only part of the bytes, so the loop continues behind what is done. EAGAIN
            // or a result of 0 means the queue is full and leads to the wait.
            const ssize_t n = line_.write(bytes + done, count - done);
            if (n > 0) {
                done += quint32(n);
                continue;
            }
            if (n < 0 && line_.error() != EAGAIN) {
                refuse(line_.error());
                break;
            }
            const int wait = timed ? clampMs(msUntil(deadline)) : -1;
            // The deadline counts only when the line takes no more; the bytes sent so far are
            // still returned.
            if (timed && wait == 0)
                break;
            const int events = line_.wait(POLLOUT, wait);
            if (events == 0)
                break; // total time-out
            if (events < 0) {
                refuse(line_.error());
                break;
            }
            if (events & (POLLHUP | POLLERR | POLLNVAL)) {
                refuse(EIO);
                break;
            }
        }
        return qint32(done);
    } catch (const std::exception& e) {
        showException(QString::fromLocal8Bit(e.what()));
        // The count of bytes already sent is lost in this case.
        return -2;
    }
}

qint32 TMinComPort::Read(void* buffer, quint32 count) {
    if (!buffer || count == 0)
        return -3;
    lastCallRefused_ = false;
    try {
        if (!line_.isOpen()) {
            refuse(EBADF);
            return 0;
        }
        auto* bytes = static_cast<char*>(buffer);
        const TMComTimeouts::Record& t = activeTimeouts_;
        // The total time-out runs from the start of the call: multiplier 10 and constant 50 give 4
        // bytes 90 ms.
        const bool timed = t.ReadTotalTimeoutMultiplier || t.ReadTotalTimeoutConstant;
        // The largest interval without a total time-out means no waiting: the call returns what
        // has already arrived, possibly 0 bytes.
        const bool immediate = t.ReadIntervalTimeout == MAXDWORD && !timed;
        const quint64 total = quint64(t.ReadTotalTimeoutMultiplier) * count + t.ReadTotalTimeoutConstant;
        const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(total);
        quint32 done = 0;
        while (done < count) {
            int wait = -1;
            if (immediate) {
                wait = 0;
            } else {
                if (timed) {
                    wait = clampMs(msUntil(deadline));
                    if (wait == 0)
                        break;
                }
                // The interval runs from the last byte received, once the first has come.
                if (done > 0 && t.ReadIntervalTimeout != 0) {
                    // The shorter of the two limits applies. Without a total time-out the first
                    // byte is awaited without end, and the interval limits the gaps after it. An
                    // interval of MAXDWORD is clamped to INT_MAX.
                    const int interval = clampMs(t.ReadIntervalTimeout);
                    wait = wait < 0 ? interval : std::min(wait, interval);
                }
            }
            const int events = line_.wait(POLLIN, wait);
            if (events == 0)
                break; // a time-out, or nothing waiting
            if (events < 0) {
                refuse(line_.error());
                break;
            }
            // Tested before the hang-up flags, which poll can report together with POLLIN, so
            // bytes received before the other side went away are still delivered.
            if (events & POLLIN) {
                const ssize_t n = line_.read(bytes + done, count - done);
                if (n > 0) {
                    done += quint32(n);
                    continue;
                }
                if (n < 0 && line_.error() == EAGAIN)
                    continue;
                refuse(n == 0 ? EIO : line_.error()); // end of file: the other side hung up
                break;
            }
            refuse(EIO); // POLLHUP, POLLERR, POLLNVAL without data
            break;
        }
        return qint32(done);
    } catch (const std::exception& e) {
        showException(QString::fromLocal8Bit(e.what()));
        return -2;
    }
}

bool TMinComPort::TransmitChar(char c) {
    if (!line_.isOpen())
        return false;
    lastCallRefused_ = false;
    // Linux has no priority send: the character goes out at once behind what is already queued.
    if (line_.write(&c, 1) == 1)
        return true;
    // If nothing was sent and the line holds no error, EAGAIN stands in, so GetLastErrorMsg has a
    // text to give.
    return refuse(line_.error() ? line_.error() : EAGAIN);
}

bool TMinComPort::ClearBuffer(bool receive, bool transmit) {
    lastCallRefused_ = false;
    // Clearing nothing succeeds, even on a closed port.
    if (!receive && !transmit)
        return true;
    if (!line_.isOpen())
        return refuse(EBADF);
    const int queue = receive && transmit ? TCIOFLUSH : receive ? TCIFLUSH : TCOFLUSH;
    return line_.flush(queue) || refuse(line_.error());
}

QString TMinComPort::GetLastErrorMsg() const {
    // Comes first because refuseWith does not reset the line's error, which may be left from an
    // earlier call.
    if (!unsupportedText_.isEmpty())
        return unsupportedText_;
    if (line_.error() == 0)
        return {};
    return QString::fromStdString(std::generic_category().message(line_.error()));
}

} // namespace orv
