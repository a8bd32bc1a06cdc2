// The IPN evaluation record in the findings window: bound controls, the findings date shown and read
// back, letters in the date field shown again with the box.
#include "exams/edcIPNPar.h"
#include "platform/DateTime.h"
#include "tests/records/ParAuswTestSupport.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QWidget>

namespace orv::test::ipnparauswedittest {
namespace {

QLineEdit* edit(QWidget& w, const char* name) {
    return w.findChild<QLineEdit*>(QLatin1String(name));
}

using IPNParAuswEdit = ParAuswEditTest;

TEST_F(IPNParAuswEdit, ShowsAndReadsBackFindingsAndTheirDate) {
    TIPNParAusw r;
    r.EsName(QStringLiteral("BefundetDurch"))->vWert = QStringLiteral("Dr. Weiß");
    QString shownDate = QStringLiteral("?");
    QString shownBy;
    script_.steps.push_back([&](QWidget& w) {
        shownDate = edit(w, "edBefundetAm")->text(); // the zero date shows as an empty field
        shownBy = edit(w, "edBefundetDurch")->text();
        edit(w, "edBefundetAm")->setText(QStringLiteral("abc"));
        return 1;
    });
    script_.steps.push_back([&](QWidget& w) {
        edit(w, "edBefundetAm")->setText(QStringLiteral("05.03.2024 08:15"));
        w.findChild<QCheckBox*>(QStringLiteral("cbxPathologisch"))->setChecked(true);
        return 1;
    });
    EXPECT_EQ(r.Edit(), 1);
    EXPECT_EQ(shownDate, QString());
    EXPECT_EQ(shownBy, QStringLiteral("Dr. Weiß"));
    ASSERT_EQ(boxes_.count(), 1); // the letters, once
    EXPECT_EQ(boxes_.last().caption, QStringLiteral("Fehler"));
    EXPECT_EQ(r.EsName(QStringLiteral("BefundetAm"))->vWert.toDateTime(),
              wallClock(QDate(2024, 3, 5), QTime(8, 15)));
    EXPECT_TRUE(r.EsName(QStringLiteral("Pathologisch"))->vWert.toBool());
    EXPECT_EQ(r.fmParAusw, nullptr);

    // Shown again: the stored date; emptied, it stores the zero date. Cancel stores nothing.
    script_.steps.push_back([&](QWidget& w) {
        EXPECT_EQ(edit(w, "edBefundetAm")->text(), QStringLiteral("05.03.2024 08:15"));
        edit(w, "edBefundetAm")->clear();
        return 1;
    });
    EXPECT_EQ(r.Edit(), 1);
    EXPECT_EQ(toTDateTime(r.EsName(QStringLiteral("BefundetAm"))->vWert.toDateTime()), 0.0);
    script_.steps.push_back([&](QWidget& w) {
        edit(w, "edBefundetAm")->setText(QStringLiteral("06.03.2024 09:00"));
        return 2;
    });
    EXPECT_EQ(r.Edit(), 2);
    EXPECT_EQ(toTDateTime(r.EsName(QStringLiteral("BefundetAm"))->vWert.toDateTime()), 0.0);
}

} // namespace
} // namespace orv::test::ipnparauswedittest
