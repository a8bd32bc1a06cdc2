#pragma once

#include <QtGlobal>

namespace orv {

// Sort keys of the lists, one byte each as the windows store them. A key adds its columns to the list's
// ORDER BY clause; a code the list does not know adds nothing. The patient search uses the patient
// codes too: plsName searches the name, plsIntID the internal ID, plsExtID the external ID (case number).
enum TPatListSort : quint8 {
    plsKeine = 0,
    plsName = 1,
    plsVorname = 2,
    plsGebDatum = 3,
    plsGeschlecht = 4,
    plsIntID = 5,
    plsExtID = 6,
    plsLetzteUntersuchung = 7,
    plsNameVorname = 8,
    plsGebName = 9,
    plsGeburtsOrt = 10,
};

enum TUListSort : quint8 {
    ulsKeine = 0,
    ulsDatum = 1,
    ulsText = 2,
    ulsBefundet = 3,
    ulsPathologisch = 4,
    ulsXDTExp = 5,
};

enum TTrListSort : quint8 {
    tlsKeine = 0,
    tlsDatum = 1,
    tlsText = 2,
};

enum TTrGrListSort : quint8 {
    tglsKeine = 0,
    tglsKuerzel = 1,
    tglsName = 2,
    tglsWochentagZeit = 3,
};

} // namespace orv
