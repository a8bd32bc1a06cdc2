#pragma once

#include <QString>

namespace orv {
class RecordingMessageService;
class TDBObject;
class TEigenschaft;
namespace fb {
class Attachment;
}
} // namespace orv

namespace orv::test {

// Changes the record's `text` to "hier" and saves it over `db`, the boxes cleared before: the save is
// refused with one box, which contains `says`. Returns that box's text, for the caller's further checks;
// empty when there was not exactly one.
QString refusedSaveOfHier(TDBObject& record, TEigenschaft& text, fb::Attachment* db,
                          RecordingMessageService& boxes, const QString& says);

} // namespace orv::test
