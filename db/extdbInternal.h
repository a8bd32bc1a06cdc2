#pragma once

// Shared by the source files of the database component; not part of its interface.
#include "db/extdb.h"

#include <QString>

#include <exception>
#include <memory>

namespace orv::extdb_detail {

// Texts of the component beyond the framework's.
constexpr int kStrVerbindung = 15197;
constexpr int kStrBeschreibung = 15198;
constexpr int kStrRohdatenPfad = 15399;
constexpr int kStrNichtVerfuegbar = 16101;
constexpr int kStrDateiFehlt = 16102;
constexpr int kStrProtokollFehlt = 16103;

QString messageOf(const std::exception& e);

// Connect on demand: connects when the component was not connected and puts the state it found back at
// the end of the scope (a component that was disconnected is disconnected again).
class OnDemand {
public:
    explicit OnDemand(TExtDB& component);
    ~OnDemand();
    OnDemand(const OnDemand&) = delete;
    OnDemand& operator=(const OnDemand&) = delete;
    bool connected() const { return component_.bAktiv; }
    bool wasActive() const { return wasActive_; }

private:
    TExtDB& component_;
    bool wasActive_;
};

std::unique_ptr<AskAltDBDialog> createAskAltDBDialog(TExtDB* owner);

} // namespace orv::extdb_detail
