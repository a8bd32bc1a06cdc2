// What the gallery checks on every window it renders.
#include "Gallery.h"

#include "controls/extdbgrid.h"
#include "controls/StringGrid.h"
#include "controls/SuperButtonKomp.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHash>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QTabBar>
#include <QTextEdit>

#include <algorithm>
#include <cmath>
#include <map>

namespace orv::gallery {

namespace {

double channel(int c) {
    const double v = c / 255.0;
    return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
}

double luminance(QRgb c) {
    return 0.2126 * channel(qRed(c)) + 0.7152 * channel(qGreen(c)) + 0.0722 * channel(qBlue(c));
}

// The text as drawn: a mnemonic's "&" is not shown, "&&" shows one.
QString shownText(QString text) {
    text.replace(QStringLiteral("&&"), QStringLiteral("\x01"));
    text.remove(QLatin1Char('&'));
    text.replace(QLatin1Char('\x01'), QLatin1Char('&'));
    return text;
}

// Whether rect (in w's coordinates) is not cut by an ancestor of w up to top: children are cut at their
// parents' edges. A rect wholly outside lies in a part of the window that is hidden on purpose (the
// "Details" part of a narrow window) and counts as not cut.
bool insideAncestors(const QWidget* w, const QRect& rect, const QWidget* top) {
    QRect r = rect;
    const QWidget* child = w;
    for (const QWidget* p = w->parentWidget(); p; p = p->parentWidget()) {
        r.translate(child->pos());
        if (!p->rect().intersects(r))
            return true;
        if (!p->rect().adjusted(-1, -1, 1, 1).contains(r))
            return false;
        if (p == top)
            break;
        child = p;
    }
    return true;
}

// Whether rect (in w's coordinates) lies wholly outside one of w's ancestors up to top: not drawn at all.
bool hiddenByAncestors(const QWidget* w, const QRect& rect, const QWidget* top) {
    QRect r = rect;
    const QWidget* child = w;
    for (const QWidget* p = w->parentWidget(); p; p = p->parentWidget()) {
        r.translate(child->pos());
        if (!p->rect().intersects(r))
            return true;
        if (p == top)
            break;
        child = p;
    }
    return false;
}

QString describe(const QWidget* w, const QString& text) {
    const QString name =
        w->objectName().isEmpty() ? QString::fromLatin1(w->metaObject()->className()) : w->objectName();
    return QStringLiteral("%1 \"%2\"").arg(name, text.left(60));
}

void checkLabel(QLabel* l, QWidget* top, std::vector<Finding>& out, const QString& window) {
    if (l->text().isEmpty() || l->textFormat() == Qt::RichText ||
        (l->textFormat() == Qt::AutoText && Qt::mightBeRichText(l->text())))
        return;
    if (!l->pixmap().isNull())
        return;
    const QString text = l->buddy() ? shownText(l->text()) : l->text();
    const int m = l->margin();
    const QRect cr = l->contentsRect().adjusted(m, m, -m, -m);
    const QFontMetrics fm(l->font());
    QSize need;
    if (l->wordWrap()) {
        need =
            fm.boundingRect(QRect(0, 0, cr.width(), 100000), Qt::TextWordWrap | l->alignment(), text).size();
    } else {
        const QStringList lines = text.split(QLatin1Char('\n'));
        int width = 0;
        for (const QString& line : lines)
            width = std::max(width, fm.horizontalAdvance(line));
        need = QSize(width, int(lines.size()) * fm.height());
    }
    // A pixel of tolerance for rounding the width; every line needs its font's whole line height, or
    // the descenders (and with a taller font the lower half of the text) are cut.
    if (need.width() > cr.width() + 1 || need.height() > cr.height()) {
        out.push_back({window,
                       QStringLiteral("Text abgeschnitten: %1 braucht %2x%3, hat %4x%5")
                           .arg(describe(l, text))
                           .arg(need.width())
                           .arg(need.height())
                           .arg(cr.width())
                           .arg(cr.height()),
                       Kind::Clipped});
        return;
    }
    const QRect drawn =
        QStyle::alignedRect(l->layoutDirection(), l->alignment(), need.boundedTo(cr.size()), cr);
    if (!insideAncestors(l, drawn, top))
        out.push_back({window, QStringLiteral("Text vom Rahmen abgeschnitten: %1").arg(describe(l, text)),
                       Kind::Clipped});
}

void checkButton(QAbstractButton* b, QWidget* top, std::vector<Finding>& out, const QString& window) {
    if (b->text().isEmpty())
        return;
    int need = 0;
    if (qobject_cast<QCheckBox*>(b) || qobject_cast<QRadioButton*>(b)) {
        need = b->sizeHint().width();
    } else if (qobject_cast<QPushButton*>(b)) {
        const QStringList lines = shownText(b->text()).split(QLatin1Char('\n'));
        for (const QString& line : lines)
            need = std::max(need, QFontMetrics(b->font()).horizontalAdvance(line) + 6);
    } else {
        return;
    }
    if (need > b->width() + 1)
        out.push_back({window,
                       QStringLiteral("Text abgeschnitten: %1 braucht %2, hat %3")
                           .arg(describe(b, shownText(b->text())))
                           .arg(need)
                           .arg(b->width()),
                       Kind::Clipped});
    else if (!insideAncestors(b, QRect(0, 0, std::min(need, b->width()), b->height()), top))
        out.push_back({window,
                       QStringLiteral("Text vom Rahmen abgeschnitten: %1").arg(describe(b, b->text())),
                       Kind::Clipped});
}

void checkGroupBox(QGroupBox* g, QWidget* top, std::vector<Finding>& out, const QString& window) {
    if (g->title().isEmpty())
        return;
    // A box the window's edge cuts off hides part of what it holds.
    if (!insideAncestors(g, g->rect().adjusted(0, 0, -2, -2), top)) {
        out.push_back({window,
                       QStringLiteral("Gruppe vom Rahmen abgeschnitten: %1").arg(describe(g, g->title())),
                       Kind::Clipped});
        return;
    }
    const int need = QFontMetrics(g->font()).horizontalAdvance(shownText(g->title())) + 14;
    if (need > g->width())
        out.push_back(
            {window, QStringLiteral("Text abgeschnitten: %1").arg(describe(g, g->title())), Kind::Clipped});
}

// A closed combo box shows its chosen item: every item must fit beside the arrow.
void checkCombo(QComboBox* c, QWidget* top, std::vector<Finding>& out, const QString& window) {
    Q_UNUSED(top);
    if (c->isEditable())
        return;
    QStyleOptionComboBox opt;
    opt.initFrom(c);
    const int room =
        c->style()->subControlRect(QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxEditField, c).width();
    const QFontMetrics fm(c->font());
    for (int i = 0; i < c->count(); ++i) {
        const int need = fm.horizontalAdvance(c->itemText(i)) + 4;
        if (need > room) {
            out.push_back({window,
                           QStringLiteral("Auswahl abgeschnitten: %1 braucht %2, hat %3")
                               .arg(describe(c, c->itemText(i)))
                               .arg(need)
                               .arg(room),
                           Kind::Clipped});
            return;
        }
    }
}

// The contrast of what is drawn in rect against the rect's most frequent colour (its background).
double contrastIn(const QImage& picture, const QRect& r) {
    QHash<QRgb, int> counts;
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            ++counts[picture.pixel(x, y) & 0xffffff];
    QRgb background = 0;
    int most = -1;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        if (it.value() > most) {
            most = it.value();
            background = it.key();
        }
    double best = 1.0;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        best = std::max(best, contrastRatio(background, it.key()));
    return best;
}

// A text drawn in r (in the picture's coordinates) reads at 4.5:1 against its background; kind and which
// name it in the finding.
void checkReadable(const QImage& picture, const QRect& r, const QString& kind, const QString& which,
                   std::vector<Finding>& out, const QString& window) {
    const QRect inside = r.intersected(picture.rect());
    if (inside.width() < 4 || inside.height() < 4)
        return;
    const double ratio = contrastIn(picture, inside);
    if (ratio < 4.5)
        out.push_back({window,
                       QStringLiteral("%1 schlecht lesbar (Kontrast %2:1): %3")
                           .arg(kind, QString::number(ratio, 'f', 1), which),
                       Kind::Contrast});
}

// The fixed title row of a string grid: its texts fit their cells and read at 4.5:1.
void checkFixedRow(TStringGrid* g, QWidget* top, const QImage& picture, std::vector<Finding>& out,
                   const QString& window) {
    if (g->FixedRows() < 1 || !g->model())
        return;
    const QFontMetrics fm(g->font());
    const QPoint origin = g->viewport()->mapTo(top, QPoint(0, 0));
    for (int c = 0; c < g->model()->columnCount(); ++c) {
        const QString title = g->Cell(c, 0);
        const QRect cell = g->visualRect(g->model()->index(0, c));
        if (title.trimmed().isEmpty() || g->isColumnHidden(c) || cell.width() < 12 ||
            hiddenByAncestors(g->viewport(), cell, top))
            continue;
        if (fm.horizontalAdvance(title) + 4 > cell.width())
            out.push_back({window, QStringLiteral("Spaltentitel abgeschnitten: %1").arg(describe(g, title)),
                           Kind::Clipped});
        checkReadable(picture,
                      cell.adjusted(2, 2, -2, -2).intersected(g->viewport()->rect()).translated(origin),
                      QStringLiteral("Spaltentitel"), describe(g, title), out, window);
    }
}

// The font a title is drawn in: a data grid draws each column's title in the column's own title font.
QFont titleFont(QHeaderView* h, int section) {
    if (auto* grid = qobject_cast<TExtDBGrid*>(h->parentWidget()); grid && section < grid->ColumnCount())
        return grid->Column(section)->Title.Font.toQFont();
    return h->font();
}

// Whether the list holding a header can scroll in that direction.
bool hasScrollBar(QWidget* list, Qt::Orientation orientation) {
    auto* area = qobject_cast<QAbstractScrollArea*>(list);
    if (!area)
        return true;
    const Qt::ScrollBarPolicy policy =
        orientation == Qt::Horizontal ? area->horizontalScrollBarPolicy() : area->verticalScrollBarPolicy();
    return policy != Qt::ScrollBarAlwaysOff;
}

// The title of every section of a visible horizontal header, read from the picture: the most frequent
// colour of the section's inner area is its background, the colour farthest from it its text.
void checkHeader(QHeaderView* h, QWidget* top, const QImage& picture, std::vector<Finding>& out,
                 const QString& window) {
    auto* model = h->model();
    if (!model)
        return;
    const QPoint origin = h->mapTo(top, QPoint(0, 0));
    for (int s = 0; s < h->count(); ++s) {
        if (h->isSectionHidden(s) || h->sectionSize(s) < 12)
            continue;
        const QString title = model->headerData(s, h->orientation(), Qt::DisplayRole).toString();
        if (title.trimmed().isEmpty() ||
            hiddenByAncestors(h->viewport(),
                              QRect(h->sectionViewportPosition(s), 0, h->sectionSize(s), h->height()), top))
            continue;
        const int titleWidth =
            QFontMetrics(titleFont(h, s)).horizontalAdvance(title.split(QLatin1Char('\n')).first());
        if (titleWidth + 6 > h->sectionSize(s))
            out.push_back({window,
                           QStringLiteral("Spaltentitel abgeschnitten: \"%1\" braucht %2, hat %3")
                               .arg(title)
                               .arg(titleWidth + 6)
                               .arg(h->sectionSize(s)),
                           Kind::Clipped});
        const int x = h->sectionViewportPosition(s);
        // A column the list's edge cuts off can only be reached by a scroll bar.
        if (x + titleWidth + 6 > h->viewport()->width() && x < h->viewport()->width() &&
            !hasScrollBar(h->parentWidget(), Qt::Horizontal))
            out.push_back({window,
                           QStringLiteral("Spalte vom Rand der Liste abgeschnitten, ohne Bildlaufleiste: "
                                          "\"%1\" braucht %2, hat %3")
                               .arg(title)
                               .arg(titleWidth + 6)
                               .arg(h->viewport()->width() - x),
                           Kind::Clipped});
        QRect r = QRect(x, 0, h->sectionSize(s), h->height()).adjusted(3, 3, -3, -3);
        r = r.intersected(h->viewport()->rect().adjusted(3, 3, -3, -3));
        r.translate(origin + h->viewport()->pos());
        r = r.intersected(picture.rect());
        if (r.width() < 4 || r.height() < 4)
            continue;
        const double best = contrastIn(picture, r);
        if (best < 4.5)
            out.push_back({window,
                           QStringLiteral("Spaltentitel schlecht lesbar (Kontrast %1:1): \"%2\"")
                               .arg(best, 0, 'f', 1)
                               .arg(title),
                           Kind::Contrast});
    }
}

// Each tab's caption against its tab, read from the picture as the column titles are. A bar that lays
// its tabs out itself (in rows) names where it drew them in its property "tabRects".
void checkTabBar(QTabBar* bar, QWidget* top, const QImage& picture, std::vector<Finding>& out,
                 const QString& window) {
    const QVariantList drawn = bar->property("tabRects").toList();
    const QPoint origin = bar->mapTo(top, QPoint(0, 0));
    for (int i = 0; i < bar->count(); ++i) {
        const QString caption = shownText(bar->tabText(i)).trimmed();
        const QRect tab = i < drawn.size() ? drawn.at(i).toRect() : bar->tabRect(i);
        if (caption.isEmpty() || !bar->isTabVisible(i) || tab.isEmpty() || hiddenByAncestors(bar, tab, top))
            continue;
        checkReadable(picture, tab.adjusted(3, 3, -3, -3).intersected(bar->rect()).translated(origin),
                      QStringLiteral("Reiter"), describe(bar, caption), out, window);
    }
}

int fontSizeOf(const QWidget* w) {
    const QFont f = w->font();
    return f.pixelSize() > 0 ? f.pixelSize() : int(std::lround(f.pointSizeF() * 96.0 / 72.0));
}

// Buttons side by side (same parent, same top) share one font size.
void checkButtonRows(QWidget* top, std::vector<Finding>& out, const QString& window) {
    std::map<std::pair<const QWidget*, int>, std::vector<std::pair<QString, int>>> rows;
    for (QWidget* w : top->findChildren<QWidget*>()) {
        if (!w->isVisibleTo(top) || !w->parentWidget())
            continue;
        QString text;
        int size = 0;
        if (auto* s = qobject_cast<TSuperButton*>(w)) {
            text = s->lbSuper()->text();
            size = fontSizeOf(s->lbSuper());
        } else if (auto* p = qobject_cast<QPushButton*>(w)) {
            text = p->text();
            size = fontSizeOf(p);
        } else {
            continue;
        }
        if (!text.isEmpty())
            rows[{w->parentWidget(), w->y()}].emplace_back(shownText(text), size);
    }
    for (const auto& [key, buttons] : rows) {
        for (const auto& b : buttons)
            if (b.second != buttons.front().second) {
                out.push_back({window,
                               QStringLiteral("Knöpfe einer Reihe in verschiedenen Schriftgrößen: "
                                              "\"%1\" %2 px, \"%3\" %4 px")
                                   .arg(buttons.front().first)
                                   .arg(buttons.front().second)
                                   .arg(b.first)
                                   .arg(b.second),
                               Kind::ButtonFonts});
                break;
            }
    }
}

void checkScrollBars(QTextEdit* t, std::vector<Finding>& out, const QString& window) {
    for (QScrollBar* bar : {t->verticalScrollBar(), t->horizontalScrollBar()})
        if (bar->isVisibleTo(t) && bar->maximum() == bar->minimum())
            out.push_back({window,
                           QStringLiteral("Bildlaufleiste ohne Bedarf: %1").arg(describe(t, QString())),
                           Kind::ScrollBar});
}

// A ticked box must be told from an empty one at a glance: the box is drawn in both states (its signals
// held back, so that no rule of the window runs) and enough of what changes must change at 3:1 or more.
void checkTick(QCheckBox* c, std::vector<Finding>& out, const QString& window) {
    if (c->width() < 8 || c->height() < 8)
        return;
    const Qt::CheckState was = c->checkState();
    QImage pictures[2];
    {
        const QSignalBlocker quiet(c);
        c->setCheckState(Qt::Checked);
        pictures[0] = c->grab().toImage().convertToFormat(QImage::Format_RGB32);
        c->setCheckState(Qt::Unchecked);
        pictures[1] = c->grab().toImage().convertToFormat(QImage::Format_RGB32);
        c->setCheckState(was);
    }
    if (pictures[0].size() != pictures[1].size())
        return;
    int plain = 0;
    double best = 1.0;
    for (int y = 0; y < pictures[0].height(); ++y)
        for (int x = 0; x < pictures[0].width(); ++x) {
            const QRgb on = pictures[0].pixel(x, y) & 0xffffff, off = pictures[1].pixel(x, y) & 0xffffff;
            if (on == off)
                continue;
            const double ratio = contrastRatio(on, off);
            best = std::max(best, ratio);
            if (ratio >= 3.0)
                ++plain;
        }
    // A tick of a few strokes changes a dozen pixels or more; five at 3:1 is the least that reads as one.
    if (plain < 5)
        out.push_back({window,
                       QStringLiteral("Haken nicht zu erkennen (Kontrast %1:1): %2")
                           .arg(best, 0, 'f', 1)
                           .arg(describe(c, shownText(c->text()))),
                       Kind::Tick});
}

} // namespace

QRect contentExtent(QWidget* window) {
    QRect extent;
    for (QWidget* w : window->findChildren<QWidget*>()) {
        if (!w->isVisibleTo(window) || w->isWindow())
            continue;
        bool holdsControls = false;
        for (QObject* o : w->children())
            if (auto* child = qobject_cast<QWidget*>(o);
                child && !child->isWindow() && child->isVisibleTo(w)) {
                holdsControls = true;
                break;
            }
        if (holdsControls)
            continue;
        // Only what the window shows: a control moved out of sight on purpose is no content.
        const QRect r = QRect(w->mapTo(window, QPoint(0, 0)), w->size()).intersected(window->rect());
        if (!r.isEmpty())
            extent |= r;
    }
    return extent;
}

std::vector<Finding> checkGrowth(const QString& name, QSize normal, const QRect& normalContent, QSize larger,
                                 const QRect& largerContent) {
    std::vector<Finding> out;
    if (normalContent.isEmpty() || largerContent.isEmpty())
        return out;
    // The empty part across and down at both sizes; it may grow by a little (a margin that scales, a row
    // of buttons that keeps its place), never by most of what the window grew.
    const int grewX = larger.width() - normal.width(), grewY = larger.height() - normal.height();
    const int emptyX = (larger.width() - largerContent.width()) - (normal.width() - normalContent.width());
    const int emptyY =
        (larger.height() - largerContent.height()) - (normal.height() - normalContent.height());
    if (grewX > 0 && emptyX > 40 && emptyX * 2 > grewX)
        out.push_back(
            {name,
             QStringLiteral("Inhalt wächst nicht mit dem Fenster: %1 px mehr leerer Rand in der Breite "
                            "(Fenster %2 px breiter)")
                 .arg(emptyX)
                 .arg(grewX),
             Kind::Growth});
    if (grewY > 0 && emptyY > 40 && emptyY * 2 > grewY)
        out.push_back(
            {name,
             QStringLiteral("Inhalt wächst nicht mit dem Fenster: %1 px mehr leerer Rand in der Höhe "
                            "(Fenster %2 px höher)")
                 .arg(emptyY)
                 .arg(grewY),
             Kind::Growth});
    return out;
}

double contrastRatio(unsigned rgb1, unsigned rgb2) {
    const double a = luminance(rgb1), b = luminance(rgb2);
    return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
}

std::vector<Finding> checkWindow(QWidget* window, const QImage& picture, const QString& name) {
    std::vector<Finding> out;
    if (picture.isNull() || picture.width() < 10 || picture.height() < 10) {
        out.push_back({name, QStringLiteral("kein Bild"), Kind::Picture});
        return out;
    }
    {
        const QRgb first = picture.pixel(0, 0);
        bool varied = false;
        for (int y = 0; y < picture.height() && !varied; y += 3)
            for (int x = 0; x < picture.width() && !varied; x += 3)
                varied = picture.pixel(x, y) != first;
        if (!varied)
            out.push_back({name, QStringLiteral("leeres Bild"), Kind::Picture});
    }
    // One look: no window in the light colours of the platform among the shell's dark ones.
    const QColor background = window->palette().color(QPalette::Window);
    if (background.lightness() > 128)
        out.push_back(
            {name, QStringLiteral("anderes Aussehen: Hintergrund %1").arg(background.name()), Kind::Look});
    for (QLabel* l : window->findChildren<QLabel*>())
        if (l->isVisibleTo(window))
            checkLabel(l, window, out, name);
    for (QAbstractButton* b : window->findChildren<QAbstractButton*>())
        if (b->isVisibleTo(window))
            checkButton(b, window, out, name);
    for (QGroupBox* g : window->findChildren<QGroupBox*>())
        if (g->isVisibleTo(window))
            checkGroupBox(g, window, out, name);
    for (QComboBox* c : window->findChildren<QComboBox*>())
        if (c->isVisibleTo(window))
            checkCombo(c, window, out, name);
    for (TStringGrid* g : window->findChildren<TStringGrid*>())
        if (g->isVisibleTo(window))
            checkFixedRow(g, window, picture, out, name);
    for (QHeaderView* h : window->findChildren<QHeaderView*>())
        if (h->orientation() == Qt::Horizontal && h->isVisibleTo(window))
            checkHeader(h, window, picture, out, name);
    for (QTabBar* t : window->findChildren<QTabBar*>())
        if (t->isVisibleTo(window))
            checkTabBar(t, window, picture, out, name);
    for (QTextEdit* t : window->findChildren<QTextEdit*>())
        if (t->isVisibleTo(window))
            checkScrollBars(t, out, name);
    for (QCheckBox* c : window->findChildren<QCheckBox*>())
        if (c->isVisibleTo(window))
            checkTick(c, out, name);
    checkButtonRows(window, out, name);
    return out;
}

} // namespace orv::gallery
