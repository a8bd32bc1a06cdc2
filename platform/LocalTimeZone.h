#pragma once

namespace orv {

// Without TZ the C library checks the system's zone file again on every local-time conversion, a
// file-system call for each date-time read from the database (a list of 100,000 patients spends most
// of its reading time there). Sets TZ to that zone file (":/etc/localtime", the same zone) when TZ is
// unset, so that the zone is read once; a change of the system's zone then applies from the next
// start. Called at the start of the program, before any thread exists.
void keepLocalTimeZoneLoaded();

} // namespace orv
