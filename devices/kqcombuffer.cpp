/*
 * Stores each queue size, then has the port, if there is one, run its ApplyBuffer.
 */
#include "devices/kqcombuffer.h"

#include "devices/kqcomport.h"

namespace orv {

void TMComBuffer::SetdwInBufferSize(quint32 value) {
    in_ = value;
    if (port_)
        port_->ApplyBuffer();
}

void TMComBuffer::SetdwOutBufferSize(quint32 value) {
    out_ = value;
    if (port_)
        port_->ApplyBuffer();
}

} // namespace orv
