#pragma once

namespace orv {

// Lets the database component place the patient list frame and the examination list frame in a
// host's window (the views of storage/EingebetteteListen.h).
void installEingebetteteRahmen();

} // namespace orv
