/*
 * Keeps the process's one chip-card window factory behind a mutex, so that installing and using it
 * can overlap across threads.
 */
#include "training/ChipCardWindow.h"

#include <mutex>

namespace orv {

namespace {
std::mutex g_mutex;
ChipCardWindowFactory g_factory;
} // namespace

ChipCardWindowFactory setChipCardWindowFactory(ChipCardWindowFactory factory) {
    std::lock_guard lock(g_mutex);
    std::swap(g_factory, factory);
    return factory;
}

std::unique_ptr<ChipCardWindow> createChipCardWindow(qint32 nChipCardNumber, const QString& asPatientName) {
    ChipCardWindowFactory factory;
    {
        // Only the copy is made under the lock, so a running factory can install another without
        // deadlock.
        std::lock_guard lock(g_mutex);
        factory = g_factory;
    }
    return factory ? factory(nChipCardNumber, asPatientName) : nullptr;
}

} // namespace orv
