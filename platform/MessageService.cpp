/*
 * Sends message boxes through one process-wide service pointer, with a stderr writer standing in
 * while that pointer is null. showMessage counts the call, answers by itself once the end flag is
 * set, and otherwise passes the box to the installed service. DeferredBoxes and
 * RecordingMessageService install themselves on construction and put the former service back on
 * destruction, so nested ones must end in reverse order of their making.
 */
#include "platform/MessageService.h"

#include "platform/DebugOutput.h"
#include "platform/StringTable.h"

#include <atomic>
#include <cstdio>

#include <utility>

namespace orv {

QList<int> messageButtons(int flags) {
    switch (flags & MB_TYPEMASK) {
    case MB_OKCANCEL:
        return {IDOK, IDCANCEL};
    case MB_ABORTRETRYIGNORE:
        return {IDABORT, IDRETRY, IDIGNORE};
    case MB_YESNOCANCEL:
        return {IDYES, IDNO, IDCANCEL};
    case MB_YESNO:
        return {IDYES, IDNO};
    case MB_RETRYCANCEL:
        return {IDRETRY, IDCANCEL};
    default:
        return {IDOK};
    }
}

int defaultMessageResult(int flags) {
    const QList<int> buttons = messageButtons(flags);
    // The default-button field counts from zero: MB_DEFBUTTON2 is 0x0100, so index 1, which is
    // IDNO for MB_YESNO. MB_DEFBUTTON3 gives index 2 there, past the two buttons, and falls back
    // to IDYES.
    const int index = (flags & MB_DEFMASK) >> 8;
    return index < buttons.size() ? buttons[index] : buttons.first();
}

int cancelMessageResult(int flags) {
    const QList<int> buttons = messageButtons(flags);
    // The order decides: MB_YESNOCANCEL holds both IDCANCEL and IDNO, and cancel must win.
    for (int result : {IDCANCEL, IDNO, IDABORT}) {
        if (buttons.contains(result)) {
            return result;
        }
    }
    return buttons.first();
}

namespace {

std::atomic<bool> g_programEnd{false};

class StderrMessageService : public MessageService {
public:
    int messageBox(const QString& text, const QString& caption, int flags) override {
        const int result = defaultMessageResult(flags);
        const QByteArray line =
            QStringLiteral("[%1] %2 (answered %3)\n").arg(caption, text).arg(result).toLocal8Bit();
        std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
        return result;
    }
};

StderrMessageService g_defaultService;
// Not owned: whoever installs a service must keep it alive until another is installed.
std::atomic<MessageService*> g_service{nullptr};

} // namespace

MessageService& messageService() {
    MessageService* service = g_service.load();
    return service ? *service : g_defaultService;
}

MessageService* setMessageService(MessageService* service) {
    return g_service.exchange(service);
}

void requestProgramEnd() {
    g_programEnd = true;
}

bool programEndRequested() {
    return g_programEnd.load();
}

void resetProgramEndForTesting() {
    g_programEnd = false;
}

namespace {
thread_local quint64 g_messagesShown = 0;
} // namespace

quint64 messagesShownOnThisThread() {
    return g_messagesShown;
}

int showMessage(const QString& text, const QString& caption, int flags) {
    // Counted before the end check, so a box that only reaches the debug output or is put off by
    // DeferredBoxes counts too; showNow bypasses this function and does not count it again.
    ++g_messagesShown;
    if (programEndRequested()) {
        const int result = cancelMessageResult(flags);
        debugOutput(
            QStringLiteral("Ending, box not shown: [%1] %2 (answered %3)").arg(caption, text).arg(result));
        return result;
    }
    return messageService().messageBox(text, caption, flags);
}

void showError(const QString& text) {
    showMessage(text, LoadStr(15101), MB_OK | MB_ICONERROR | MB_TASKMODAL);
}

void showHint(const QString& text) {
    showMessage(text, LoadStr(15102), MB_OK | MB_ICONWARNING | MB_TASKMODAL);
}

// waiting_ is declared before previous_, so the list already exists when this object becomes
// reachable as the service.
DeferredBoxes::DeferredBoxes() : previous_(setMessageService(this)) {}

DeferredBoxes::~DeferredBoxes() {
    setMessageService(previous_);
    try {
        showNow();
    } catch (...) {
        // A box that cannot be shown must not take the program down while it unwinds.
    }
}

int DeferredBoxes::messageBox(const QString& text, const QString& caption, int flags) {
    // A question needs its answer now, so it goes straight on and may overtake boxes still
    // waiting; a lone OK button has one possible answer, which can be given in advance.
    if ((flags & MB_TYPEMASK) != MB_OK)
        return (previous_ ? *previous_ : g_defaultService).messageBox(text, caption, flags);
    waiting_.append(Box{text, caption, flags});
    return IDOK;
}

void DeferredBoxes::showNow() {
    // Emptied before the first box appears: a box arriving during the loop joins the new list, not
    // the one being walked.
    const QList<Box> boxes = std::exchange(waiting_, {});
    // When previous_ is an outer DeferredBoxes, its messageBox queues these boxes again, which is
    // how they reach the outermost scope.
    MessageService& target = previous_ ? *previous_ : g_defaultService;
    for (const Box& b : boxes)
        target.messageBox(b.text, b.caption, b.flags);
}

void DeferredBoxes::discard() {
    // Their words stay in the debug output, where what led to the box that tells the outcome is looked up.
    for (const Box& box : std::exchange(waiting_, {}))
        debugOutput(QStringLiteral("Meldung nicht gezeigt: [%1] %2").arg(box.caption, box.text));
}

RecordingMessageService::RecordingMessageService() : previous_(setMessageService(this)) {}

RecordingMessageService::~RecordingMessageService() {
    setMessageService(previous_);
}

int RecordingMessageService::messageBox(const QString& text, const QString& caption, int flags) {
    std::lock_guard lock(mutex_);
    boxes_.append(Box{text, caption, flags});
    if (answers_.empty())
        return defaultMessageResult(flags);
    // Handed out in the order queued, without a check that the box has such a button.
    const int answer = answers_.front();
    answers_.pop_front();
    return answer;
}

void RecordingMessageService::queueAnswer(int result) {
    std::lock_guard lock(mutex_);
    answers_.push_back(result);
}

QList<RecordingMessageService::Box> RecordingMessageService::boxes() const {
    std::lock_guard lock(mutex_);
    return boxes_;
}

int RecordingMessageService::count() const {
    std::lock_guard lock(mutex_);
    return int(boxes_.size());
}

RecordingMessageService::Box RecordingMessageService::last() const {
    std::lock_guard lock(mutex_);
    return boxes_.isEmpty() ? Box{} : boxes_.last();
}

void RecordingMessageService::clear() {
    std::lock_guard lock(mutex_);
    boxes_.clear();
    // Unused answers go as well, so the next box gets its default result.
    answers_.clear();
}

} // namespace orv
