/*
 * Reads the memory status through a probe and writes it as plain numbers into a table window it
 * owns; Show refreshes before the window appears.
 */
#include "controls/Memkomp.h"

#include "controls/msfmMemory.h"

#include <QTableWidget>

namespace orv {

// The probe is held by reference, so one passed in must outlive this object.
TMemStatus::TMemStatus(QObject* owner, const SystemProbe* probe)
    : QObject(owner), VersionBlockA("TMemStatus"), probe_(probe ? *probe : SystemProbe::host()),
      window_(std::make_unique<TfmMemory>()) {}

// Defined here because deleting the window needs the complete TfmMemory.
TMemStatus::~TMemStatus() = default;

void TMemStatus::Show() {
    try {
        Refresh();
        window_->show();
    } catch (...) {
    }
}

void TMemStatus::Hide() {
    try {
        window_->hide();
    } catch (...) {
    }
}

void TMemStatus::Refresh() {
    const MemoryStatus m = readMemoryStatus(probe_);
    // The order here fixes which table row shows which value.
    const quint64 values[7] = {m.memoryLoad,    m.totalPhys,    m.availPhys,   m.totalPageFile,
                               m.availPageFile, m.totalVirtual, m.availVirtual};
    for (int row = 0; row < 7; ++row)
        window_->sgMemory->item(row, 1)->setText(QString::number(values[row]));
}

} // namespace orv
