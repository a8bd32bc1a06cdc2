#pragma once

#include <functional>
#include <memory>
#include <optional>

class QMimeData;
class QWidget;

namespace orv {

// Where a drag onto a place grid began: a row of the embedded patient list, a row of the embedded group
// list, or a place of the place grid itself.
enum class BelegungQuelle { Patient, Gruppe, Platz };

// The MIME type of these drags. Its data name the source and the window the source belongs to: a window
// takes only drags of its own controls, not those of another window or of another program that shows the
// same lists.
inline constexpr char kBelegungMimeTyp[] = "application/x-orvelle-belegung";

// The data of a drag of `quelle` (a control inside the window that will take the drop).
std::unique_ptr<QMimeData> BelegungMimeDaten(const QWidget* quelle, BelegungQuelle art);
// The source of a drag, when its data are of the MIME type and come from a control of `fenster` in this
// program; nothing otherwise.
std::optional<BelegungQuelle> BelegungQuelleVon(const QMimeData* daten, const QWidget* fenster);

// Starts dragging `quelle` at once; the double-click handlers of the lists and the place grid call it.
// The installed start runs; by default a move drag with BelegungMimeDaten that returns when it ends.
using BelegungZiehenStart = std::function<void(QWidget* quelle, BelegungQuelle art)>;
void BelegungZiehenStarten(QWidget* quelle, BelegungQuelle art);
// Installs another start (tests record the call and send the drag's events themselves); an empty one
// brings the default back. Returns the one installed before.
BelegungZiehenStart setBelegungZiehenStart(BelegungZiehenStart start);
// Ends the running drag without a drop (a place drag whose first row cannot be a source).
void BelegungZiehenAbbrechen();

} // namespace orv
