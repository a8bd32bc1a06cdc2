#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

namespace orv {

// The profile files of the free lists (stages, blood-pressure time points, training steps): plain text,
// one row per line, comma-separated decimal integers, each line ended by CR LF.

// What the open or save dialog of a profile file is asked.
struct ProfileFileDialogRequest {
    bool save = false;
    QString folder;        // start folder
    QString title;         // window title
    QString filter;        // Qt filter: "Description (*.EXT *.ext);;Alle Dateien (*)"
    QString defaultSuffix; // without dot
};

// The file-dialog service: the chosen file's full name, empty when cancelled. The window layer uses
// the Qt file dialog; tests install their own answer (an empty function restores the dialog).
using ProfileFileDialogService = std::function<QString(const ProfileFileDialogRequest&)>;
void setProfileFileDialogService(ProfileFileDialogService service);

// One file kind: configuration key holding "asDir", default extension, the filter's description
// ("Freie Fahrradlastprofile") and the dialog title's string number.
struct ProfileFileKind {
    QString key;
    QString extension;
    QString description;
    int title;
};

// Shows the open (save = false) or save dialog in the folder last used for the kind and returns the
// chosen file, with the default extension added to a name without one, or empty. The folder (that of
// the chosen file with a trailing "/", else the previous one) is written back in either case; on the
// first use it is "LP" below the program's default data folder, created with its parents.
QString ChooseProfileFile(const ProfileFileKind& kind, bool save);

using ProfileRows = std::vector<std::vector<qint32>>;

// What a line of a profile file gives: the fields every line needs, by their titles (the error box
// names them), then optional fields with the value a line without them takes.
struct ProfileLine {
    QStringList needed;
    std::vector<qint32> optional;
};

// Reads a whole profile file into rows of the needed and then the optional fields. Line ends are CR LF,
// LF or CR; a run of commas is one separator, leading commas are skipped, fields beyond the needed and
// optional ones are ignored, and a line without any field is skipped. A needed field must be a decimal
// integer within 32 bits (blanks around it allowed); an optional field that is missing or not a number
// takes its default. A line without all needed fields refuses the whole file: nothing is returned and
// the "Fehler" box names the file, the line and the field (or the system's reason when the file cannot
// be read).
bool ReadProfileFile(const QString& path, const ProfileLine& layout, ProfileRows* rows);

// Writes the rows, replacing an existing file. A file that cannot be created, or a write that fails,
// shows the "Fehler" box with the file name and the system's reason; lines written stay, the file is
// closed.
bool WriteProfileFile(const QString& path, const ProfileRows& rows);

} // namespace orv
