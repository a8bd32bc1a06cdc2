#pragma once

#include "db/edcDBObject.h"

#include <QString>

#include <functional>
#include <memory>

class QIODevice;
class QObject;

namespace orv {

class TLastProfil;

namespace fb {
class Attachment;
class Transaction;
} // namespace fb

// The load-profile frame (TfrLastprofil) as the records see it. Its controls are found by object name
// and moved through the installed edit-control access; the free-load grids and the display are the
// frame's own operations. The training windows implement it.
class LastProfilFrame {
public:
    virtual ~LastProfilFrame() = default;

    // The frame's control of that object name, or null.
    virtual QObject* Control(const QString& objectName) const = 0;

    // The profile the frame shows; not owned (null until bound).
    virtual TLastProfil* GetLastProfil() const = 0;
    virtual void SetLastProfil(TLastProfil* profile) = 0;

    // Free bicycle stages: count and (stage, rise time, load, duration) int32 quadruples from the start
    // of the stream; nothing without a stream.
    virtual void LadeFRFrei(QIODevice* stream) = 0;
    virtual void SpeichereFRFrei(QIODevice* stream) = 0;
    // Blood-pressure time points during load and recovery: count and (number, minute) int32 pairs.
    virtual void LadeLBDFrei(QIODevice* stream) = 0;
    virtual void SpeichereLBDFrei(QIODevice* stream) = 0;
    virtual void LadeEBDFrei(QIODevice* stream) = 0;
    virtual void SpeichereEBDFrei(QIODevice* stream) = 0;

    // Shows, hides, enables and moves the controls for the selected device and load form.
    virtual void AnzeigeAktualisieren() = 0;
    // The general tab: shown or hidden, and the display refreshed.
    virtual void SetbAllgemeinSichtbar(bool value) = 0;
    virtual bool GetbAllgemeinSichtbar() const = 0;
    // Takes speed and grade of the treadmill recovery grid back into stage 10 of the selected protocol.
    virtual void sgLBErholungExit() = 0;
};

// The window of the load-profile set (TfmLastProfile): twenty frames by position, the number of
// profiles offered and the one selected, and the database, dataset list and transaction its apply
// command saves in.
class LastProfileWindow {
public:
    virtual ~LastProfileWindow() = default;

    // The frame of position 0..19, null outside.
    virtual LastProfilFrame* Frame(int position) = 0;
    // Outside 1..20 taken as 20.
    virtual void SetnProfilAnzahl(int count) = 0;
    // Outside 1..20 or above the count taken as 1.
    virtual void SetnAktProfil(int number) = 0;
    virtual void SetDatenbank(fb::Attachment* db, const TDataSetList& datasets, fb::Transaction* tr) = 0;
    // Modal result (1 OK, 2 Cancel, ...).
    virtual int ShowModal() = 0;
};

// Makes the set's window; the training windows install it at start. Returns the previous factory.
using LastProfileWindowFactory = std::function<std::unique_ptr<LastProfileWindow>()>;
LastProfileWindowFactory setLastProfileWindowFactory(LastProfileWindowFactory factory);
// A new window, or null when no factory is installed.
std::unique_ptr<LastProfileWindow> createLastProfileWindow();

} // namespace orv
