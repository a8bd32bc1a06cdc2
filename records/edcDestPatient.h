#pragma once

#include <memory>

namespace orv {

class TdmPat;
class TPatient;

// Finds the copy of a patient in the destination database of the data module (matched by "ExtID"),
// inserts it there with its companions when it is missing and refreshes it when the source patient or
// one of its companions changed later than the copy. Returns the destination record read from the
// destination (the caller owns it); null without source patient or external ID, and on failure (shown
// in an error box with an empty caption, the destination transaction rolled back). The source patient
// keeps its keys, its companions' FKPatient and its new flags on every path.
//
// With `bCommit` false nothing is committed: the insert or refresh stays in the destination's default
// transaction, active on return, for the caller to commit together with what it writes next (or roll
// back), so that a transfer refused later leaves the destination as it was.
std::unique_ptr<TPatient> GetCreateDestPatient(TdmPat& dm, TPatient* patAkt, bool bCommit = true);

} // namespace orv
