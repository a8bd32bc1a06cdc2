#pragma once

#include "db/DBEnums.h"

#include <QString>

#include <functional>
#include <memory>

namespace orv {

class TdmPat;
class TExtDB;

// The modal patient selection window (TfmPatVer around its frame frPatVerw), as the database component
// opens it. The patient windows implement it and install a factory (installExtDBWindows).
class PatVerWindow {
public:
    virtual ~PatVerWindow() = default;
    // The frame's application kind (TfrPatVerw::SetawTyp), its external-ID generation and data module.
    virtual void SetFrame(TdmPat* dmPat, TAnwendung awTyp, bool bGenExtId) = 0;
    virtual void SetColor(TDBColor color) = 0;
    // 1 (OK) when the user chose a row.
    virtual int ShowModal() = 0;
    // Text of field 0 (the patient key) of the frame's current row.
    virtual QString GetPatSur() const = 0;
};

using PatVerWindowFactory = std::function<std::unique_ptr<PatVerWindow>(TExtDB* owner)>;
// Installs the factory for the process (an empty function: none); returns the one installed before.
PatVerWindowFactory setPatVerWindowFactory(PatVerWindowFactory factory);
// A new window owned by the caller, or null when no factory is installed.
std::unique_ptr<PatVerWindow> createPatVerWindow(TExtDB* owner);

// The modal training-group selection window (TfmTrGrAuswahl around its frame frTrGrAusw). The training
// windows implement it and install a factory.
class TrGrAuswahlWindow {
public:
    virtual ~TrGrAuswahlWindow() = default;
    // The frame's data module, application kind and number of training places (SetnPlaetze).
    virtual void SetFrame(TdmPat* dmPat, TAnwendung awTyp, int nPlaetze) = 0;
    virtual void SetColor(TDBColor color) = 0;
    // 1 (OK) when the user chose a row.
    virtual int ShowModal() = 0;
    // Text of field 0 (the group key) of the frame's current row.
    virtual QString GetTrGrSur() const = 0;
};

using TrGrAuswahlWindowFactory = std::function<std::unique_ptr<TrGrAuswahlWindow>(TExtDB* owner)>;
TrGrAuswahlWindowFactory setTrGrAuswahlWindowFactory(TrGrAuswahlWindowFactory factory);
std::unique_ptr<TrGrAuswahlWindow> createTrGrAuswahlWindow(TExtDB* owner);

} // namespace orv
