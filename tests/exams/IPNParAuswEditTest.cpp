// The IPN evaluation record in the findings window: bound controls, the findings date shown and read
// back, letters in the date field shown again with the box.
#include "controls/QtEditControls.h"
#include "exams/edcIPNPar.h"
#include "platform/DateTime.h"
#include "platform/MessageService.h"
#include "tests/support/ScopedConfigFolder.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLineEdit>
#include <QTextEdit>
#include <QWidget>

#include <functional>
#include <vector>

namespace orv::test {
namespace {

// A findings window of named widgets; each showing plays the next step of the user.
class Window : public ParAuswWindow {
public:
    using Step = std::function<int(QWidget&)>;
    explicit Window(std::vector<Step>& steps) : steps_(steps) {
        for (const char* n : {"redBefund", "redDiagnose", "redMedikation", "redKommentar"})
            (new QTextEdit(&w_))->setObjectName(QLatin1String(n));
        for (const char* n : {"cbxBefundet", "cbxPathologisch"})
            (new QCheckBox(&w_))->setObjectName(QLatin1String(n));
        for (const char* n : {"edBefundetDurch", "edBefundetAm"})
            (new QLineEdit(&w_))->setObjectName(QLatin1String(n));
    }
    QObject* control(const QString& name) override { return w_.findChild<QObject*>(name); }
    void setRecord(TDBObject* record) override { record_ = record; }
    int ShowModal() override {
        if (steps_.empty())
            return 2;
        Step s = steps_.front();
        steps_.erase(steps_.begin());
        return s(w_);
    }
    void setReadOnly(const QString&, bool) override {}
    void setEnabled(const QString&, bool) override {}
    TDBObject* record_ = nullptr;

private:
    QWidget w_;
    std::vector<Step>& steps_;
};

QLineEdit* edit(QWidget& w, const char* name) {
    return w.findChild<QLineEdit*>(QLatin1String(name));
}

TEST(IPNParAuswEdit, ShowsAndReadsBackFindingsAndTheirDate) {
    ScopedConfigFolder config;
    RecordingMessageService boxes;
    QtEditControlAccess access;
    setEditControlAccess(&access);
    std::vector<Window::Step> steps;
    const ParAuswWindowFactory previous = setParAuswWindowFactory(
        [&] { return std::unique_ptr<ParAuswWindow>(std::make_unique<Window>(steps)); });

    TIPNParAusw r;
    r.EsName(QStringLiteral("BefundetDurch"))->vWert = QStringLiteral("Dr. Weiß");
    QString shownDate = QStringLiteral("?");
    QString shownBy;
    steps.push_back([&](QWidget& w) {
        shownDate = edit(w, "edBefundetAm")->text(); // the zero date shows as an empty field
        shownBy = edit(w, "edBefundetDurch")->text();
        edit(w, "edBefundetAm")->setText(QStringLiteral("abc"));
        return 1;
    });
    steps.push_back([&](QWidget& w) {
        edit(w, "edBefundetAm")->setText(QStringLiteral("05.03.2024 08:15"));
        w.findChild<QCheckBox*>(QStringLiteral("cbxPathologisch"))->setChecked(true);
        return 1;
    });
    EXPECT_EQ(r.Edit(), 1);
    EXPECT_EQ(shownDate, QString());
    EXPECT_EQ(shownBy, QStringLiteral("Dr. Weiß"));
    ASSERT_EQ(boxes.count(), 1); // the letters, once
    EXPECT_EQ(boxes.last().caption, QStringLiteral("Fehler"));
    EXPECT_EQ(r.EsName(QStringLiteral("BefundetAm"))->vWert.toDateTime(),
              QDateTime(QDate(2024, 3, 5), QTime(8, 15)));
    EXPECT_TRUE(r.EsName(QStringLiteral("Pathologisch"))->vWert.toBool());
    EXPECT_EQ(r.fmParAusw, nullptr);

    // Shown again: the stored date; emptied, it stores the zero date. Cancel stores nothing.
    steps.push_back([&](QWidget& w) {
        EXPECT_EQ(edit(w, "edBefundetAm")->text(), QStringLiteral("05.03.2024 08:15"));
        edit(w, "edBefundetAm")->clear();
        return 1;
    });
    EXPECT_EQ(r.Edit(), 1);
    EXPECT_EQ(toTDateTime(r.EsName(QStringLiteral("BefundetAm"))->vWert.toDateTime()), 0.0);
    steps.push_back([&](QWidget& w) {
        edit(w, "edBefundetAm")->setText(QStringLiteral("06.03.2024 09:00"));
        return 2;
    });
    EXPECT_EQ(r.Edit(), 2);
    EXPECT_EQ(toTDateTime(r.EsName(QStringLiteral("BefundetAm"))->vWert.toDateTime()), 0.0);

    setParAuswWindowFactory(previous);
    setEditControlAccess(nullptr);
}

} // namespace
} // namespace orv::test
