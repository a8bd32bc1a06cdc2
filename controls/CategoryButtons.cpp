/*
 * Shows a column of coloured categories, each with a caption strip on the left and its buttons
 * stacked beside it. Positions are not stored: categoryHeight, categoryTop and ButtonRect compute
 * them from the font, the captions and the button height. Painting, hit testing and the size hint
 * share this arithmetic, so they stay in step. A mouse press goes through ClickButton, which
 * selects and then notifies.
 */
#include "controls/CategoryButtons.h"

#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace orv {

namespace {

QFont boldFont(const QFont& base) {
    QFont f = base;
    f.setBold(true);
    return f;
}

} // namespace

TCategoryButtons::TCategoryButtons(QWidget* parent) : QWidget(parent) {
    setFixedWidth(190);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
}

// The size hint grows with each category, so the layout has to be told as well as the painter.
void TCategoryButtons::AddCategory(const QString& caption, TColor color, TColor textColor,
                                   const QStringList& items) {
    categories_.push_back({caption, color, textColor, items});
    updateGeometry();
    update();
}

void TCategoryButtons::SetButtonHeight(int value) {
    buttonHeight_ = value;
    updateGeometry();
    update();
}

// The 12 pixels are the 6 left free at each end of the caption in paintEvent. With buttons 40
// high, three items need 120; a caption 130 wide needs 142 and wins, leaving 22 pixels free below
// the last button.
int TCategoryButtons::categoryHeight(int index) const {
    const Category& c = categories_[static_cast<size_t>(index)];
    // Tall enough for the caption running up the strip.
    const int text = QFontMetrics(boldFont(font())).horizontalAdvance(c.caption) + 12;
    return std::max(static_cast<int>(c.items.size()) * buttonHeight_, text);
}

// Each category above adds its height and a gap of 2: after heights of 120 and 142 the third one
// starts at 266.
int TCategoryButtons::categoryTop(int index) const {
    int top = 0;
    for (int i = 0; i < index; ++i)
        top += categoryHeight(i) + 2;
    return top;
}

// An index out of range gives a null rectangle, which ClickButton uses as its validity test.
QRect TCategoryButtons::ButtonRect(int category, int item) const {
    if (category < 0 || category >= CategoryCount())
        return {};
    const Category& c = categories_[static_cast<size_t>(category)];
    if (item < 0 || item >= c.items.size())
        return {};
    return {kCaptionWidth, categoryTop(category) + item * buttonHeight_, width() - kCaptionWidth,
            buttonHeight_};
}

// Indexes aren't checked: a pair that matches no button simply leaves none highlighted.
// OnButtonClicked is not called.
void TCategoryButtons::SetSelected(int category, int item) {
    selCategory_ = category;
    selItem_ = item;
    update();
}

// The selection is set before the callback, so a handler already sees the new one.
void TCategoryButtons::ClickButton(int category, int item) {
    if (ButtonRect(category, item).isNull())
        return;
    SetSelected(category, item);
    if (OnButtonClicked)
        OnButtonClicked(category, item);
}

// Ends at the bottom of the last category, without the gap that would follow it.
QSize TCategoryButtons::sizeHint() const {
    const int n = CategoryCount();
    return {190, n == 0 ? 0 : categoryTop(n - 1) + categoryHeight(n - 1)};
}

void TCategoryButtons::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton)
        return;
    const QPoint at = event->position().toPoint();
    for (int c = 0; c < CategoryCount(); ++c)
        for (int i = 0; i < categories_[static_cast<size_t>(c)].items.size(); ++i)
            if (ButtonRect(c, i).contains(at)) {
                ClickButton(c, i);
                // Leaving here also keeps the loops from touching categories_ after the handler
                // has run.
                return;
            }
}

void TCategoryButtons::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QFont bold = boldFont(font());
    for (int ci = 0; ci < CategoryCount(); ++ci) {
        const Category& c = categories_[static_cast<size_t>(ci)];
        const QColor colour = colorFromTColor(c.color);
        const QColor text = colorFromTColor(c.textColor);
        const QRect block(0, categoryTop(ci), width(), categoryHeight(ci));
        p.fillRect(block, colour.darker(115));

        // The caption runs upward along the strip.
        p.save();
        p.setFont(bold);
        p.setPen(text);
        // With the origin at the block's lower left and a quarter turn back, x runs up the strip
        // and y across it. That is why the text rectangle takes the block's height as its width.
        p.translate(block.left(), block.bottom());
        p.rotate(-90);
        p.drawText(QRect(6, 0, block.height() - 12, kCaptionWidth), Qt::AlignVCenter | Qt::AlignLeft,
                   c.caption);
        p.restore();

        for (int i = 0; i < c.items.size(); ++i) {
            // The inset of one pixel lets the darker block show through as a border between
            // buttons.
            const QRect r = ButtonRect(ci, i).adjusted(1, 1, -1, -1);
            const bool selected = ci == selCategory_ && i == selItem_;
            QLinearGradient g(r.topLeft(), r.bottomLeft());
            g.setColorAt(0, (selected ? colour.darker(140) : colour).lighter(150));
            g.setColorAt(1, selected ? colour.darker(140) : colour);
            p.fillRect(r, g);
            if (selected) {
                p.setPen(QPen(text, 2));
                p.drawRect(r.adjusted(1, 1, -1, -1));
            }
            // The button's image: a round badge with the item's initials.
            const QRect img(r.left() + 4, r.top() + (r.height() - ImageSize()) / 2, ImageSize(), ImageSize());
            p.setPen(QPen(text, 2));
            p.setBrush(colour.darker(130));
            p.drawEllipse(img.adjusted(2, 2, -2, -2));
            // Takes the first letters of up to two words and skips words that don't begin with a
            // letter: "12 Kanal Ruhe" gives "KR".
            QString initials;
            for (const QString& word : c.items[i].split(QLatin1Char(' '), Qt::SkipEmptyParts))
                if (initials.size() < 2 && word[0].isLetter())
                    initials += word[0].toUpper();
            QFont small = bold;
            small.setPointSizeF(bold.pointSizeF() * 0.85);
            p.setFont(small);
            p.drawText(img, Qt::AlignCenter, initials);
            // Otherwise the frame of a selected button drawn later would be filled with the
            // badge's colour, hiding its gradient.
            p.setBrush(Qt::NoBrush);

            // The text starts 6 pixels right of the badge, which itself sits 4 pixels in.
            const QRect room = r.adjusted(ImageSize() + 10, 0, -4, 0);
            const QFont caption = ItemCaptionFont(bold, c.items[i], room.width());
            p.setFont(caption);
            p.setPen(text);
            p.drawText(room, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextWordWrap, c.items[i]);
        }
    }
}

// Wrapping breaks between words only, so the longest single word decides whether the caption fits.
// The font shrinks by half a point, or by one pixel if it is sized in pixels, at most six times: 9
// points can go down to 6. A very long word may still be too wide then.
QFont TCategoryButtons::ItemCaptionFont(const QFont& bold, const QString& text, int width) {
    QFont caption = bold;
    for (int step = 0; step < 6; ++step) {
        const QFontMetrics fm(caption);
        int longest = 0;
        for (const QString& word : text.split(QLatin1Char(' '), Qt::SkipEmptyParts))
            longest = std::max(longest, fm.horizontalAdvance(word));
        if (longest <= width)
            break;
        if (caption.pixelSize() > 0)
            caption.setPixelSize(caption.pixelSize() - 1);
        else
            caption.setPointSizeF(caption.pointSizeF() - 0.5);
    }
    return caption;
}

} // namespace orv
