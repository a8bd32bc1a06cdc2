#include "records/PatADatWindow.h"

#include <utility>

namespace orv {

namespace {
PatADatWindowFactory& installedFactory() {
    static PatADatWindowFactory factory;
    return factory;
}
} // namespace

PatADatWindowFactory setPatADatWindowFactory(PatADatWindowFactory factory) {
    return std::exchange(installedFactory(), std::move(factory));
}

std::unique_ptr<PatADatWindow> createPatADatWindow() {
    const PatADatWindowFactory& factory = installedFactory();
    return factory ? factory() : nullptr;
}

} // namespace orv
