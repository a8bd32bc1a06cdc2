/*
 * Keeps one process-wide window factory, through which the data layer opens the selection window
 * without linking to the code that implements it.
 */
#include "db/UAuswWindow.h"

#include <utility>

namespace orv {

namespace {
UAuswWindowFactory& installedFactoryUAuswWindow() {
    static UAuswWindowFactory factory;
    return factory;
}
} // namespace

UAuswWindowFactory setUAuswWindowFactory(UAuswWindowFactory factory) {
    return std::exchange(installedFactoryUAuswWindow(), std::move(factory));
}

std::unique_ptr<UAuswWindow> createUAuswWindow(QObject* owner, const TUADlgButtons& buttons,
                                               const QString& asCaptionPrefix, const QString& asZielPK,
                                               bool bNotfall) {
    const UAuswWindowFactory& factory = installedFactoryUAuswWindow();
    // Calling an empty std::function would throw, so callers get null and must check for it.
    return factory ? factory(owner, buttons, asCaptionPrefix, asZielPK, bNotfall) : nullptr;
}

} // namespace orv
