/*
 * Draws the kit's small pictures in code and hands them out by name. kitBitmap looks in its cache
 * first and on a miss calls makeBitmap, which picks a lamp, a row indicator or a navigator glyph.
 * The glyphs start as a mask of set pixels, which navigatorGlyph colours twice, once for the
 * enabled and once for the disabled picture. A name that matches nothing yields a null image.
 * floodFillSurface stands apart and recolours a connected area of an image given by the caller.
 */
#include "controls/KitBitmaps.h"

#include <QHash>
#include <QVector>

#include <cmath>
#include <vector>

namespace orv {

namespace {

constexpr QRgb kLime = 0xFF00FF00;
constexpr QRgb kWhite = 0xFFFFFFFF;
constexpr QRgb kBlack = 0xFF000000;
constexpr QRgb kSilver = 0xFFC0C0C0;
constexpr QRgb kGrey = 0xFF808080;
constexpr QRgb kOlive = 0xFF808000;

// Lamp picture: frame white at top/left and grey at bottom/right, silver ground, a grey/silver bevel,
// a black outline and a lime face with two white highlight pixels at its upper left.
QImage ledImage(int w, int h, bool round) {
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(kSilver);
    const double cx = (w - 1) / 2.0, cy = (h - 1) / 2.0;
    // For 16 x 16 this is 6.5: lime up to a distance of 4.5 from the centre, black up to 5.5, the
    // bevel up to 6.5 and silver beyond.
    const double radius = (qMin(w, h) - 2) / 2.0 - 0.5;
    for (int y = 1; y < h - 1; ++y) {
        for (int x = 1; x < w - 1; ++x) {
            const double dx = x - cx, dy = y - cy;
            QRgb c = kSilver;
            if (round) {
                const double d = std::sqrt(dx * dx + dy * dy);
                if (d <= radius - 2)
                    c = kLime;
                else if (d <= radius - 1)
                    c = kBlack;
                else if (d <= radius)
                    c = (dx + dy < 0) ? kGrey : kSilver;
            } else {
                // Distance to the nearest border. At a width of 16, columns 4 to 11 can be lime, 3
                // and 12 black, 2 and 13 bevel, and 1 and 14 stay silver.
                const int inset = qMin(qMin(x, y), qMin(w - 1 - x, h - 1 - y));
                if (inset >= 4)
                    c = kLime;
                else if (inset == 3)
                    c = kBlack;
                else if (inset == 2)
                    c = (x == 2 || y == 2) ? kGrey : kSilver;
            }
            img.setPixel(x, y, c);
        }
    }
    // Highlight near the face's upper left corner.
    const int hx = round ? int(cx - radius / 2.5) : 5;
    // The fraction is cut off: for 16 x 16, 7.5 - 6.5 / 2.5 = 4.9 gives 4. The square face begins
    // at 4, so 5 lies one pixel inside it.
    const int hy = round ? int(cy - radius / 2.5) : 5;
    img.setPixel(hx, hy, kWhite);
    img.setPixel(hx + 1, hy, kWhite);
    img.setPixel(hx, hy + 1, kWhite);
    for (int x = 0; x < w; ++x) {
        img.setPixel(x, 0, kWhite);
        img.setPixel(x, h - 1, kGrey);
    }
    // Drawn after the rows, so the white left column covers the grey of the bottom row at their
    // corner. The two lines after the loop settle both mixed corners as grey.
    for (int y = 0; y < h; ++y) {
        img.setPixel(0, y, kWhite);
        img.setPixel(w - 1, y, kGrey);
    }
    img.setPixel(0, h - 1, kGrey);
    img.setPixel(w - 1, 0, kGrey);
    return img;
}

// 6 x 11 row indicator from a pattern ('#' black, anything else white).
QImage indicatorImage(const char* const rows[11]) {
    // The pattern must have eleven rows of six characters, because the loops run over fixed
    // counts.
    QImage img(6, 11, QImage::Format_RGB32);
    for (int y = 0; y < 11; ++y)
        for (int x = 0; x < 6; ++x)
            img.setPixel(x, y, rows[y][x] == '#' ? kBlack : kWhite);
    return img;
}

using Mask = std::vector<std::vector<bool>>;

// Stored by rows, so a pixel is m[y][x].
Mask emptyMask(int w, int h) {
    return Mask(size_t(h), std::vector<bool>(size_t(w), false));
}

// Drops pixels outside the mask, so the shape functions need no clipping of their own. The mask
// must have at least one row.
void setPix(Mask& m, int x, int y) {
    if (y >= 0 && y < int(m.size()) && x >= 0 && x < int(m[0].size()))
        m[size_t(y)][size_t(x)] = true;
}

// Column k covers rows 6 - k to 6 + k, so the sixth column spans rows 1 to 11. With dir +1 the tip
// is on the left and the arrow points left.
void triangle(Mask& m, int apexX, int dir) {
    // Horizontal triangle: apex at apexX, opening in direction dir (+1 right, -1 left), six columns.
    for (int k = 0; k < 6; ++k)
        for (int y = 6 - k; y <= 6 + k; ++y)
            setPix(m, apexX + dir * k, y);
}

void thickLine(Mask& m, int x0, int y0, int x1, int y1) {
    // One step per pixel along the longer axis, so the line has no gaps. From (2,6) to (5,9) there
    // are 3 steps through (3,7) and (4,8). Equal end points give 0 steps, and the tests below
    // avoid dividing by it.
    const int steps = qMax(std::abs(x1 - x0), std::abs(y1 - y0));
    for (int i = 0; i <= steps; ++i) {
        const int x = x0 + (steps ? (x1 - x0) * i / steps : 0);
        const int y = y0 + (steps ? (y1 - y0) * i / steps : 0);
        setPix(m, x, y);
        // The second pixel below makes the stroke two pixels high.
        setPix(m, x, y + 1);
    }
}

Mask glyphShape(const QString& suffix, int w) {
    // An unknown suffix leaves the mask empty; makeBitmap passes only suffixes from its own list.
    Mask m = emptyMask(w, 13);
    if (suffix == QLatin1String("FIRST")) {
        for (int y = 1; y <= 11; ++y) {
            setPix(m, 3, y);
            setPix(m, 4, y);
        }
        // Covers columns 5 to 10, right against the bar in columns 3 and 4. LAST mirrors this with
        // columns 8 down to 3 and its bar in 9 and 10.
        triangle(m, 5, +1);
    } else if (suffix == QLatin1String("LAST")) {
        for (int y = 1; y <= 11; ++y) {
            setPix(m, 9, y);
            setPix(m, 10, y);
        }
        triangle(m, 8, -1);
    } else if (suffix == QLatin1String("PRIOR")) {
        // Columns 2 to 7 of a mask only 10 wide, which leaves two free at either side. NEXT fills
        // the same columns from the other end.
        triangle(m, 2, +1);
    } else if (suffix == QLatin1String("NEXT")) {
        triangle(m, 7, -1);
    } else if (suffix == QLatin1String("INSERT")) {
        for (int i = 2; i <= 11; ++i) {
            setPix(m, 6, i);
            setPix(m, 7, i);
            setPix(m, i, 6);
            setPix(m, i, 7);
        }
    } else if (suffix == QLatin1String("DELETE")) {
        for (int x = 2; x <= 11; ++x) {
            setPix(m, x, 6);
            setPix(m, x, 7);
        }
    } else if (suffix == QLatin1String("EDIT")) {
        // A triangle pointing up that grows by one pixel at each side per row, from columns 6 and
        // 7 in row 3 to columns 1 to 12 in row 8.
        for (int k = 0; k <= 5; ++k)
            for (int x = 6 - k; x <= 7 + k; ++x)
                setPix(m, x, 3 + k);
    } else if (suffix == QLatin1String("POST")) {
        thickLine(m, 2, 6, 5, 9);
        thickLine(m, 5, 9, 11, 3);
    } else if (suffix == QLatin1String("CANCEL")) {
        thickLine(m, 3, 2, 10, 9);
        thickLine(m, 10, 2, 3, 9);
    } else if (suffix == QLatin1String("REFRESH")) {
        for (int y = 0; y < 13; ++y)
            for (int x = 0; x < w; ++x) {
                // Measured from the middle of the 13 rows and 14 columns. Pixels between 3.2 and
                // 5.0 away form the ring.
                const double dx = x - 6.5, dy = y - 6.5;
                const double d = std::sqrt(dx * dx + dy * dy);
                // Opens the ring at its upper right to make room for the arrow head. Pixel (9,3)
                // has dx 2.5 and dy -3.5, and 3.5 exceeds 1.0, so it falls in the gap.
                const bool gap = dx > 0 && dy < 0 && -dy > dx * 0.4;
                if (d >= 3.2 && d <= 5.0 && !gap)
                    setPix(m, x, y);
            }
        // Arrow head at the end of the ring, pointing up.
        for (int k = 0; k < 3; ++k)
            for (int x = 9 - k; x <= 11 + k - 2; ++x)
                setPix(m, x + 1, 1 + k);
    }
    return m;
}

// Anything outside the mask counts as empty, so shape pixels at the border are treated as having
// an open side.
bool inMask(const Mask& m, int x, int y) {
    return y >= 0 && y < int(m.size()) && x >= 0 && x < int(m[0].size()) && m[size_t(y)][size_t(x)];
}

// Two glyphs side by side on olive: the enabled one in the set's colours, the disabled one as a white
// and grey embossed outline. `edge` == `main` gives a glyph without edge pixels.
QImage navigatorGlyph(const QString& suffix, QRgb mainColor, QRgb edgeColor) {
    const bool narrow = suffix == QLatin1String("PRIOR") || suffix == QLatin1String("NEXT");
    const int gw = narrow ? 10 : 14;
    const Mask m = glyphShape(suffix, gw);
    // setPixel on an indexed image takes a position in this table, not a colour: 0 ground, 1 main,
    // 2 edge, 3 shadow, 4 disabled shape.
    QVector<QRgb> table{kOlive, mainColor, edgeColor, kWhite, kGrey};
    QImage img(gw * 2, 13, QImage::Format_Indexed8);
    img.setColorTable(table);
    // The lower-left pixel has to keep this ground colour, because TNavButton reads it as the
    // transparent one. No shape may reach (0,12).
    img.fill(0);
    for (int y = 0; y < 13; ++y) {
        for (int x = 0; x < gw; ++x) {
            if (!inMask(m, x, y))
                continue;
            // Counts the empty neighbours on four sides. Two or more mark a corner or tip, drawn
            // in the edge colour. In the DELETE bar, (2,6) is open to the left and above and
            // becomes edge, while (5,6) is open only above and stays main.
            int open = 0;
            open += !inMask(m, x - 1, y);
            open += !inMask(m, x + 1, y);
            open += !inMask(m, x, y - 1);
            open += !inMask(m, x, y + 1);
            img.setPixel(x, y, open >= 2 ? 2 : 1);
        }
    }
    // Disabled: white shadow one pixel down-right, grey shape on top.
    for (int y = 0; y < 13; ++y)
        for (int x = 0; x < gw; ++x)
            if (inMask(m, x, y) && x + 1 < gw && y + 1 < 13)
                img.setPixel(gw + x + 1, y + 1, 3);
    // A separate pass after the shadow, so that grey wins wherever the two overlap.
    for (int y = 0; y < 13; ++y)
        for (int x = 0; x < gw; ++x)
            if (inMask(m, x, y))
                img.setPixel(gw + x, y, 4);
    return img;
}

// Lamp and indicator names must match exactly. Only the glyph names are taken apart into prefix
// and suffix.
QImage makeBitmap(const QString& name) {
    static const struct {
        const char* name;
        int w, h;
        bool round;
    } leds[] = {{"ALEDSM", 16, 16, true},    {"ALEDLG", 22, 22, true},  {"ALEDSQSM", 16, 16, false},
                {"ALEDSQLG", 22, 22, false}, {"ALEDVT", 14, 22, false}, {"ALEDHZ", 22, 14, false}};
    for (const auto& l : leds)
        if (name == QLatin1String(l.name))
            return ledImage(l.w, l.h, l.round);

    if (name == QLatin1String("DBGARROW")) {
        static const char* const r[11] = {"      ", "      ", "#     ", "##    ", "###   ", "####  ",
                                          "###   ", "##    ", "#     ", "      ", "      "};
        return indicatorImage(r);
    }
    if (name == QLatin1String("DBEDIT")) {
        static const char* const r[11] = {" ## # ", "   #  ", "   #  ", "   #  ", "   #  ", "   #  ",
                                          "   #  ", "   #  ", "   #  ", "   #  ", " ## # "};
        return indicatorImage(r);
    }
    if (name == QLatin1String("DBINSERT")) {
        static const char* const r[11] = {"      ", "      ", "  #   ", "# # # ", " ###  ", "  #   ",
                                          " ###  ", "# # # ", "  #   ", "      ", "      "};
        return indicatorImage(r);
    }
    if (name == QLatin1String("DBMULTIDOT")) {
        static const char* const r[11] = {"      ", "      ", "      ", "      ", " ##   ", "####  ",
                                          "####  ", " ##   ", "      ", "      ", "      "};
        return indicatorImage(r);
    }
    if (name == QLatin1String("DBMULTIARROW")) {
        static const char* const r[11] = {"      ", "#     ", "##    ", "###   ", "####  ", "##### ",
                                          "####  ", "###   ", "##    ", "# ##  ", "  ##  "};
        return indicatorImage(r);
    }

    // DEFAULT uses one colour for both roles, so its glyphs show no separate edge.
    static const struct {
        const char* prefix;
        QRgb main, edge;
    } sets[] = {{"BLACK", 0xFF000000, 0xFF808080},
                {"BLUE", 0xFF000080, 0xFF4000C0},
                {"RED", 0xFF802000, 0xFFC04000},
                {"DEFAULT", 0xFF000000, 0xFF000000}};
    static const char* const suffixes[] = {"FIRST",  "PRIOR", "NEXT", "LAST",   "INSERT",
                                           "DELETE", "EDIT",  "POST", "CANCEL", "REFRESH"};
    for (const auto& s : sets) {
        if (!name.startsWith(QLatin1String(s.prefix)))
            continue;
        // "BLUEPRIOR" fails the test for "BLACK", matches "BLUE" and leaves "PRIOR", which gives a
        // 20 x 13 image. A known prefix with an unknown rest goes on to the next set and ends as a
        // null image.
        const QString suffix = name.mid(int(qstrlen(s.prefix)));
        for (const char* known : suffixes)
            if (suffix == QLatin1String(known))
                return navigatorGlyph(suffix, s.main, s.edge);
    }
    return {};
}

} // namespace

QImage kitBitmap(const QString& name) {
    // Null results are kept as well, so an unknown name is searched for only once. Returned copies
    // share their data and cache key with the entry, which is what lets TNavButton::SetGlyph
    // recognise a glyph it has already cut.
    static QHash<QString, QImage> cache;
    auto it = cache.find(name);
    if (it == cache.end())
        it = cache.insert(name, makeBitmap(name));
    return *it;
}

void floodFillSurface(QImage& image, int x, int y, QRgb with) {
    if (!image.rect().contains(x, y))
        return;
    // Other formats are converted in place, so the caller's image may come back as RGB32 without
    // its alpha. On an indexed image setPixel would take the colour for a table position.
    if (image.format() != QImage::Format_RGB32 && image.format() != QImage::Format_ARGB32)
        image = image.convertToFormat(QImage::Format_RGB32);
    const QRgb target = image.pixel(x, y);
    // Without this the filled pixels would still match the target and the loop would not end. On
    // RGB32 pixels read back with alpha FF, so the fill colour must be opaque for the comparison
    // to hold.
    if (target == with)
        return;
    // An explicit stack instead of recursion, so a large area cannot exhaust the call stack.
    std::vector<QPoint> stack{QPoint(x, y)};
    while (!stack.empty()) {
        const QPoint p = stack.back();
        stack.pop_back();
        // A pixel can be pushed by several neighbours. Once filled it no longer matches the
        // target, so later copies are dropped here, as are points outside the image.
        if (!image.rect().contains(p) || image.pixel(p) != target)
            continue;
        image.setPixel(p, with);
        // Only the four direct neighbours are followed, so the fill does not leak through a
        // diagonal line.
        stack.emplace_back(p.x() + 1, p.y());
        stack.emplace_back(p.x() - 1, p.y());
        stack.emplace_back(p.x(), p.y() + 1);
        stack.emplace_back(p.x(), p.y() - 1);
    }
}

} // namespace orv
