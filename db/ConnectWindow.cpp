/*
 * Keeps the one process-wide factory for the connect window in a function-local static, so that
 * installing and creating work on the same object whatever the order of static initialisation.
 */
#include "db/ConnectWindow.h"

#include <utility>

namespace orv {

namespace {
ConnectWindowFactory& installedFactoryConnectWindow() {
    static ConnectWindowFactory factory;
    return factory;
}
} // namespace

ConnectWindowFactory setConnectWindowFactory(ConnectWindowFactory factory) {
    return std::exchange(installedFactoryConnectWindow(), std::move(factory));
}

std::unique_ptr<ConnectWindow> createConnectWindow(bool bTolbrin, bool bVARLO) {
    const ConnectWindowFactory& factory = installedFactoryConnectWindow();
    return factory ? factory(bTolbrin, bVARLO) : nullptr;
}

} // namespace orv
