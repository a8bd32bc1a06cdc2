#include "devices/kqCPL.h"

namespace orv {

TComPortDev::TComPortDev(const QString& portName, const QString& deviceName) : deviceName_(deviceName) {
    SetasPortName(portName);
}

void TComPortDev::SetasPortName(const QString& portName) {
    portName_ = portName;
    // Only the on-board UARTs have the numbers COM ports had; USB adapters and the like get none.
    portNr_ = 0;
    if (portName.startsWith(QLatin1String("ttyS"))) {
        bool ok = false;
        const int k = portName.mid(4).toInt(&ok, 10);
        if (ok && k >= 0 && k < 0x7FFFFFFF)
            portNr_ = k + 1;
    }
}

QString TComPortDev::GetasDisplayText() const {
    return QStringLiteral("%1 (%2)").arg(portName_, deviceName_);
}

TComPortDevList::~TComPortDevList() {
    if (owns_)
        qDeleteAll(items_);
}

TComPortDev* TComPortDevList::GetComPortDev(int index) const {
    return index >= 0 && index < items_.size() ? items_[index] : nullptr;
}

} // namespace orv
