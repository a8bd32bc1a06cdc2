#pragma once

#include <QtGlobal>

namespace orv {

class TMinComPort;

// Driver queue sizes of a serial port. Linux has no queue sizes to set: the values are kept (and
// stored with the port's settings) only.
class TMComBuffer {
public:
    explicit TMComBuffer(TMinComPort* port) : port_(port) {}
    virtual ~TMComBuffer() = default;
    TMComBuffer(const TMComBuffer&) = delete;
    TMComBuffer& operator=(const TMComBuffer&) = delete;

    quint32 dwInBufferSize() const { return in_; }
    quint32 dwOutBufferSize() const { return out_; }
    virtual void SetdwInBufferSize(quint32 value);
    virtual void SetdwOutBufferSize(quint32 value);

private:
    TMinComPort* port_;
    quint32 in_ = 0;
    quint32 out_ = 0;
};

} // namespace orv
