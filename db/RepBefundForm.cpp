/*
 * Holds the process's one factory slot, which setting swaps and creating calls.
 */
#include "db/RepBefundForm.h"

#include <utility>

namespace orv {

namespace {
RepBefundFormFactory& installedFactoryRepBefundForm() {
    // Built on first use, so even a static initialiser elsewhere can install.
    static RepBefundFormFactory factory;
    return factory;
}
} // namespace

RepBefundFormFactory setRepBefundFormFactory(RepBefundFormFactory factory) {
    return std::exchange(installedFactoryRepBefundForm(), std::move(factory));
}

std::unique_ptr<RepBefundForm> createRepBefundForm(QObject* owner) {
    const RepBefundFormFactory& factory = installedFactoryRepBefundForm();
    // Calling an empty std::function would throw.
    return factory ? factory(owner) : nullptr;
}

} // namespace orv
