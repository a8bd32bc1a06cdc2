#pragma once

#include "db/DBEnums.h"

#include <QString>
#include <QtGlobal>

#include <functional>
#include <initializer_list>
#include <memory>

class QIODevice;
class QObject;

namespace orv {

class LastProfilFrame;
class TPatTrKDat;

// The buttons of the test-kind chooser, in its button order ("Abbrechen" is always there).
enum _TPTKSButton { ptksPSSFR = 0, ptksPSSLB = 1, ptksLTFR = 2, ptksLTLB = 3, ptksIPN = 4 };

// A set over _TPTKSButton (elements 0 to 4), one bit per element.
class TPTKSButtons {
public:
    constexpr TPTKSButtons() = default;
    constexpr TPTKSButtons(std::initializer_list<_TPTKSButton> elements) {
        for (_TPTKSButton e : elements)
            bits_ |= bit(e);
    }
    constexpr bool contains(_TPTKSButton e) const { return (bits_ & bit(e)) != 0; }
    constexpr TPTKSButtons& operator<<(_TPTKSButton e) {
        bits_ |= bit(e);
        return *this;
    }
    constexpr bool empty() const { return bits_ == 0; }
    constexpr quint8 bits() const { return bits_; }
    constexpr bool operator==(const TPTKSButtons&) const = default;

private:
    static constexpr quint8 bit(_TPTKSButton e) {
        return static_cast<int>(e) >= 0 && static_cast<int>(e) <= 4 ? quint8(1u << static_cast<int>(e)) : 0;
    }
    quint8 bits_ = 0;
};

// The training-parameter editor (TfmPatTrKDatNeu) as the training key data see it. Its controls are found
// by object name and moved through the installed edit-control access (values, visibility, pages); the
// free-profile grid, the embedded load-profile frame and the unit guard are the window's own. The
// training windows implement it.
class PatTrKDatEditor {
public:
    virtual ~PatTrKDatEditor() = default;

    // The window's control of that object name (pages, panels, labels and fields included), or null.
    virtual QObject* Control(const QString& objectName) const = 0;
    virtual void SetawTyp(TAnwendung aw) = 0;
    // The record being edited; the window asks its MussFelderChecken before it closes with 1.
    virtual void SetPatTrKDat(TPatTrKDat* record) = 0;
    virtual void SetCaption(const QString& caption) = 0;
    // The embedded load-profile frame (frLastprofil).
    virtual LastProfilFrame* frLastprofil() = 0;
    // The unit guard of the speed fields: while on, changing an m/s field updates its km/h field and back.
    virtual bool GetbEinheitenAbgleich() const = 0;
    virtual void SetbEinheitenAbgleich(bool value) = 0;
    // The free-profile grid and the free-ECG duration from / into a FreiesProfil stream, from the
    // stream's start; nothing without a stream.
    virtual void LadeFreiesProfil(QIODevice* stream) = 0;
    virtual void SpeichereFreiesProfil(QIODevice* stream) = 0;
    // Centred on the screen, or at left and top on the desktop.
    virtual void Platzieren(bool zentriert, int left, int top) = 0;
    // 1 "&Übernehmen", 8 "&Speichern", 2 "&Abbrechen" (or the window's close button).
    virtual int ShowModal() = 0;
};

// The test-kind chooser (TfmPatTrKDatSimple): five test kinds and "Abbrechen".
class PatTrKDatChooser {
public:
    virtual ~PatTrKDatChooser() = default;
    virtual void SetPosition(int top, int left) = 0;
    // The buttons enabled when the window shows.
    virtual void SetSimpleButtons(TPTKSButtons buttons) = 0;
    // 6, 7, 4, 5, 1 for the five kinds in button order, 2 for "Abbrechen" or the close button.
    virtual int ShowModal() = 0;
};

// The pass-phrase dialog (TfmPasswordDlg) "Autorisierung erforderlich!".
class PasswordDialog {
public:
    virtual ~PasswordDialog() = default;
    // 1 "OK", 2 "Abbrechen".
    virtual int ShowModal() = 0;
    // What was typed into edPassword.
    virtual QString Password() const = 0;
};

// The factories the training windows install at start (each returns the previous one). Without them the
// dialogs are not available and Edit reports that in the error box.
using PatTrKDatEditorFactory = std::function<std::unique_ptr<PatTrKDatEditor>()>;
using PatTrKDatChooserFactory = std::function<std::unique_ptr<PatTrKDatChooser>()>;
using PasswordDialogFactory = std::function<std::unique_ptr<PasswordDialog>()>;
PatTrKDatEditorFactory setPatTrKDatEditorFactory(PatTrKDatEditorFactory factory);
PatTrKDatChooserFactory setPatTrKDatChooserFactory(PatTrKDatChooserFactory factory);
PasswordDialogFactory setPasswordDialogFactory(PasswordDialogFactory factory);
// A new window, or null when no factory is installed.
std::unique_ptr<PatTrKDatEditor> createPatTrKDatEditor();
std::unique_ptr<PatTrKDatChooser> createPatTrKDatChooser();
std::unique_ptr<PasswordDialog> createPasswordDialog();

} // namespace orv
