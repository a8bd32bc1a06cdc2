#include "db/RepBefundForm.h"

#include <utility>

namespace orv {

namespace {
RepBefundFormFactory& installedFactory() {
    static RepBefundFormFactory factory;
    return factory;
}
} // namespace

RepBefundFormFactory setRepBefundFormFactory(RepBefundFormFactory factory) {
    return std::exchange(installedFactory(), std::move(factory));
}

std::unique_ptr<RepBefundForm> createRepBefundForm(QObject* owner) {
    const RepBefundFormFactory& factory = installedFactory();
    return factory ? factory(owner) : nullptr;
}

} // namespace orv
