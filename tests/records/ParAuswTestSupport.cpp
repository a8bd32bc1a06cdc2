/*
 * Stands in for the findings window and plays a script where a user would act. The constructor
 * creates the named widgets, and both the code under test and the script's steps find them by
 * those names. ShowModal hands the widgets to the next step and returns its number as the modal
 * result. The fixture owns the script, so its counts outlast the windows, and it installs the
 * window factory and control access for the length of one test.
 */
#include "tests/records/ParAuswTestSupport.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QTextEdit>

namespace orv::test {

ScriptedParAusw::ScriptedParAusw(ParAuswScript& script) : script_(script) {
    for (const char* name : {"redBefund", "redDiagnose", "redMedikation", "redKommentar"})
        (new QTextEdit(&window_))->setObjectName(QLatin1String(name));
    for (const char* name : {"cbxBefundet", "cbxPathologisch"})
        (new QCheckBox(&window_))->setObjectName(QLatin1String(name));
    for (const char* name : {"edBefundetDurch", "edBefundetAm"})
        (new QLineEdit(&window_))->setObjectName(QLatin1String(name));
}

QObject* ScriptedParAusw::control(const QString& name) {
    return window_.findChild<QObject*>(name);
}

void ScriptedParAusw::setRecord(TDBObject* record) {
    script_.record = record;
}

int ScriptedParAusw::ShowModal() {
    ++script_.shown;
    if (script_.steps.empty())
        return 2;
    // The step leaves the queue before it runs, so a step that opens another window gets the
    // following step and not itself again.
    ParAuswScript::Step step = std::move(script_.steps.front());
    script_.steps.pop_front();
    return step(window_);
}

void ScriptedParAusw::setReadOnly(const QString& name, bool readOnly) {
    if (auto* e = window_.findChild<QLineEdit*>(name))
        e->setReadOnly(readOnly);
    else if (auto* r = window_.findChild<QTextEdit*>(name))
        r->setReadOnly(readOnly);
}

void ScriptedParAusw::setEnabled(const QString& name, bool enabled) {
    if (auto* w = window_.findChild<QWidget*>(name))
        w->setEnabled(enabled);
}

void ParAuswEditTest::SetUp() {
    setEditControlAccess(&access_);
    previous_ = setParAuswWindowFactory([this]() -> std::unique_ptr<ParAuswWindow> { return makeWindow(); });
}

void ParAuswEditTest::TearDown() {
    setParAuswWindowFactory(previous_);
    setEditControlAccess(nullptr);
}

std::unique_ptr<ScriptedParAusw> ParAuswEditTest::makeWindow() {
    return std::make_unique<ScriptedParAusw>(script_);
}

} // namespace orv::test
