#pragma once

#include "fb/Statement.h"

#include <QString>
#include <QStringList>

namespace orv::fb {

// An executable stored procedure, bound to an attachment and a transaction like the data module's
// procedure components: inputs are set by name, execProc() runs "EXECUTE PROCEDURE" and the outputs are
// read by name. The input names come from the procedure's metadata when it is first prepared.
// Selectable procedures are read with a Statement ("select ... from PROC(:p)").
class StoredProcedure {
public:
    StoredProcedure(Attachment* database = nullptr, Transaction* transaction = nullptr,
                    const QString& name = {});

    void setDatabase(Attachment* database);
    Attachment* database() const { return database_; }
    void setTransaction(Transaction* transaction);
    Transaction* transaction() const { return statement_.transaction(); }
    void setStoredProcName(const QString& name);
    const QString& storedProcName() const { return name_; }

    void prepare();
    // Upper-cased input names in the procedure's order.
    const QStringList& inputNames() const { return inputs_; }
    Param param(const QString& name);
    void execProc();
    Field output(const QString& name) const { return statement_.field(name); }
    int outputCount() const { return statement_.fieldCount(); }
    void unprepare();

private:
    Attachment* database_ = nullptr;
    QString name_;
    QStringList inputs_;
    Statement statement_;
};

// The data module's calling protocol: binds a procedure component to another attachment and
// transaction for the lifetime of this object and puts the previous binding back afterwards, also when
// the call in between raised.
class ProcedureBinding {
public:
    ProcedureBinding(StoredProcedure& procedure, Attachment* database, Transaction* transaction);
    ~ProcedureBinding();
    ProcedureBinding(const ProcedureBinding&) = delete;
    ProcedureBinding& operator=(const ProcedureBinding&) = delete;

private:
    StoredProcedure& procedure_;
    Attachment* previousDatabase_;
    Transaction* previousTransaction_;
};

} // namespace orv::fb
