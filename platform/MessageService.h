#pragma once

#include <QList>
#include <QString>

#include <deque>
#include <mutex>

namespace orv {

// Button sets, icons, default button and modality, as the Windows message box takes them.
inline constexpr int MB_OK = 0x0000;
inline constexpr int MB_OKCANCEL = 0x0001;
inline constexpr int MB_ABORTRETRYIGNORE = 0x0002;
inline constexpr int MB_YESNOCANCEL = 0x0003;
inline constexpr int MB_YESNO = 0x0004;
inline constexpr int MB_RETRYCANCEL = 0x0005;
inline constexpr int MB_TYPEMASK = 0x000F;

inline constexpr int MB_ICONERROR = 0x0010;
inline constexpr int MB_ICONSTOP = MB_ICONERROR;
inline constexpr int MB_ICONQUESTION = 0x0020;
inline constexpr int MB_ICONWARNING = 0x0030;
inline constexpr int MB_ICONEXCLAMATION = MB_ICONWARNING;
inline constexpr int MB_ICONINFORMATION = 0x0040;
inline constexpr int MB_ICONMASK = 0x00F0;

inline constexpr int MB_DEFBUTTON1 = 0x0000;
inline constexpr int MB_DEFBUTTON2 = 0x0100;
inline constexpr int MB_DEFBUTTON3 = 0x0200;
inline constexpr int MB_DEFMASK = 0x0F00;

inline constexpr int MB_APPLMODAL = 0x0000;
inline constexpr int MB_SYSTEMMODAL = 0x1000;
inline constexpr int MB_TASKMODAL = 0x2000;
inline constexpr int MB_MODEMASK = 0x3000;

inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;
inline constexpr int IDABORT = 3;
inline constexpr int IDRETRY = 4;
inline constexpr int IDIGNORE = 5;
inline constexpr int IDYES = 6;
inline constexpr int IDNO = 7;

// The results of the buttons the flags ask for, left to right.
QList<int> messageButtons(int flags);
// The result of the button Escape and the close box stand for: cancel where the box has it, "no" for a
// yes/no box, "abort" for abort/retry/ignore, else its only button.
int cancelMessageResult(int flags);
// The result of the default button (MB_DEFBUTTONn; the first button when n is beyond the set).
int defaultMessageResult(int flags);

// Shows a message box and returns the result of the button chosen. Logic reaches boxes only through this;
// the window layer installs the implementation with real boxes.
class MessageService {
public:
    virtual ~MessageService() = default;
    virtual int messageBox(const QString& text, const QString& caption, int flags) = 0;
};

// The installed service; without one a service that writes each box to stderr and answers with its
// default button (a program without windows never blocks on a box).
MessageService& messageService();
// Installs service for the process (nullptr: the default) and returns the one installed before.
MessageService* setMessageService(MessageService* service);

// Once the program is asked to end (a termination signal), no box is shown any more: showMessage writes
// the text to the debug output and answers with the box's cancel result, so no work waits for a user
// who is not coming, and long work (the schema update) stops at its next safe point.
void requestProgramEnd();
bool programEndRequested();
// Tests that request the end give it back.
void resetProgramEndForTesting();

int showMessage(const QString& text, const QString& caption, int flags);
// How many boxes this thread has shown so far: a caller that tells a failure only when what it called
// has not told it already shows one box per refusal.
quint64 messagesShownOnThisThread();
// Task-modal error box captioned with string 15101 ("Fehler").
void showError(const QString& text);
// Task-modal warning box captioned with string 15102 ("Hinweis").
void showHint(const QString& text);

// While it lives, boxes that only inform (a single OK button) wait and are shown, in order, when it ends;
// a box that asks is shown at once. A write holds rows locked until its transaction or savepoint ends:
// its refusal is shown once they are released, never while another workstation waits for them.
// Scopes nest: the outermost shows them.
class DeferredBoxes : public MessageService {
public:
    DeferredBoxes();
    ~DeferredBoxes() override;
    DeferredBoxes(const DeferredBoxes&) = delete;
    DeferredBoxes& operator=(const DeferredBoxes&) = delete;

    int messageBox(const QString& text, const QString& caption, int flags) override;
    // Shows what waits now (the scope goes on deferring).
    void showNow();
    // Drops what waits, to the debug output: the boxes of an attempt that was undone and whose outcome
    // another box tells.
    void discard();

private:
    struct Box {
        QString text;
        QString caption;
        int flags = 0;
    };
    QList<Box> waiting_;
    MessageService* previous_;
};

// For tests: records every box and answers from a queue (then with the default button). Installs itself
// for its lifetime and restores the previous service afterwards.
class RecordingMessageService : public MessageService {
public:
    struct Box {
        QString text;
        QString caption;
        int flags = 0;
    };

    RecordingMessageService();
    ~RecordingMessageService() override;
    RecordingMessageService(const RecordingMessageService&) = delete;
    RecordingMessageService& operator=(const RecordingMessageService&) = delete;

    int messageBox(const QString& text, const QString& caption, int flags) override;

    void queueAnswer(int result);
    QList<Box> boxes() const;
    int count() const;
    Box last() const; // an empty box when none was shown
    void clear();

private:
    mutable std::mutex mutex_;
    QList<Box> boxes_;
    std::deque<int> answers_;
    MessageService* previous_;
};

} // namespace orv
