#pragma once

#include <QtGlobal>

namespace orv {

// Application kind of the host program (TExtDB::awTyp, copied into the data module): it selects the
// lists, the dialogs and the patient-field labels.
enum TAnwendung { awKeine = 0, awEKG = 1, awReha = 2, awVetEKG = 3, awEKGHL7 = 4 };

// Connection protocol of a database name, stored in the settings as its number.
enum TProtocol { TCP = 0, SPX = 1, NamedPipe = 2, Local = 3 };

// A colour as the window definitions store it (0x00BBGGRR).
using TDBColor = quint32;

} // namespace orv
