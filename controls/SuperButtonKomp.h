#pragma once

#include "controls/KitPanel.h"
#include "controls/KitTypes.h"
#include "platform/VersionBlock.h"

#include <memory>
#include <QPointer>
#include <QWidget>

class QAction;
class QLabel;

namespace orv {

// Transparent click area over a whole control: it carries the click event, an action, the down state
// and the grouping of the framework's speed buttons. A click on a grouped surface presses it (and
// releases the other surfaces of its group under the same parent); a click on a pressed one releases
// it only when AllowAllUp is set.
class TTransparentClickButton : public QWidget {
    Q_OBJECT
public:
    explicit TTransparentClickButton(QWidget* parent = nullptr);

    bool Down() const { return down_; }
    void SetDown(bool value);
    int GroupIndex() const { return groupIndex_; }
    void SetGroupIndex(int value) { groupIndex_ = value; }
    bool AllowAllUp() const { return allowAllUp_; }
    void SetAllowAllUp(bool value) { allowAllUp_ = value; }
    QAction* Action() const { return action_; }
    void SetAction(QAction* action) { action_ = action; }
    QString Caption() const { return caption_; }
    void SetCaption(const QString& value) { caption_ = value; }

    // Runs the click handler, or the action when no handler is assigned.
    void Click();

    TNotifyEvent OnClick;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void releaseGroup();

    bool down_ = false;
    bool pressed_ = false;
    int groupIndex_ = 0;
    bool allowAllUp_ = false;
    QPointer<QAction> action_;
    QString caption_;
};

// The framework's flat push button: a panel whose colour follows its enabled state, a centred,
// word-wrapping caption label with a 5-pixel margin, and a transparent click surface over the whole
// panel that carries click, action, down state and grouping.
//
// When a click on a grouped surface changes its down state by itself, bevel and font follow only when
// Down is assigned next; windows with grouped buttons assign Down in their click handlers.
class TSuperButton : public TPanel, public VersionBlockA {
    Q_OBJECT
public:
    explicit TSuperButton(QWidget* parent = nullptr);
    ~TSuperButton() override;

    // Brings colours, font and caption in line after the window has set the properties.
    virtual void Loaded();

    QString GetCaption();
    void SetCaption(const QString& value);
    virtual bool GetEnabled() const;
    virtual void SetEnabled(bool value);
    TAlignment GetAlignment();
    void SetAlignment(TAlignment value);
    bool GetWordWrap() const;
    virtual void SetWordWrap(bool value);
    bool GetDown() const;
    virtual void SetDown(bool value);
    TNotifyEvent GetOnClick() const;
    virtual void SetOnClick(TNotifyEvent handler);
    virtual QAction* GetAction() const;
    virtual void SetAction(QAction* action);
    bool GetAllowAllUp() const;
    virtual void SetAllowAllUp(bool value);
    int GetGroupIndex() const;
    virtual void SetGroupIndex(int value);
    TTextLayout GetLayout();
    virtual void SetLayout(TTextLayout value);

    TColor DisabledPanelColor() const { return disabledPanelColor_; }
    virtual void SetDisabledPanelColor(TColor value);
    TColor DisabledFontColor() const { return disabledFontColor_; }
    virtual void SetDisabledFontColor(TColor value);
    TColor EnabledPanelColor() const { return enabledPanelColor_; }
    virtual void SetEnabledPanelColor(TColor value);
    TColor EnabledFontColor() const { return enabledFontColor_; }
    virtual void SetEnabledFontColor(TColor value);
    const TFont& fntDown() const { return *fntDown_; }
    virtual void SetfntDown(const TFont& font);
    const TFont& fntUp() const { return *fntUp_; }
    virtual void SetfntUp(const TFont& font);
    const TFont& fntDisabled() const { return *fntDisabled_; }
    virtual void SetfntDisabled(const TFont& font);

    // Runs the click surface's click (windows map keys to buttons with it).
    void Click();
    void lbSuperClick(QObject* Sender);

    QLabel* lbSuper() const { return lbSuper_; }
    TTransparentClickButton* jvtbSuper() const { return jvtbSuper_; }

    void AdjustLabelSize();
    void SetFontProperties();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QLabel* lbSuper_ = nullptr;
    TTransparentClickButton* jvtbSuper_ = nullptr;
    TColor disabledPanelColor_ = 7960953;
    TColor disabledFontColor_ = 13684944;
    std::unique_ptr<TFont> fntDown_;
    std::unique_ptr<TFont> fntUp_;
    std::unique_ptr<TFont> fntDisabled_;
    TColor enabledPanelColor_ = 5855577;
    TColor enabledFontColor_ = clWhite;
    TTextLayout lastLayout_ = tlCenter;
};

// The key preview of a modal window: Enter clicks `ok` and Escape `cancel`. True when the event was one of
// the two key presses, which is then used up.
bool DialogTasteKlicken(QEvent* event, TSuperButton* ok, TSuperButton* cancel);

} // namespace orv
