#pragma once

#include <QtGlobal>

namespace orv {

class TMinComPort;

// The five time-outs of a serial port, in milliseconds, with the meaning they have on Windows:
// - a read ends when its count has arrived, when the total time-out (multiplier x count + constant,
//   used when either is non-zero) has run out, or when after the first byte the interval (when
//   non-zero) passed without another byte; all zero waits for the count;
// - an interval of 0xFFFFFFFF with both read totals zero returns at once with what is waiting;
// - a write ends when all is written or its total time-out has run out.
class TMComTimeouts {
public:
    // The system's time-out record, members in this order.
    struct Record {
        quint32 ReadIntervalTimeout = 0;
        quint32 ReadTotalTimeoutMultiplier = 0;
        quint32 ReadTotalTimeoutConstant = 0;
        quint32 WriteTotalTimeoutMultiplier = 0;
        quint32 WriteTotalTimeoutConstant = 0;
    };

    explicit TMComTimeouts(TMinComPort* port) : port_(port) {}
    virtual ~TMComTimeouts() = default;
    TMComTimeouts(const TMComTimeouts&) = delete;
    TMComTimeouts& operator=(const TMComTimeouts&) = delete;

    quint32 dwReadIntervalTimeout() const { return r_.ReadIntervalTimeout; }
    quint32 dwReadTotalTimeoutMultiplier() const { return r_.ReadTotalTimeoutMultiplier; }
    quint32 dwReadTotalTimeoutConstant() const { return r_.ReadTotalTimeoutConstant; }
    quint32 dwWriteTotalTimeoutMultiplier() const { return r_.WriteTotalTimeoutMultiplier; }
    quint32 dwWriteTotalTimeoutConstant() const { return r_.WriteTotalTimeoutConstant; }

    virtual void SetdwReadIntervalTimeout(quint32 value);
    virtual void SetdwReadTotalTimeoutMultiplier(quint32 value);
    virtual void SetdwReadTotalTimeoutConstant(quint32 value);
    virtual void SetdwWriteTotalTimeoutMultiplier(quint32 value);
    virtual void SetdwWriteTotalTimeoutConstant(quint32 value);

    // False for a null record; otherwise copies the five values into it.
    bool FillCTO(Record* record) const;

private:
    void apply();

    TMinComPort* port_;
    Record r_;
};

} // namespace orv
