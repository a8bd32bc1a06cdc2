// The blood-pressure findings record in the findings window: bound controls, the findings date shown
// and read back, an impossible date shown again.
#include "exams/edcLBDMPar.h"
#include "platform/DateTime.h"
#include "tests/records/ParAuswTestSupport.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QWidget>

namespace orv::test::lbdmparauswedittest {
namespace {

QLineEdit* edit(QWidget& w, const char* name) {
    return w.findChild<QLineEdit*>(QLatin1String(name));
}

using LBDMParAuswEdit = ParAuswEditTest;

TEST_F(LBDMParAuswEdit, ShowsAndReadsBackFindingsAndTheirDate) {
    TLBDMParAusw r;
    r.EsName(QStringLiteral("BefundetDurch"))->vWert = QStringLiteral("Dr. Weiß");
    QString shownDate = QStringLiteral("?");
    QString shownBy;
    script_.steps.push_back([&](QWidget& w) {
        shownDate = edit(w, "edBefundetAm")->text(); // the zero date shows as an empty field
        shownBy = edit(w, "edBefundetDurch")->text();
        edit(w, "edBefundetAm")->setText(QStringLiteral("30.02.2024 10:00"));
        return 1;
    });
    script_.steps.push_back([&](QWidget& w) {
        EXPECT_EQ(edit(w, "edBefundetAm")->text(), QStringLiteral("30.02.2024 10:00"));
        edit(w, "edBefundetAm")->setText(QStringLiteral("05.03.2024 08:15"));
        w.findChild<QCheckBox*>(QStringLiteral("cbxBefundet"))->setChecked(true);
        return 1;
    });
    EXPECT_EQ(r.Edit(), 1);
    EXPECT_EQ(shownDate, QString());
    EXPECT_EQ(shownBy, QStringLiteral("Dr. Weiß"));
    EXPECT_EQ(boxes_.count(), 1); // the impossible date, once
    EXPECT_EQ(r.EsName(QStringLiteral("BefundetAm"))->vWert.toDateTime(),
              wallClock(QDate(2024, 3, 5), QTime(8, 15)));
    EXPECT_TRUE(r.EsName(QStringLiteral("Befundet"))->vWert.toBool());
    EXPECT_EQ(r.fmParAusw, nullptr);

    // An emptied date field stores the zero date.
    script_.steps.push_back([&](QWidget& w) {
        edit(w, "edBefundetAm")->clear();
        return 1;
    });
    EXPECT_EQ(r.Edit(), 1);
    EXPECT_EQ(toTDateTime(r.EsName(QStringLiteral("BefundetAm"))->vWert.toDateTime()), 0.0);
}

} // namespace
} // namespace orv::test::lbdmparauswedittest
