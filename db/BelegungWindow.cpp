/*
 * Keeps one process-wide factory behind a mutex and uses it to make windows on request.
 */
#include "db/BelegungWindow.h"

#include <mutex>
#include <utility>

namespace orv {

namespace {
// A function-local static is constructed on first use, so it is ready even for calls during static
// initialization.
std::mutex& factoryMutex() {
    static std::mutex m;
    return m;
}
BelegungWindowFactory& installedFactoryBelegungWindow() {
    static BelegungWindowFactory factory;
    return factory;
}
} // namespace

BelegungWindowFactory setBelegungWindowFactory(BelegungWindowFactory factory) {
    std::lock_guard lock(factoryMutex());
    return std::exchange(installedFactoryBelegungWindow(), std::move(factory));
}

std::unique_ptr<BelegungWindow> createBelegungWindow(TExtDB* owner) {
    BelegungWindowFactory factory;
    {
        // The factory is copied under the lock but called after its release, so it may itself
        // install another factory without deadlocking.
        std::lock_guard lock(factoryMutex());
        factory = installedFactoryBelegungWindow();
    }
    return factory ? factory(owner) : nullptr;
}

} // namespace orv
