#pragma once

#include <QString>

#include <exception>

namespace orv::pattrkdat_detail {

// The settings keys of the training key data (HKEY_LOCAL_MACHINE).
extern const QString kKeyTrainingsKennDaten;
extern const QString kKeyEinstellungen;

// The text of an exception, as the error box shows it.
QString messageOf(const std::exception& e);

} // namespace orv::pattrkdat_detail
