/*
 * Keeps one process-wide factory for each of the two selection windows, so the database code can
 * open them without linking to their implementations.
 */
#include "db/PatVerWindow.h"

#include <utility>

namespace orv {

namespace {
// Built on first use, so a factory may be installed even during static initialisation.
PatVerWindowFactory& patVerFactory() {
    static PatVerWindowFactory factory;
    return factory;
}
TrGrAuswahlWindowFactory& trGrFactory() {
    static TrGrAuswahlWindowFactory factory;
    return factory;
}
} // namespace

PatVerWindowFactory setPatVerWindowFactory(PatVerWindowFactory factory) {
    return std::exchange(patVerFactory(), std::move(factory));
}

std::unique_ptr<PatVerWindow> createPatVerWindow(TExtDB* owner) {
    // A reference to the slot, not a copy: the factory must not install another while it runs.
    const PatVerWindowFactory& factory = patVerFactory();
    return factory ? factory(owner) : nullptr;
}

TrGrAuswahlWindowFactory setTrGrAuswahlWindowFactory(TrGrAuswahlWindowFactory factory) {
    return std::exchange(trGrFactory(), std::move(factory));
}

std::unique_ptr<TrGrAuswahlWindow> createTrGrAuswahlWindow(TExtDB* owner) {
    const TrGrAuswahlWindowFactory& factory = trGrFactory();
    return factory ? factory(owner) : nullptr;
}

} // namespace orv
