#include "platform/EditControls.h"

#include <atomic>

namespace orv {

namespace {
std::atomic<EditControlAccess*> g_access{nullptr};
}

EditControlAccess* editControlAccess() {
    return g_access.load();
}

void setEditControlAccess(EditControlAccess* access) {
    g_access.store(access);
}

} // namespace orv
