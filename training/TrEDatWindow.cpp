/*
 * Holds the process-wide factory for the session findings window, reads the Borg scale setting
 * from the registry and finds the database component behind a results record. Installing a factory
 * hands the previous one back, so a caller can restore it later.
 */
#include "training/TrEDatWindow.h"

#include "platform/Registry.h"
#include "training/edcUTrEDat.h"

#include <utility>

namespace orv {

namespace {

const QString kTrEDatWindowKeyEinstellungen = QStringLiteral("\\Software\\Orvelle\\Moltra\\Einstellungen");

// Built on the first call, so it exists even for code that installs a factory during static
// initialisation.
TfmTrEDatFactory& installedFactory() {
    static TfmTrEDatFactory factory;
    return factory;
}

} // namespace

bool BorgSkalaModifiziert() {
    try {
        Registry reg(RegRoot::LocalMachine, RegWrite::Default);
        if (!reg.openKey(kTrEDatWindowKeyEinstellungen, true))
            return false;
        bool value = false;
        // Only a missing value is written; after another result the stored one stays as it is.
        if (reg.readSetting(QStringLiteral("BorgSkalaModifiziert"), &value) == SettingRead::Missing)
            reg.writeBool(QStringLiteral("BorgSkalaModifiziert"), false);
        return value;
    } catch (const RegistryError&) {
        // A settings store that cannot be written still shows the classic scale.
        return false;
    }
}

TExtDB* GetedbUntersuchung(const TUTrEDat* record) {
    return record && record->edbAkt ? record->edbAkt->extDB() : nullptr;
}

TfmTrEDatFactory setTfmTrEDatFactory(TfmTrEDatFactory factory) {
    return std::exchange(installedFactory(), std::move(factory));
}

std::unique_ptr<TfmTrEDat> createTfmTrEDat() {
    const TfmTrEDatFactory& factory = installedFactory();
    return factory ? factory() : nullptr;
}

} // namespace orv
