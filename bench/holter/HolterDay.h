#pragma once

#include "HolterEval.h"

#include <QTemporaryDir>

#include <memory>
#include <string>

// The day the Holter benchmarks run on: "holter24" built once per process from MIT-BIH records 100-124
// ($ORV_DATA_DIR/mitdb, default /work/shared/data/mitdb) into a temporary folder, its recorder file
// imported in copy mode. ORV_HOLTER_HOURS (default 24) sets the length.
namespace holterbench {

struct Day {
    std::unique_ptr<QTemporaryDir> dir;
    holtereval::RecorderFile rf; // its prepared signals stay in dir/work/<signal>.s16
    std::unique_ptr<holtereval::ImportedRecord> record;
    std::string error; // why there is no record
};

Day& day();

// The process's peak resident memory so far.
double peakRssMb();

} // namespace holterbench
