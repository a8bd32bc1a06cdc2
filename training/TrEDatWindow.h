#pragma once

#include "records/ParAuswWindow.h"

#include <QString>

#include <array>
#include <functional>
#include <memory>

namespace orv {

class TExtDB;
class TUTrEDat;

// The findings window of one training session (TfmTrEDat) as its results record drives it: the findings
// window's controls by object name (rich edits redBefund, redDiagnose, redMedikation, redKommentar; check
// boxes cbxBefundet, cbxPathologisch; edits edBefundetDurch, edBefundetAm) plus the two Borg lists
// cbxBorgOrg and cbxBorgMod in one place, of which one is visible at a time. Closing with OK (1) asks the
// record's MussFelderChecken; 2 is cancel. The training windows implement it and install the factory.
class TfmTrEDat : public virtual ParAuswWindow {};

// The Borg scale 6 to 20 (cbxBorgOrg, entry b - 6) and the modified scale (cbxBorgMod, entry b - 100 for
// the codes 100 to 111, then one empty entry that means no rating).
inline constexpr int kBorgOrgErster = 6;
inline constexpr int kBorgOrgLetzter = 20;
inline constexpr int kBorgModErster = 100;
inline constexpr int kBorgModLetzter = 111;
inline constexpr int kBorgKeineBewertung = -1;
inline constexpr std::array<const char16_t*, 15> kBorgOrgEintraege = {
    u"6 - sehr geringe Belastung", u"7- sehr geringe Belastung",   u"8- sehr geringe Belastung",
    u"9 - verhältnismäßig gering", u"10 - verhältnismäßig gering", u"11 - geringe Belastung",
    u"12 - geringe Belastung",     u"13 - mittlere Belastung",     u"14 - mittlere Belastung",
    u"15 - hohe Belastung",        u"16 - hohe Belastung",         u"17 - höhere Belastung",
    u"18 - höhere Belastung",      u"19 - höhere Belastung",       u"20 - sehr hohe Belastung"};
inline constexpr std::array<const char16_t*, 13> kBorgModEintraege = {u"0 - Null",
                                                                      u"0,5 - sehr sehr leicht",
                                                                      u"1- sehr leicht",
                                                                      u"2 - leicht",
                                                                      u"3 - mäßig",
                                                                      u"4 - etwas schwer",
                                                                      u"5 - schwer",
                                                                      u"6 - schwer",
                                                                      u"7 - sehr schwer",
                                                                      u"8 - sehr schwer",
                                                                      u"9 - sehr sehr schwer",
                                                                      u"10 - maximal",
                                                                      u""};

// The setting "BorgSkalaModifiziert" under HKEY_LOCAL_MACHINE "\Software\Orvelle\Moltra\Einstellungen":
// which scale an unrated session is offered. The key is created and a missing value written as false at
// once; a key that cannot be opened or written counts as false.
bool BorgSkalaModifiziert();

// The database component of the session a results record belongs to, null without one.
TExtDB* GetedbUntersuchung(const TUTrEDat* record);

using TfmTrEDatFactory = std::function<std::unique_ptr<TfmTrEDat>()>;
// Installs the factory for the process (an empty function: none) and returns the one installed before.
TfmTrEDatFactory setTfmTrEDatFactory(TfmTrEDatFactory factory);
// A new window from the installed factory, or null when none is installed.
std::unique_ptr<TfmTrEDat> createTfmTrEDat();

} // namespace orv
