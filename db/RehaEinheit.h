#pragma once

#include <QString>

namespace orv {

// Device kind of a training place; passed to and from the host as a number (one byte on the wire).
enum _TRehaEinheitTyp : int {
    retKein = 0,
    retE = 1,
    retL = 2,
    retS = 3,
    retC = 4,
    retU = 5,
    retR = 6,
    retUe = 7,
};

// State of a training place; passed to and from the host as a number.
enum _TRehaEinheitStatus : int {
    resLeer = 0,
    resFehlt = 1,
    resInaktiv = 2,
    resAktiv = 3,
    resReserviert = 4,
    resBelegt = 5,
    resTraining = 6,
    resAlarm = 7,
    resWarteAufBTEKG = 8,
    resWarteAufEKG = 9,
};

inline constexpr int kRehaEinheitTypAnzahl = 8;
inline constexpr int kRehaEinheitStatusAnzahl = 10;

// String numbers of the device letters (0 for a kind without a letter) and of the state texts, by value.
inline constexpr int kRehaEinheitTypString[kRehaEinheitTypAnzahl] = {0,     15168, 15169, 15393,
                                                                     15394, 15395, 15396, 15449};
inline constexpr int kRehaEinheitStatusString[kRehaEinheitStatusAnzahl] = {15156, 15157, 15158, 15159, 15160,
                                                                           15161, 15162, 15163, 15391, 15392};

// The letter of a device kind ("E", "L", ...); empty for kind 0 and for values outside the range.
QString RehaEinheitTypBuchstabe(_TRehaEinheitTyp typ);
// The text of a place's state ("fehlt", "aktiv", ...); empty for state 0 and for values outside the range.
QString RehaEinheitStatusText(_TRehaEinheitStatus status);
// What a place shows as its name: the letter, " - " and the number; the number alone for kind 0.
QString RehaEinheitPlatzText(_TRehaEinheitTyp typ, int nPlatznummer);

} // namespace orv
