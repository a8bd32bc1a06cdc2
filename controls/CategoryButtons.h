#pragma once

#include "controls/KitTypes.h"

#include <QFont>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <vector>

namespace orv {

// A vertical bar of buttons in coloured categories, as the form library's category buttons show them
// with vertical category captions: each category is a block in its colour with its caption running up
// its left strip, and its buttons (full-size gradient buttons with an image and a bold caption) stacked
// beside it. A click on a button reports the category and the button within it, both from 0.
class TCategoryButtons : public QWidget {
    Q_OBJECT
public:
    explicit TCategoryButtons(QWidget* parent = nullptr);

    struct Category {
        QString caption;
        TColor color = 0;
        TColor textColor = clWhite;
        QStringList items;
    };

    void AddCategory(const QString& caption, TColor color, TColor textColor, const QStringList& items);
    int CategoryCount() const { return static_cast<int>(categories_.size()); }
    const Category& GetCategory(int index) const { return categories_[static_cast<size_t>(index)]; }

    int ButtonHeight() const { return buttonHeight_; }
    void SetButtonHeight(int value);
    int ImageSize() const { return 32; }
    // Width of the strip that carries a category's caption.
    static constexpr int kCaptionWidth = 22;
    // The font of an item's caption: the bold button font, a little smaller while a word of the text is
    // wider than width (a long single word would be cut).
    static QFont ItemCaptionFont(const QFont& bold, const QString& text, int width);

    // The button's rectangle in the bar, empty when there is no such button.
    QRect ButtonRect(int category, int item) const;
    // The button last clicked or selected (-1, -1 for none).
    int SelectedCategory() const { return selCategory_; }
    int SelectedItem() const { return selItem_; }
    void SetSelected(int category, int item);

    // Runs the click of a button as a mouse click does.
    void ClickButton(int category, int item);
    std::function<void(int category, int item)> OnButtonClicked;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    int categoryHeight(int index) const;
    int categoryTop(int index) const;

    std::vector<Category> categories_;
    int buttonHeight_ = 44;
    int selCategory_ = -1;
    int selItem_ = -1;
};

} // namespace orv
