/*
 * Keeps a port's time-out values and asks the port to apply them again after every single change.
 * A setter stores its value before it calls apply(), so a port that reads the record back through
 * FillCTO gets the new one.
 */
#include "devices/kqcomtimeouts.h"

#include "devices/kqcomport.h"

namespace orv {

void TMComTimeouts::apply() {
    // Without a port the values are just kept.
    if (port_)
        port_->ApplyTimeouts();
}

void TMComTimeouts::SetdwReadIntervalTimeout(quint32 value) {
    r_.ReadIntervalTimeout = value;
    apply();
}

void TMComTimeouts::SetdwReadTotalTimeoutMultiplier(quint32 value) {
    r_.ReadTotalTimeoutMultiplier = value;
    apply();
}

void TMComTimeouts::SetdwReadTotalTimeoutConstant(quint32 value) {
    r_.ReadTotalTimeoutConstant = value;
    apply();
}

void TMComTimeouts::SetdwWriteTotalTimeoutMultiplier(quint32 value) {
    r_.WriteTotalTimeoutMultiplier = value;
    apply();
}

void TMComTimeouts::SetdwWriteTotalTimeoutConstant(quint32 value) {
    r_.WriteTotalTimeoutConstant = value;
    apply();
}

bool TMComTimeouts::FillCTO(Record* record) const {
    if (!record)
        return false;
    *record = r_;
    return true;
}

} // namespace orv
