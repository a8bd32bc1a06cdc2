/*
 * Holds the process-wide pointer to the installed EditControlAccess and the neutral defaults of
 * its optional methods.
 */
#include "platform/EditControls.h"

#include <atomic>

namespace orv {

namespace {
// Atomic, so one thread may install an access while another reads it. The object is not owned and
// must outlive its use.
std::atomic<EditControlAccess*> g_access{nullptr};
}

bool EditControlAccess::visible(QObject*) const {
    return true;
}
QString EditControlAccess::caption(QObject*) const {
    return {};
}
void EditControlAccess::setVisible(QObject*, bool) {}
bool EditControlAccess::enabled(QObject*) const {
    return true;
}
void EditControlAccess::setEnabled(QObject*, bool) {}
QObject* EditControlAccess::currentPage(QObject*) const {
    return nullptr;
}
void EditControlAccess::setCurrentPage(QObject*, QObject*) {}

EditControlAccess* editControlAccess() {
    return g_access.load();
}

void setEditControlAccess(EditControlAccess* access) {
    g_access.store(access);
}

} // namespace orv
