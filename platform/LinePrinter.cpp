/*
 * Hands out printers from a factory registered at run time, guarded by a mutex.
 */
#include "platform/LinePrinter.h"

#include "platform/Error.h"

#include <mutex>

namespace orv {

namespace {
std::mutex g_mutex;
LinePrinterFactory g_factory;
} // namespace

std::unique_ptr<LinePrinter> createLinePrinter() {
    LinePrinterFactory factory;
    {
        std::lock_guard lock(g_mutex);
        factory = g_factory;
    }
    // Called on a copy outside the lock, so the factory may itself use these functions.
    if (!factory)
        throw Error(QStringLiteral("Kein Drucker eingerichtet."));
    return factory();
}

void setLinePrinterFactory(LinePrinterFactory factory) {
    std::lock_guard lock(g_mutex);
    g_factory = std::move(factory);
}

} // namespace orv
