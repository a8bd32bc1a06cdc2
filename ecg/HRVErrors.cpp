#include "ecg/HRVErrors.h"

#include "platform/MessageService.h"
#include "platform/StringTable.h"

namespace orv::hrv {

void showBox(const QString& text, BoxStyle style) {
    const int flags = style == BoxStyle::ErrorTaskModal ? (MB_OK | MB_ICONERROR | MB_TASKMODAL) : MB_OKCANCEL;
    showMessage(text, LoadStr(kStrHRVFehler), flags);
}

QString errorText(const std::exception& e) {
    if (const auto* err = dynamic_cast<const Error*>(&e))
        return err->message();
    return QString::fromLocal8Bit(e.what());
}

void throwNoStream() {
    throw EHRVDatStreamError(LoadStr(kStrHRVStreamFehlt));
}

void throwVersion() {
    throw EHRVDatVersionError(LoadStr(kStrHRVVersion));
}

// Content no version of this software writes is reported like a foreign version: the stored data
// cannot be used.
void throwBadContent() {
    throw EHRVDatVersionError(LoadStr(kStrHRVVersion));
}

} // namespace orv::hrv
