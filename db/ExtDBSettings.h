#pragma once

#include <QString>

#include <initializer_list>

namespace orv {

// The integer values of the key "\SOFTWARE\Orvelle\ExtDB" that every record and every blob property
// reads when it is built (lock retries, compression level, memory limit). An operation builds and reads
// many records and would read each value dozens of times; while an ExtDBSettingsScope lives on this
// thread, a value is read once and kept until the outermost scope ends, so a change of the settings is
// seen by the next operation.
class ExtDBSettingsScope {
public:
    ExtDBSettingsScope();
    ~ExtDBSettingsScope();
    ExtDBSettingsScope(const ExtDBSettingsScope&) = delete;
    ExtDBSettingsScope& operator=(const ExtDBSettingsScope&) = delete;
};

// One value to read: a missing one is written with its default; one of another type is used as its
// default and left as it is. When the key cannot be opened the field keeps what it holds.
struct ExtDBInteger {
    const char* name;
    qint32 defaultValue;
    qint32* field;
};

// Reads the values; nothing here raises (the configuration never stops a record from being built).
void readExtDBIntegers(std::initializer_list<ExtDBInteger> values);

} // namespace orv
