#pragma once

#include <QString>

namespace orv::pattrkdat_detail {

// The settings keys of the training key data (HKEY_LOCAL_MACHINE).
extern const QString kKeyTrainingsKennDaten;
extern const QString kKeyEinstellungen;

} // namespace orv::pattrkdat_detail
