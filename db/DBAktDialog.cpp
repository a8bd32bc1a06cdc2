/*
 * Holds the process-wide factory behind the exclusive-access dialog: installing swaps it and hands
 * back the old one, creating calls it or yields null.
 */
#include "db/DBAktDialog.h"

#include <utility>

namespace orv {

namespace {
DBAktDialogFactory& installedFactory() {
    static DBAktDialogFactory factory;
    return factory;
}
} // namespace

DBAktDialogFactory setDBAktDialogFactory(DBAktDialogFactory factory) {
    return std::exchange(installedFactory(), std::move(factory));
}

std::unique_ptr<DBAktDialog> createDBAktDialog() {
    const DBAktDialogFactory& factory = installedFactory();
    return factory ? factory() : nullptr;
}

} // namespace orv
