#pragma once

#include "controls/DataSet.h"
#include "controls/KitTypes.h"
#include "platform/VersionBlock.h"

#include <QImage>
#include <QPointer>
#include <QToolButton>
#include <QWidget>

#include <array>

namespace orv {

enum TNavigateBtn {
    nbFirst,
    nbPrior,
    nbNext,
    nbLast,
    nbInsert,
    nbDelete,
    nbEdit,
    nbPost,
    nbCancel,
    nbRefresh
};
enum _TExtNavButtonColor { nbcBlack, nbcBlue, nbcRed };

// One navigator button. Its glyph holds two pictures side by side, enabled left and disabled right;
// the colour of the lower-left pixel is transparent.
class TNavButton : public QToolButton {
    Q_OBJECT
public:
    TNavButton(TNavigateBtn index, QWidget* parent);

    TNavigateBtn Index() const { return index_; }
    const QImage& Glyph() const { return glyph_; }
    void SetGlyph(const QImage& glyph);

private:
    TNavigateBtn index_;
    QImage glyph_;
};

using TNavClick = std::function<void(QObject* Sender, TNavigateBtn Button)>;

// Dataset navigator: ten buttons that move through and edit the records of a dataset, enabled by
// the dataset's state, with glyphs in one of three colour sets.
//
// A new navigator shows its built-in glyphs; the "BLACK" set is loaded only when the colour changes
// back to black from blue or red.
class TExtDBNavigator : public QWidget, public VersionBlockA {
    Q_OBJECT
public:
    explicit TExtDBNavigator(QWidget* parent = nullptr);
    ~TExtDBNavigator() override;

    DataSet* DataSource() const { return dataSet_; }
    void SetDataSource(DataSet* dataSet);

    _TExtNavButtonColor NavButtonColor() const { return navButtonColor_; }
    void SetNavButtonColor(_TExtNavButtonColor value);

    TNavButton* Button(TNavigateBtn index) const { return buttons_[size_t(index)]; }
    bool VisibleButton(TNavigateBtn index) const;
    void SetVisibleButton(TNavigateBtn index, bool visible);
    bool ConfirmDelete = true;

    // Acts as a click on a button would.
    void BtnClick(TNavigateBtn index);

    TNavClick BeforeAction;
    TNavClick OnClick;

    // Resource name of a button's glyph in a colour set.
    static QString GlyphResource(_TExtNavButtonColor color, TNavigateBtn index);

protected:
    void changeEvent(QEvent* event) override;

private:
    void ActiveChanged();
    void DataChanged();
    void EditingChanged();

    DataSet* dataSet_ = nullptr;
    int watchId_ = 0;
    std::array<TNavButton*, 10> buttons_{};
    _TExtNavButtonColor navButtonColor_ = nbcBlack;
};

// The navigator of the text-module and training-zone windows: named name, 240 x 25 at position in
// parent, the text-module hints on its buttons, no refresh button.
TExtDBNavigator* TextBausteinNavigator(QWidget* parent, const char* name, const QPoint& position);

} // namespace orv
