/*
 * Builds a flat button from three layers: a panel for the colour and edge, a label for the
 * caption, and a see-through click button on top that takes the mouse. TSuperButton mostly
 * forwards: the caption, alignment and word wrap live in the label, while the handler, action,
 * group and down state live in the click button. A mouse click or the caption's Alt key ends in
 * the click button's Click, which runs the handler or else the action. Changes of the enabled or
 * down state made through TSuperButton, and changes of its fonts, end in SetFontProperties, which
 * gives panel and label the font of the current state. A helper at the end maps Enter and Escape
 * to two such buttons.
 */
#include "controls/SuperButtonKomp.h"

#include <QAction>
#include <QEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>

namespace orv {

TTransparentClickButton::TTransparentClickButton(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_NoSystemBackground);
    setAttribute(Qt::WA_TranslucentBackground);
}

// Going down releases the other buttons of the group; going up changes no other button.
void TTransparentClickButton::SetDown(bool value) {
    if (value == down_)
        return;
    down_ = value;
    if (down_)
        releaseGroup();
    update();
}

void TTransparentClickButton::releaseGroup() {
    // Group 0 means "no group". Only direct children of the same parent widget are searched, so
    // buttons with other parents are not affected.
    if (groupIndex_ == 0 || !parentWidget())
        return;
    const auto siblings = parentWidget()->findChildren<TTransparentClickButton*>(Qt::FindDirectChildrenOnly);
    for (TTransparentClickButton* other : siblings)
        if (other != this && other->groupIndex_ == groupIndex_ && other->down_) {
            // Set directly, since a button that goes up has no group to release.
            other->down_ = false;
            other->update();
        }
}

// The handler comes first: an action is triggered only when no OnClick is set. The handler gets
// this click button as its sender, also when it was set through TSuperButton.
void TTransparentClickButton::Click() {
    if (OnClick)
        OnClick(this);
    else if (action_)
        action_->trigger();
}

void TTransparentClickButton::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        // Qt sends the release to the widget that took the press, even when the mouse has left it,
        // so pressed_ is cleared in the end.
        pressed_ = true;
        update();
    }
}

void TTransparentClickButton::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !pressed_)
        return;
    pressed_ = false;
    update();
    // Letting go outside the button cancels the click; the feedback has already been taken away
    // above.
    if (!rect().contains(event->position().toPoint()))
        return;
    // The down state changes before Click, so a handler sees the new one. A grouped button that is
    // already down stays down unless allowAllUp_ is set, but it still clicks.
    if (groupIndex_ != 0) {
        if (!down_)
            SetDown(true);
        else if (allowAllUp_)
            SetDown(false);
    }
    Click();
}

void TTransparentClickButton::paintEvent(QPaintEvent*) {
    // Only the press feedback is drawn; the control below shows through.
    if (pressed_) {
        QPainter p(this);
        p.setPen(QColor(0, 0, 0, 96));
        // A one-pixel pen draws the right and bottom lines one pixel beyond the rectangle, so it
        // is made one smaller to stay inside.
        p.drawRect(rect().adjusted(0, 0, -1, -1));
    }
}

TSuperButton::TSuperButton(QWidget* parent) : TPanel(parent), VersionBlockA("TSuperButton") {
    SetCaption(QString());
    SetBevelOuter(bvNone);
    lbSuper_ = new QLabel(this);
    lbSuper_->setObjectName(QStringLiteral("lbSuper"));
    lbSuper_->setAutoFillBackground(true);
    lbSuper_->setWordWrap(true);
    lbSuper_->setAlignment(Qt::AlignCenter);
    // The filter catches the label's shortcut event, which QLabel would otherwise handle itself.
    lbSuper_->installEventFilter(this);
    // Created after the label, so it lies above it and gets the mouse first.
    jvtbSuper_ = new TTransparentClickButton(this);
    jvtbSuper_->setObjectName(QStringLiteral("jvtbSuper"));
    jvtbSuper_->setGeometry(rect());
    // The "&" of a caption marks its key: shown underlined, and Alt with that key clicks the button.
    lbSuper_->setBuddy(jvtbSuper_);
    disabledPanelColor_ = 7960953;
    disabledFontColor_ = 13684944;
    enabledPanelColor_ = 5855577;
    enabledFontColor_ = clWhite;
    AdjustLabelSize();
    // The three fonts do not exist yet, so SetFontProperties returns early and this call sets only
    // the state and the colours.
    SetEnabled(GetEnabled());
    fntDown_ = std::make_unique<TFont>(QStringLiteral("MS Sans Serif"), 8, clWhite, true);
    fntUp_ = std::make_unique<TFont>(QStringLiteral("MS Sans Serif"), 8, clWhite);
    fntDisabled_ = std::make_unique<TFont>(QStringLiteral("MS Sans Serif"), 8, TColor(13684944));
    // The caption takes the state's font now, not only at the first change of state: buttons side by
    // side would otherwise show two font sizes.
    SetFontProperties();
}

TSuperButton::~TSuperButton() {
    // A deleted child takes itself off its parent's list, so the widget destructor does not delete
    // it a second time.
    delete jvtbSuper_;
    delete lbSuper_;
}

// Applies state and caption once more through the setters, so that panel, label and click button
// agree.
void TSuperButton::Loaded() {
    SetEnabled(GetEnabled());
    SetCaption(GetCaption());
}

// Not a plain getter: it also empties the captions of the panel and the click button, so that only
// the label shows text.
QString TSuperButton::GetCaption() {
    if (jvtbSuper_)
        jvtbSuper_->SetCaption(QString());
    TPanel::SetCaption(QString());
    return lbSuper_ ? lbSuper_->text() : QString();
}

void TSuperButton::SetCaption(const QString& value) {
    TPanel::SetCaption(QString());
    if (jvtbSuper_)
        jvtbSuper_->SetCaption(QString());
    if (lbSuper_)
        lbSuper_->setText(value);
}

// Reads the button's own flag, not isEnabled(), which is also false when a parent is disabled.
// Otherwise the SetEnabled(GetEnabled()) calls here would turn a parent's state into the button's
// own.
bool TSuperButton::GetEnabled() const {
    return !testAttribute(Qt::WA_ForceDisabled);
}

void TSuperButton::SetEnabled(bool value) {
    // The state must be set first, because SetFontProperties at the end asks GetEnabled. The label
    // fills its own background, so it needs the panel's colour in its palette.
    setEnabled(value);
    SetColor(value ? enabledPanelColor_ : disabledPanelColor_);
    if (lbSuper_) {
        QPalette pal = lbSuper_->palette();
        pal.setColor(QPalette::Window, colorFromTColor(Color()));
        lbSuper_->setPalette(pal);
    }
    SetFontProperties();
}

// Derived from the label and copied to the panel on the way. Anything neither left nor right, such
// as justified, is reported as taCenter.
TAlignment TSuperButton::GetAlignment() {
    const Qt::Alignment a = lbSuper_->alignment() & Qt::AlignHorizontal_Mask;
    const TAlignment value = (a & Qt::AlignLeft)    ? taLeftJustify
                             : (a & Qt::AlignRight) ? taRightJustify
                                                    : taCenter;
    TPanel::SetAlignment(value);
    return value;
}

void TSuperButton::SetAlignment(TAlignment value) {
    TPanel::SetAlignment(value);
    const Qt::Alignment h = value == taLeftJustify    ? Qt::AlignLeft
                            : value == taRightJustify ? Qt::AlignRight
                                                      : Qt::AlignHCenter;
    // Only the horizontal part is replaced; the vertical part, which belongs to SetLayout, is
    // kept.
    lbSuper_->setAlignment(h | (lbSuper_->alignment() & Qt::AlignVertical_Mask));
}

bool TSuperButton::GetWordWrap() const {
    return lbSuper_->wordWrap();
}

void TSuperButton::SetWordWrap(bool value) {
    lbSuper_->setWordWrap(value);
}

bool TSuperButton::GetDown() const {
    return jvtbSuper_ ? jvtbSuper_->Down() : false;
}

void TSuperButton::SetDown(bool value) {
    if (!jvtbSuper_)
        return;
    jvtbSuper_->SetDown(value);
    // Reads the state back from the click button, so bevel and font follow what it really holds.
    SetBevelInner(jvtbSuper_->Down() ? bvLowered : bvNone);
    SetFontProperties();
}

TNotifyEvent TSuperButton::GetOnClick() const {
    return jvtbSuper_ ? jvtbSuper_->OnClick : TNotifyEvent();
}

void TSuperButton::SetOnClick(TNotifyEvent handler) {
    if (jvtbSuper_)
        jvtbSuper_->OnClick = std::move(handler);
}

QAction* TSuperButton::GetAction() const {
    return jvtbSuper_ ? jvtbSuper_->Action() : nullptr;
}

// A null action is ignored and leaves the former one in place. The action's text is copied into
// the label once, here.
void TSuperButton::SetAction(QAction* action) {
    if (!action || !jvtbSuper_)
        return;
    const QString caption = action->text();
    jvtbSuper_->SetAction(action);
    SetCaption(caption);
}

bool TSuperButton::GetAllowAllUp() const {
    return jvtbSuper_ ? jvtbSuper_->AllowAllUp() : false;
}

void TSuperButton::SetAllowAllUp(bool value) {
    if (jvtbSuper_)
        jvtbSuper_->SetAllowAllUp(value);
}

int TSuperButton::GetGroupIndex() const {
    return jvtbSuper_ ? jvtbSuper_->GroupIndex() : 0;
}

void TSuperButton::SetGroupIndex(int value) {
    if (jvtbSuper_)
        jvtbSuper_->SetGroupIndex(value);
}

// Takes the vertical part of the label's alignment; whatever is neither top nor bottom counts as
// tlCenter.
TTextLayout TSuperButton::GetLayout() {
    const Qt::Alignment v = lbSuper_->alignment() & Qt::AlignVertical_Mask;
    lastLayout_ = (v & Qt::AlignTop) ? tlTop : (v & Qt::AlignBottom) ? tlBottom : tlCenter;
    return lastLayout_;
}

void TSuperButton::SetLayout(TTextLayout value) {
    const Qt::Alignment v = value == tlTop      ? Qt::AlignTop
                            : value == tlBottom ? Qt::AlignBottom
                                                : Qt::AlignVCenter;
    lbSuper_->setAlignment((lbSuper_->alignment() & Qt::AlignHorizontal_Mask) | v);
}

void TSuperButton::SetDisabledPanelColor(TColor value) {
    const TColor previous = disabledPanelColor_;
    disabledPanelColor_ = value;
    // Repaints only when the disabled colour is the one showing; otherwise the value waits for the
    // next SetEnabled. SetEnabledPanelColor does the same for the other state.
    if (previous != value && !GetEnabled())
        SetEnabled(GetEnabled());
}

void TSuperButton::SetDisabledFontColor(TColor value) {
    disabledFontColor_ = value;
}

void TSuperButton::SetEnabledPanelColor(TColor value) {
    const TColor previous = enabledPanelColor_;
    enabledPanelColor_ = value;
    if (previous != value && GetEnabled())
        SetEnabled(GetEnabled());
}

void TSuperButton::SetEnabledFontColor(TColor value) {
    enabledFontColor_ = value;
}

void TSuperButton::SetfntDown(const TFont& font) {
    *fntDown_ = font;
    SetFontProperties();
}

void TSuperButton::SetfntUp(const TFont& font) {
    *fntUp_ = font;
    SetFontProperties();
}

void TSuperButton::SetfntDisabled(const TFont& font) {
    *fntDisabled_ = font;
    SetFontProperties();
}

void TSuperButton::Click() {
    if (jvtbSuper_)
        jvtbSuper_->Click();
}

void TSuperButton::lbSuperClick(QObject*) {
    Click();
}

void TSuperButton::AdjustLabelSize() {
    // Five pixels stay free on each side, because the label's filled background would cover the
    // bevel and the edge: a button of 100 by 30 gets a label of 90 by 20.
    if (lbSuper_)
        lbSuper_->setGeometry(5, 5, width() - 10, height() - 10);
}

void TSuperButton::SetFontProperties() {
    // Disabled wins over down, and down over up. The pointers are null until the constructor has
    // made the fonts.
    const TFont* chosen = !GetEnabled() ? fntDisabled_.get() : GetDown() ? fntDown_.get() : fntUp_.get();
    if (!chosen)
        return;
    TFont own = Font();
    own.Charset = chosen->Charset;
    own.Color = chosen->Color;
    own.Name = chosen->Name;
    own.PixelsPerInch = chosen->PixelsPerInch;
    own.SetSize(chosen->Size());
    own.Bold = chosen->Bold;
    own.Italic = chosen->Italic;
    own.Underline = chosen->Underline;
    own.StrikeOut = chosen->StrikeOut;
    own.Orientation = chosen->Orientation;
    own.FontPitch = chosen->FontPitch;
    SetFont(own);
    if (lbSuper_) {
        lbSuper_->setFont(own.toQFont());
        QPalette pal = lbSuper_->palette();
        // A QFont carries no colour, so the text colour goes to the label through its palette.
        pal.setColor(QPalette::WindowText, own.qcolor());
        lbSuper_->setPalette(pal);
    }
}

void TSuperButton::paintEvent(QPaintEvent* event) {
    TPanel::paintEvent(event);
    // A button in the colour of what lies under it (a window in the button-face colour) would read as a
    // plain caption: an edge in a lighter or darker shade of its own colour shows where it is.
    const QWidget* under = parentWidget();
    const QColor own = colorFromTColor(Color());
    if (under == nullptr || under->palette().color(QPalette::Window) != own)
        return;
    QPainter p(this);
    // Dark colours get a lighter edge, light ones a darker: a grey of 100 gives 200, a grey of 200
    // gives 200 / 2.5 = 80.
    p.setPen(own.lightness() < 128 ? own.lighter(200) : own.darker(250));
    p.drawRect(rect().adjusted(0, 0, -1, -1));
}

void TSuperButton::resizeEvent(QResizeEvent* event) {
    TPanel::resizeEvent(event);
    AdjustLabelSize();
    // Covers the whole button, so the margin around the label can be clicked too.
    if (jvtbSuper_)
        jvtbSuper_->setGeometry(rect());
}

bool TSuperButton::eventFilter(QObject* watched, QEvent* event) {
    if (watched == lbSuper_ && event->type() == QEvent::Shortcut) {
        // isEnabled() also counts disabled parents. The event is swallowed either way, so QLabel
        // does not act on its buddy.
        if (isEnabled())
            Click();
        return true;
    }
    if (watched == lbSuper_ && event->type() == QEvent::MouseButtonRelease) {
        auto* me = static_cast<QMouseEvent*>(event);
        if (me->button() == Qt::LeftButton && lbSuper_->rect().contains(me->position().toPoint()))
            lbSuperClick(lbSuper_);
    }
    return TPanel::eventFilter(watched, event);
}

// Returns true when the key was used, so that the caller can stop handling the event. Return is
// the main key, Enter the one on the keypad. Both buttons must exist, as neither pointer is
// checked.
bool DialogTasteKlicken(QEvent* event, TSuperButton* ok, TSuperButton* cancel) {
    if (event->type() != QEvent::KeyPress)
        return false;
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        ok->Click();
        return true;
    }
    if (key == Qt::Key_Escape) {
        cancel->Click();
        return true;
    }
    return false;
}

} // namespace orv
