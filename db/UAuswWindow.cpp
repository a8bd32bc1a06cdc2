#include "db/UAuswWindow.h"

#include <utility>

namespace orv {

namespace {
UAuswWindowFactory& installedFactory() {
    static UAuswWindowFactory factory;
    return factory;
}
} // namespace

UAuswWindowFactory setUAuswWindowFactory(UAuswWindowFactory factory) {
    return std::exchange(installedFactory(), std::move(factory));
}

std::unique_ptr<UAuswWindow> createUAuswWindow(QObject* owner, const TUADlgButtons& buttons,
                                               const QString& asCaptionPrefix, const QString& asZielPK,
                                               bool bNotfall) {
    const UAuswWindowFactory& factory = installedFactory();
    return factory ? factory(owner, buttons, asCaptionPrefix, asZielPK, bNotfall) : nullptr;
}

} // namespace orv
