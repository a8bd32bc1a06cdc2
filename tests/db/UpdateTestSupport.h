#pragma once

#include "db/ConnectWindow.h"
#include "db/DBAktDialog.h"
#include "db/SchemaUpdateLink.h"
#include "fb/Attachment.h"

#include <QString>
#include <QStringList>

#include <deque>
#include <functional>
#include <memory>

namespace orv::test {

// The system-parameter marks over the main login, as the database component keeps them: connected for
// each call and disconnected again, so the update's exclusive-access check sees no main connection.
class TableMarks : public SystemParameterMarks {
public:
    TableMarks(QString databaseName, QStringList params);
    int GetSysParInt(QString Key1, QString Key2, QString Key3, QString Key4, QString Key5,
                     int nDefault) override;
    bool SetSysParInt(QString Key1, QString Key2, QString Key3, QString Key4, QString Key5,
                      int nValue) override;

    int reads = 0;
    int writes = 0;

private:
    std::unique_ptr<fb::Attachment> attach();
    QString databaseName_;
    QStringList params_;
};

// Records what the update shows: "T:<step text>" and "P:<bar position>".
class RecordingConnectWindow : public ConnectWindow {
public:
    void Show() override {}
    void Hide() override {}
    void SetProgress(int position) override { events.append(QStringLiteral("P:%1").arg(position)); }
    void SetStepText(const QString& text) override { events.append(QStringLiteral("T:") + text); }
    QStringList events;
};

// Answers the exclusive-access dialog from a queue (then "continue without update") and counts its
// showings; `onShow` runs before each answer.
class ScriptedDBAktDialogs {
public:
    ScriptedDBAktDialogs();
    ~ScriptedDBAktDialogs();
    std::deque<int> answers;
    int shown = 0;
    std::function<void(int showing)> onShow;

private:
    DBAktDialogFactory previous_;
};

// Queries of one value on a database as a login.
QVariant queryValue(const QString& databaseName, const QStringList& params, const QString& sql);
void executeAs(const QString& databaseName, const QStringList& params, const QStringList& statements);

// Another workstation runs the examination list's procedure as the component does: the statement stays
// prepared in its connection's cache, so the engine keeps the procedure in use for that attachment. True
// when the procedure answered with its row.
bool runExaminationListProcedure(fb::Attachment& other);

} // namespace orv::test
