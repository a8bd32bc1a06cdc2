#pragma once

#include "records/PatientWindow.h"
#include "ui/patient/PatientMasterData.h"

#include <QWidget>

namespace orv {

// The patient frame a host embeds in a window of its own: the fields of the patient dialog, its
// "Details" width (894 or 420) stored under "Frame", the last examination as the label lbLetzteU.
// OK, cancel and help only call the handlers the patient installs; undo restores the fields itself.
// No keys of its own, no close check, no external ID made up.
class TfrPatient : public QWidget, public PatientFrame {
    Q_OBJECT
public:
    explicit TfrPatient(QWidget* owner = nullptr);
    // owner: the database component (may be null); patient: the record shown.
    TfrPatient(TExtDB* owner, TPatient* patient);
    ~TfrPatient() override;

    // PatientFrame
    QObject* control(const QString& name) override { return form_.control(name); }
    void setPatient(TPatient* patient) override { form_.patAkt = patient; }
    void SetbGenExtId(bool bGenExtId) override { form_.SetbGenExtId(bGenExtId); }
    void FelderLoeschen() override { form_.FelderLoeschen(); }
    void ErweitertAnwenden() override;
    void setParentControl(QObject* parent) override;
    using QWidget::move;
    void move(int left, int top) override { QWidget::move(left, top); }
    void setResizeHandler(ResizeHandler handler) override { onResize_ = std::move(handler); }
    void setEvents(Events events) override { events_ = std::move(events); }

    void SetawTyp(TAnwendung awTyp) { form_.SetawTyp(awTyp); }
    TAnwendung awTyp() const { return form_.awTyp; }
    bool bGenExtId() const { return form_.bGenExtId; }
    TPatient* patAkt() const { return form_.patAkt; }
    // The caption text set on show ("Neuer Patient" or "Patientendaten bearbeiten").
    QString caption() const { return caption_; }

    void FormShow();
    void sbtnErweitertClick();

    PatientMasterData& form() { return form_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void wire();

    PatientMasterData form_;
    Events events_;
    ResizeHandler onResize_;
    QString caption_;
};

// Installs the factory through which the patient record makes its frame.
void installPatientFrame();

} // namespace orv
