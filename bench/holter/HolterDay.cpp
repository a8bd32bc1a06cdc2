/*
 * Builds the benchmark recording on first use and keeps the imported record, or the reason there
 * is none, for the whole process.
 */
#include "HolterDay.h"

#include "platform/Registry.h"

#include <cstdlib>
#include <filesystem>
#include <sys/resource.h>

namespace holterbench {

Day& day() {
    // The static runs the lambda once, so a missing data folder is also remembered and not looked
    // for again.
    static Day d = [] {
        Day x;
        const char* env = std::getenv("ORV_DATA_DIR");
        const std::string mitdb = std::string(env && *env ? env : "/work/shared/data") + "/mitdb";
        if (!std::filesystem::exists(mitdb + "/100.hea")) {
            x.error = "no " + mitdb;
            return x;
        }
        const char* h = std::getenv("ORV_HOLTER_HOURS");
        const int hours = h && *h ? std::atoi(h) : 24;
        x.dir = std::make_unique<QTemporaryDir>();
        // Set before the import, so that settings go to the temporary folder.
        orv::Registry::setConfigFolder(x.dir->path() + "/config");
        const std::string folder = x.dir->path().toStdString();
        const std::string name = holtereval::build24h(mitdb, folder, hours);
        x.rf = holtereval::writeRecorderFile(folder, name, folder + "/work", {});
        x.record = holtereval::importRecorderFile(x.rf);
        std::filesystem::remove(x.rf.path); // the import deletes the recorder file
        return x;
    }();
    return d;
}

double peakRssMb() {
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    // Linux gives ru_maxrss in KiB: 204800 becomes 200.
    return double(ru.ru_maxrss) / 1024.0;
}

} // namespace holterbench
