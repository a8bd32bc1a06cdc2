#pragma once

#include "db/edcDBObject.h"
#include "records/ParAuswWindow.h"

#include <functional>
#include <memory>

namespace orv {

class TUntersuchung;

// The evaluation settings and written findings of one ECG examination: one row of tbUParAusw_ under
// its examination (display settings, the four findings texts, who wrote them and when, the flags
// findings done, exported and pathological, display parameters). Edit shows the findings window and
// shows it again after every OK whose values cannot be taken over.
class TUParAusw : public TDBObject {
public:
    TUParAusw();
    ~TUParAusw() override;
    QString ClassName() const override { return QStringLiteral("TUParAusw"); }

    // The modal result of the window's last showing (1 OK); 0 when it never closed normally or no
    // window layer is installed.
    int Edit() override;
    void EditFelderFuellen() override;
    bool EditFelderLesen() override;

    // The window of a running Edit; null otherwise.
    std::unique_ptr<ParAuswWindow> fmParAusw;
    // The examination that created it (not owned).
    TUntersuchung* untAkt = nullptr;

    // BefundetAm as the window shows it: "03.02.2021 14:05"; empty for no date.
    static QString BefundetAmText(const QVariant& value);
};

// The findings window as every findings record drives it (the ECG findings, the blood-pressure
// findings): the record's properties Befund, Diagnose, Medikation, Kommentar, Befundet, BefundetDurch
// and Pathologisch bound to the window's controls, shown again after every OK whose values cannot be
// taken over; BefundetAm goes through edBefundetAm. `afterBinding` (may be empty) runs once the
// controls are bound, before they are filled: the archived findings lock their controls there.
int editFindingsInWindow(TDBObject& record, std::unique_ptr<ParAuswWindow>& window,
                         const std::function<void(ParAuswWindow&)>& afterBinding = {});
// The same dialog in a window the caller made and frees (a findings record with a window of its own);
// the bindings are undone before it returns.
int runFindingsDialog(TDBObject& record, ParAuswWindow& window,
                      const std::function<void(ParAuswWindow&)>& afterBinding = {});
void fillBefundetAm(TDBObject& record, ParAuswWindow* window);
// False with the error box when edBefundetAm holds no date.
bool readBefundetAm(TDBObject& record, ParAuswWindow* window);

} // namespace orv
