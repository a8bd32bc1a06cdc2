#pragma once

#include "platform/VersionBlock.h"

#include <QString>

namespace orv {

// The framework's tolerant text-to-number conversions, used for numeric edit fields. They never fail:
// whatever cannot be read gives 0.
//
// "." and "," are both taken as the decimal separator whatever the locale ("2.5" and "2,5" are 2.5), so
// a value typed on one workstation reads the same on every other. A text holding both, letters, NaN or
// infinity gives 0; StrToIntEx also gives 0 for a value outside the int32 range.
class TEDTools : public VersionBlockA {
public:
    TEDTools() : VersionBlockA("TEDTools") {}

    // The number cut toward zero: "2,9" -> 2, "-2,9" -> -2.
    qint32 StrToIntEx(const QString& text) const;
    double StrToFloatEx(const QString& text) const;
};

} // namespace orv
