#pragma once

#include <QString>

#include <functional>
#include <memory>

namespace orv {

// The chip-card window, in which staff write a patient's chip-card number onto an RFID card. The
// patient list opens it with a newly drawn number and stores the number once the window reports it
// written; the window layer (ui/training) implements it and installs the factory, since that layer
// embeds the patient list and cannot be included by it.
class ChipCardWindow {
public:
    virtual ~ChipCardWindow() = default;
    // A position of the caller's own, before showing (otherwise the window centres itself).
    virtual void SetPosition(int left, int top) = 0;
    // Shows the window modally; it writes nothing to the database.
    virtual void ShowModal() = 0;
    // The number the terminal last confirmed written onto a card; 0 when none was, or when a later
    // write failed (the card then holds no number to rely on).
    virtual qint32 GeschriebeneNummer() const = 0;
};

using ChipCardWindowFactory =
    std::function<std::unique_ptr<ChipCardWindow>(qint32 nChipCardNumber, const QString& asPatientName)>;

// Installs the factory for the process (an empty function: none) and returns the one installed before.
ChipCardWindowFactory setChipCardWindowFactory(ChipCardWindowFactory factory);
// A new window from the installed factory, or null when none is installed.
std::unique_ptr<ChipCardWindow> createChipCardWindow(qint32 nChipCardNumber, const QString& asPatientName);

} // namespace orv
