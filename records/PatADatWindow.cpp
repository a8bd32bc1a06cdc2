/*
 * Keeps the anamnesis sheet's factory in a function-local static that starts empty; each creation
 * calls whatever is installed then and passes ownership to the caller.
 */
#include "records/PatADatWindow.h"

#include <utility>

namespace orv {

namespace {
PatADatWindowFactory& installedFactoryPatADatWindow() {
    static PatADatWindowFactory factory;
    return factory;
}
} // namespace

PatADatWindowFactory setPatADatWindowFactory(PatADatWindowFactory factory) {
    return std::exchange(installedFactoryPatADatWindow(), std::move(factory));
}

std::unique_ptr<PatADatWindow> createPatADatWindow() {
    const PatADatWindowFactory& factory = installedFactoryPatADatWindow();
    return factory ? factory() : nullptr;
}

} // namespace orv
