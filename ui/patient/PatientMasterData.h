#pragma once

#include "db/DBEnums.h"

#include <QHash>
#include <QString>

#include <functional>

class QAction;
class QComboBox;
class QLabel;
class QLineEdit;
class QObject;
class QPlainTextEdit;
class QScrollArea;
class QWidget;

namespace orv {

class TExtDB;
class TPatient;
class TSuperButton;

// What the patient dialog (TfmPatient) and the patient frame (TfrPatient) have in common: the fields
// in their scroll box and the buttons under it, the labels per application kind, the external ID, the
// birth-date check, the referrer, anamnesis and training-parameter buttons, undo and clearing, and the
// "Details" state kept as a system parameter. The window or frame owns one and adds what is its own.
class PatientMasterData {
public:
    enum class Variant { Dialog, Frame };

    // Builds every control on the host: the scroll box at the top left and the buttons under it.
    PatientMasterData(QWidget* host, Variant variant);

    QObject* control(const QString& name) const;
    template <typename T> T* get(const char* name) const;

    // The database component: the one handed to the frame, else the owner of the record's data module.
    TExtDB* ext() const;
    void setOwnerExt(TExtDB* ext) { ownerExt_ = ext; }

    TAnwendung awTyp = awKeine;
    bool bGenExtId = false;
    TPatient* patAkt = nullptr;
    // The registry text "SysPar" read on show: one of the keys of the stored width.
    QString asSysPar;

    void SetawTyp(TAnwendung kind);
    void SetbGenExtId(bool value);

    // The parts of showing that the window and the frame share: caption text, the external ID (when
    // generate is set), the date format, "SysPar", "ShowRhythmusInPatForm" and the stored "Details"
    // state. Returns the caption.
    QString formShow(bool generateExtId);
    // The rhythm choice visible and enabled as "ShowRhythmusInPatForm" says (read by formShow).
    void applyRhythmus();
    bool detailsDown() const;
    void setDetailsDown(bool down);
    // Width of the variant's detailed view (888 dialog, 894 frame) or 420, with the scroll bars.
    int applyWidth();
    // Stores the "Details" state; errors give the "Fehler" box.
    void storeErweitert();

    // Handlers.
    void edGebDatumExit();
    void cedZuweiserButtonClick();
    void bbtnDiagnostikClick();
    void bbtnParameterClick();
    void bbtnUndoClick();
    void FelderLoeschen();

    // Buttons the hosts wire.
    TSuperButton* bbtnUndo = nullptr;
    TSuperButton* bbtnOK = nullptr;
    TSuperButton* bbtnCancel = nullptr;
    TSuperButton* bbtnHelp = nullptr;
    TSuperButton* sbtnErweitert = nullptr;
    QScrollArea* ScrollBox1 = nullptr;

    static constexpr int kClientHeight = 674;

private:
    QLabel* label(const char* name, const QString& caption, int x, int y, int width = 95);
    QLineEdit* edit(const char* name, int x, int y, int width);
    TSuperButton* button(QWidget* parent, const char* name, const QString& caption, int x, int y,
                         std::function<void()> handler);
    void build();
    void parameterDialog();
    void parameterFrame();
    QString sysParKey1() const;

    QWidget* host_;
    Variant variant_;
    QWidget* content_ = nullptr;
    TExtDB* ownerExt_ = nullptr;
    bool bShowRhythmus_ = false;
};

template <typename T> T* PatientMasterData::get(const char* name) const {
    return qobject_cast<T*>(control(QLatin1String(name)));
}

} // namespace orv
