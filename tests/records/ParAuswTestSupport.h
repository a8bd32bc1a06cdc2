#pragma once

#include "controls/QtEditControls.h"
#include "platform/MessageService.h"
#include "records/ParAuswWindow.h"
#include "tests/support/ScopedConfigFolder.h"

#include <gtest/gtest.h>

#include <QWidget>

#include <deque>
#include <functional>
#include <memory>

namespace orv::test {

// What the scripted findings windows play: each showing runs the next step, which acts as the user on
// the window's controls and returns the modal result; with no step left the window is cancelled (2).
struct ParAuswScript {
    using Step = std::function<int(QWidget&)>;
    std::deque<Step> steps;
    int shown = 0;               // windows shown
    TDBObject* record = nullptr; // the record the last window was given
};

// The findings window as named Qt widgets: the findings texts, the two check boxes, the findings author
// and date, as the records bind them. Read-only and disabled controls are set as the record asks.
class ScriptedParAusw : public ParAuswWindow {
public:
    explicit ScriptedParAusw(ParAuswScript& script);
    // The window's widgets; a test adds the controls of its own kind of findings here.
    QWidget& widget() { return window_; }

    QObject* control(const QString& name) override;
    void setRecord(TDBObject* record) override;
    int ShowModal() override;
    void setReadOnly(const QString& name, bool readOnly) override;
    void setEnabled(const QString& name, bool enabled) override;

private:
    QWidget window_;
    ParAuswScript& script_;
};

// A test with the scripted window installed as the findings window and the Qt edit-control access, both
// taken out again afterwards, an own settings folder and the boxes recorded.
class ParAuswEditTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    // The window of one showing.
    virtual std::unique_ptr<ScriptedParAusw> makeWindow();

    ScopedConfigFolder config_;
    RecordingMessageService boxes_;
    QtEditControlAccess access_;
    ParAuswWindowFactory previous_;
    ParAuswScript script_;
};

} // namespace orv::test
