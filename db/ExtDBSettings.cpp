/*
 * Reads integer settings and, while a scope is open on the thread, keeps them in a thread-local
 * table by name. The scope counts its nesting, and readExtDBIntegers uses the table only while
 * that count is above zero. The table needs no lock, but a scope has to end on the thread that
 * opened it.
 */
#include "db/ExtDBSettings.h"

#include "platform/Registry.h"

#include <QHash>

#include <optional>

namespace orv {

namespace {

const QString kExtDBSettingsKey = QStringLiteral("\\SOFTWARE\\Orvelle\\ExtDB");

struct ExtDBSettingsCache {
    int depth = 0;
    // A value of nullopt: the key could not be opened.
    QHash<QString, std::optional<qint32>> values;
};

ExtDBSettingsCache& extDBSettingsCache() {
    thread_local ExtDBSettingsCache cache;
    return cache;
}

} // namespace

ExtDBSettingsScope::ExtDBSettingsScope() {
    ++extDBSettingsCache().depth;
}

ExtDBSettingsScope::~ExtDBSettingsScope() {
    ExtDBSettingsCache& cache = extDBSettingsCache();
    // With two nested scopes the inner end brings depth to 1 and keeps the table; the outer end
    // reaches 0 and clears it.
    if (--cache.depth == 0)
        cache.values.clear();
}

void readExtDBIntegers(std::initializer_list<ExtDBInteger> values) {
    ExtDBSettingsCache& cache = extDBSettingsCache();
    // One name missing from the table sends the whole list to the store.
    bool allKept = cache.depth > 0;
    for (const ExtDBInteger& v : values)
        allKept = allKept && cache.values.contains(QLatin1String(v.name));
    if (allKept) {
        for (const ExtDBInteger& v : values)
            if (const std::optional<qint32> kept = cache.values.value(QLatin1String(v.name)))
                *v.field = *kept;
        return;
    }
    try {
        Registry reg(RegRoot::LocalMachine, RegWrite::Default);
        if (!reg.openKey(kExtDBSettingsKey, true)) {
            // The failed opening is kept too, so the key is not tried again for these names within
            // the scope.
            if (cache.depth > 0)
                for (const ExtDBInteger& v : values)
                    cache.values.insert(QLatin1String(v.name), std::nullopt);
            return;
        }
        for (const ExtDBInteger& v : values) {
            // The inner try lets the remaining values be read when one of them fails; that one's
            // field stays unchanged.
            try {
                const QString name = QLatin1String(v.name);
                qint32 value = v.defaultValue;
                if (reg.readSetting(name, &value) == SettingRead::Missing)
                    reg.writeInteger(name, v.defaultValue);
                *v.field = value;
                if (cache.depth > 0)
                    cache.values.insert(name, value);
            } catch (const std::exception&) {
            }
        }
        reg.closeKey();
    } catch (const std::exception&) {
    }
}

} // namespace orv
