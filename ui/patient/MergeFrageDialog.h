#pragma once

#include <QDialog>

class QButtonGroup;
class QLabel;
class QRadioButton;

namespace orv {

class TSuperButton;

// The layout both merge questions share: the dark "Hinweis" window with lines of text, two answers as
// radio buttons and "OK", which gives the chosen answer. Enter presses "OK", Escape is no answer, the
// close box gives answer 2. Subclasses add their lines and answers in their constructor and call
// OKKnopf last.
class TMergeFrageDialog : public QDialog {
    Q_OBJECT
public:
    ~TMergeFrageDialog() override;

    // Sets the preselection and the texts that depend on the data when the window shows.
    virtual void FormShow() = 0;
    // Ends with the checked answer's number; nothing when none is checked.
    void bbtnOKClick();

protected:
    TMergeFrageDialog(const char* name, QSize size);

    // A line of text (wrapped when taller than one line).
    QLabel* zeile(const char* name, const QString& text, const QRect& geometry);
    // An answer: nAntwort is the result "OK" gives while it is checked; with bSofort a user's click on
    // it answers at once (the preselection on show does not).
    QRadioButton* antwort(const char* name, const QString& text, const QRect& geometry, int nAntwort,
                          bool bSofort);
    // The "OK" button; Enter and Escape are watched on every control made so far.
    void OKKnopf(const QRect& geometry);

    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void reject() override;
    // Widens the window, its lines and its answers when a text (in the font of this system) needs more
    // room than the window has; "OK" stays in the middle.
    void RaumGeben();

    TSuperButton* bbtnOK_ = nullptr;

private:
    QButtonGroup* antworten_ = nullptr;
};

} // namespace orv
