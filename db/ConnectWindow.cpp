#include "db/ConnectWindow.h"

#include <utility>

namespace orv {

namespace {
ConnectWindowFactory& installedFactory() {
    static ConnectWindowFactory factory;
    return factory;
}
} // namespace

ConnectWindowFactory setConnectWindowFactory(ConnectWindowFactory factory) {
    return std::exchange(installedFactory(), std::move(factory));
}

std::unique_ptr<ConnectWindow> createConnectWindow(bool bTolbrin, bool bVARLO) {
    const ConnectWindowFactory& factory = installedFactory();
    return factory ? factory(bTolbrin, bVARLO) : nullptr;
}

} // namespace orv
