// Small services of the database component around the training side: training start lookup, the users
// attached to the database and temporary file names.
#include "db/edcEigenschaft.h"
#include "db/eddmPatient.h"
#include "db/extdb.h"

namespace orv {

QString TExtDB::GetPKTrPatBeginn(QString asPatSur, TDateTime dtBeginn) {
    if (!dmPat)
        return {};
    return dmPat->FindTrainingPatBeginn(asPatSur, fromTDateTime(dtBeginn));
}

TUserList* TExtDB::GetulUser() {
    return dmPat ? dmPat->ulUser.get() : nullptr;
}

QString TExtDB::GetNewTempFileName(QString asTag) {
    const TEigenschaft namer;
    return namer.NewTempFileName(asTag);
}

} // namespace orv
