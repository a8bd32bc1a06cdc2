/*
 * Provokes one refused save and hands back the text of its box; the count is tested again after
 * the expectation because an EXPECT does not stop the helper before it reads last().
 */
#include "tests/db/RecordTestSupport.h"

#include "db/edcDBObject.h"
#include "platform/MessageService.h"

#include <gtest/gtest.h>

namespace orv::test {

QString refusedSaveOfHier(TDBObject& record, TEigenschaft& text, fb::Attachment* db,
                          RecordingMessageService& boxes, const QString& says) {
    boxes.clear();
    text.vWert = QStringLiteral("hier");
    EXPECT_FALSE(record.UpdateInDB(db, TDataSetList{}, nullptr));
    EXPECT_EQ(boxes.count(), 1);
    if (boxes.count() != 1)
        return {};
    const QString box = boxes.last().text;
    EXPECT_TRUE(box.contains(says)) << box.toStdString();
    return box;
}

} // namespace orv::test
