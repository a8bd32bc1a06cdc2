#pragma once

namespace orv {

// Without TZ the C library checks the system's zone file again on every local-time conversion (the
// current time, file times), a file-system call each time. Sets TZ to that zone file (":/etc/localtime", the
// same zone) when TZ is unset, so that the zone is read once; a change of the system's zone then applies from
// the next start. Called at the start of the program, before any thread exists.
void keepLocalTimeZoneLoaded();

} // namespace orv
