/*
 * Backs the database tests with real connections and a scripted dialog. The mark reads and writes,
 * the one-value query and the statement runner each open their own attachment, work in
 * transactions on it and let it go on return, so no connection outlives the call. The procedure
 * runner instead works on an attachment that its caller owns. The scripted dialogs come from a
 * replaceable factory, swapped in for the lifetime of one object.
 */
#include "tests/db/UpdateTestSupport.h"

#include "fb/Statement.h"
#include "fb/StatementCache.h"
#include "fb/Transaction.h"

namespace orv::test {

namespace {

// Keeps only a pointer to its owner, so the count, the callback and the queue carry on from one
// dialog to the next. The owner must outlive the dialogs made for it.
class ScriptedDialog : public DBAktDialog {
public:
    explicit ScriptedDialog(ScriptedDBAktDialogs* owner) : owner_(owner) {}
    int ShowModal() override {
        ++owner_->shown;
        if (owner_->onShow) {
            // Called before the queue is looked at, so the callback may still push the answer for
            // this very showing.
            owner_->onShow(owner_->shown);
        }
        if (owner_->answers.empty()) {
            return ResultContinue;
        }
        const int answer = owner_->answers.front();
        owner_->answers.pop_front();
        return answer;
    }

private:
    ScriptedDBAktDialogs* owner_;
};

} // namespace

TableMarks::TableMarks(QString databaseName, QStringList params)
    : databaseName_(std::move(databaseName)), params_(std::move(params)) {}

std::unique_ptr<fb::Attachment> TableMarks::attach() {
    auto db = std::make_unique<fb::Attachment>();
    db->setDatabaseName(databaseName_);
    db->setParams(params_);
    db->connect();
    return db;
}

int TableMarks::GetSysParInt(QString k1, QString k2, QString k3, QString k4, QString k5, int nDefault) {
    ++reads;
    auto db = attach();
    fb::Transaction tr(db.get());
    fb::Statement st(
        tr, QStringLiteral("select NINHALT_ from TBSYSTEM_ where VCKEY1_ = :K1 and VCKEY2_ = :K2 and "
                           "VCKEY3_ = :K3 and VCKEY4_ = :K4 and VCKEY5_ = :K5"));
    st.param(QStringLiteral("K1")).setString(k1);
    st.param(QStringLiteral("K2")).setString(k2);
    st.param(QStringLiteral("K3")).setString(k3);
    st.param(QStringLiteral("K4")).setString(k4);
    st.param(QStringLiteral("K5")).setString(k5);
    st.execute();
    // A missing row and a row holding NULL both give nDefault.
    const int value = st.next() && !st.field(0).isNull() ? st.field(0).asInteger() : nDefault;
    st.close();
    tr.commit();
    return value;
}

bool TableMarks::SetSysParInt(QString k1, QString k2, QString k3, QString k4, QString k5, int nValue) {
    ++writes;
    auto db = attach();
    fb::Transaction tr(db.get());
    const QStringList keys{k1, k2, k3, k4, k5};
    auto bindKeys = [&keys](fb::Statement& st) {
        for (int i = 0; i < keys.size(); ++i) {
            st.param(QStringLiteral("K%1").arg(i + 1)).setString(keys[i]);
        }
    };
    fb::Statement update(
        tr, QStringLiteral("update TBSYSTEM_ set NINHALT_ = :V where VCKEY1_ = :K1 and VCKEY2_ = "
                           ":K2 and VCKEY3_ = :K3 and VCKEY4_ = :K4 and VCKEY5_ = :K5"));
    bindKeys(update);
    update.param(QStringLiteral("V")).setInteger(nValue);
    update.execute();
    // No row matched the five keys, so the mark is new and gets inserted. Both statements run in
    // the one transaction that is committed below.
    if (update.rowsAffected() == 0) {
        fb::Statement insert(
            tr, QStringLiteral("insert into TBSYSTEM_ (VCKEY1_, VCKEY2_, VCKEY3_, VCKEY4_, VCKEY5_, "
                               "NINHALT_) values (:K1, :K2, :K3, :K4, :K5, :V)"));
        bindKeys(insert);
        insert.param(QStringLiteral("V")).setInteger(nValue);
        insert.execute();
    }
    tr.commit();
    return true;
}

ScriptedDBAktDialogs::ScriptedDBAktDialogs() {
    // The factory captures this, so the object must stay alive until the destructor puts the kept
    // factory back. Nested instances have to end in reverse order for the first factory to return.
    previous_ = setDBAktDialogFactory([this] { return std::make_unique<ScriptedDialog>(this); });
}

ScriptedDBAktDialogs::~ScriptedDBAktDialogs() {
    setDBAktDialogFactory(previous_);
}

QVariant queryValue(const QString& databaseName, const QStringList& params, const QString& sql) {
    fb::Attachment db;
    db.setDatabaseName(databaseName);
    db.setParams(params);
    db.connect();
    fb::Transaction tr(&db);
    fb::Statement st(tr, sql);
    st.execute();
    QVariant value;
    // Without a row the result stays an invalid QVariant.
    if (st.next()) {
        value = st.field(0).asVariant();
    }
    st.close();
    tr.commit();
    return value;
}

void executeAs(const QString& databaseName, const QStringList& params, const QStringList& statements) {
    fb::Attachment db;
    db.setDatabaseName(databaseName);
    db.setParams(params);
    db.connect();
    for (const QString& sql : statements) {
        // One transaction per statement: a later statement finds the earlier ones already
        // committed, and they stay committed if it fails.
        fb::Transaction tr(&db);
        fb::Statement st(tr, sql);
        st.execute();
        tr.commit();
    }
}

bool runExaminationListProcedure(fb::Attachment& other) {
    fb::Transaction tr(&other);
    tr.start();
    auto st =
        other.statementCache().take(tr, QStringLiteral("select count(*) from SPGETUTRLIST_('NIEMAND', 'D')"));
    st->execute();
    const bool answered = st->next();
    st->close();
    tr.commit();
    return answered;
}

} // namespace orv::test
