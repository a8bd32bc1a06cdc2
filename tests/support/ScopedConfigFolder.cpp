/*
 * Swaps the process-wide settings folder for a temporary one; nested objects must end in reverse
 * order, since each restores what it found.
 */
#include "tests/support/ScopedConfigFolder.h"

#include "platform/Registry.h"

#include <stdexcept>

namespace orv::test {

ScopedConfigFolder::ScopedConfigFolder() {
    if (!dir_.isValid())
        throw std::runtime_error("Cannot create a temporary configuration folder");
    previous_ = Registry::setConfigFolder(dir_.path());
}

ScopedConfigFolder::~ScopedConfigFolder() {
    Registry::setConfigFolder(previous_);
}

} // namespace orv::test
