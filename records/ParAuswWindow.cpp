/*
 * Keeps the findings window's factory in a function-local static, built on first use, so it can be
 * installed even while other statics are being initialised.
 */
#include "records/ParAuswWindow.h"

#include <utility>

namespace orv {

namespace {
ParAuswWindowFactory& installedFactory() {
    static ParAuswWindowFactory factory;
    return factory;
}
} // namespace

ParAuswWindowFactory setParAuswWindowFactory(ParAuswWindowFactory factory) {
    return std::exchange(installedFactory(), std::move(factory));
}

std::unique_ptr<ParAuswWindow> createParAuswWindow() {
    const ParAuswWindowFactory& factory = installedFactory();
    return factory ? factory() : nullptr;
}

} // namespace orv
