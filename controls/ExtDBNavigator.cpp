/*
 * Ties ten buttons to a dataset in both directions. A click ends in BtnClick, which makes the
 * matching dataset call; changes in the dataset come back through a watch callback that recomputes
 * which buttons are enabled. ActiveChanged is the full recomputation, DataChanged and
 * EditingChanged each cover five of the buttons. The value of TNavigateBtn indexes the buttons,
 * the name tables and the hint texts, so all of them must keep the enum's order. The dataset is
 * not owned, and its pointer is null whenever no watch is running.
 */
#include "controls/ExtDBNavigator.h"

#include "controls/KitBitmaps.h"
#include "platform/MessageService.h"
#include "platform/StringTable.h"

#include <QEvent>
#include <QHash>
#include <QHBoxLayout>

namespace orv {

namespace {

// Indexed by TNavigateBtn. A colour prefix and a suffix make the bitmap name, so nbPrior in blue
// is "BLUEPRIOR".
const char* const kSuffix[] = {"FIRST",  "PRIOR", "NEXT", "LAST",   "INSERT",
                               "DELETE", "EDIT",  "POST", "CANCEL", "REFRESH"};
const char* const kButtonName[] = {"nbFirst",  "nbPrior", "nbNext", "nbLast",   "nbInsert",
                                   "nbDelete", "nbEdit",  "nbPost", "nbCancel", "nbRefresh"};

// Strings of the kit (controls.txt).
constexpr int kDeleteRecordQuestion = 19001;
constexpr int kConfirmCaption = 19002;

// The disabled picture's grey shape and white shadow are an emboss for a silver button face; on the
// shell's grey buttons the shape vanishes and only bits of the shadow show. The shape is drawn whole in
// a light grey that stands out from the lightest part of the face, without the shadow.
constexpr QRgb kEmbossShape = 0xFF808080;
// Full alpha is needed here: glyphHalf compares whole ARGB pixels, and the glyph's opaque colours
// are read back with alpha FF.
constexpr QRgb kEmbossShadow = 0xFFFFFFFF;
constexpr QRgb kDisabledGlyph = 0xFFEAEAEA;

// Cuts out one picture, 0 for the left and 1 for the right, as an image with alpha. In a glyph 28
// pixels wide, w is 14 and half 1 copies columns 14 to 27.
QImage glyphHalf(const QImage& glyph, int half) {
    const int w = glyph.width() / 2;
    QImage part = glyph.copy(half * w, 0, w, glyph.height()).convertToFormat(QImage::Format_ARGB32);
    // Read from the whole glyph, not from the part, so both halves use the same key colour.
    const QRgb transparent = glyph.pixel(0, glyph.height() - 1);
    for (int y = 0; y < part.height(); ++y)
        for (int x = 0; x < part.width(); ++x) {
            // White and grey are replaced only in the disabled half; in the enabled half they may
            // belong to the picture and stay. The value 0 is a fully transparent pixel.
            const QRgb p = part.pixel(x, y);
            if (p == transparent || (half == 1 && p == kEmbossShadow))
                part.setPixel(x, y, 0);
            else if (half == 1 && p == kEmbossShape)
                part.setPixel(x, y, kDisabledGlyph);
        }
    return part;
}

} // namespace

TNavButton::TNavButton(TNavigateBtn index, QWidget* parent) : QToolButton(parent), index_(index) {
    setObjectName(QLatin1String(kButtonName[index]));
    setAutoRaise(false);
    // A click must not take the keyboard focus away from the field being edited.
    setFocusPolicy(Qt::NoFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    // These are the sizes of one glyph half as navigatorGlyph draws it, 10 x 13 for the two narrow
    // arrows and 14 x 13 otherwise, so the icon is shown unscaled.
    setIconSize(QSize(index == nbPrior || index == nbNext ? 10 : 14, 13));
}

void TNavButton::SetGlyph(const QImage& glyph) {
    glyph_ = glyph;
    // The kit's glyphs are shared images: each is cut into its two pictures once (kept as images, which
    // may outlive the application object).
    static QHash<qint64, std::pair<QImage, QImage>> halves;
    // Copies of a QImage share their cache key until one is changed, so buttons given the same kit
    // bitmap find the same entry.
    auto it = halves.find(glyph.cacheKey());
    if (it == halves.end())
        it = halves.insert(glyph.cacheKey(), {glyphHalf(glyph, 0), glyphHalf(glyph, 1)});
    // With a pixmap for each mode, Qt picks the grey picture by itself when the button is
    // disabled.
    QIcon icon;
    icon.addPixmap(QPixmap::fromImage(it->first), QIcon::Normal);
    icon.addPixmap(QPixmap::fromImage(it->second), QIcon::Disabled);
    setIcon(icon);
}

TExtDBNavigator::TExtDBNavigator(QWidget* parent) : QWidget(parent), VersionBlockA("TExtDBNavigator") {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    for (int i = 0; i < 10; ++i) {
        const auto index = TNavigateBtn(i);
        auto* button = new TNavButton(index, this);
        // The platform's own glyphs.
        button->SetGlyph(kitBitmap(QStringLiteral("DEFAULT") + QLatin1String(kSuffix[i])));
        // The index is captured by value, as the loop variable is gone when the click comes.
        connect(button, &QToolButton::clicked, this, [this, index] { BtnClick(index); });
        layout->addWidget(button);
        buttons_[size_t(i)] = button;
    }
    resize(241, 25);
    // No dataset is set yet, so this disables all the buttons. It must follow the loop, because it
    // goes through buttons_.
    ActiveChanged();
}

QString TExtDBNavigator::GlyphResource(_TExtNavButtonColor color, TNavigateBtn index) {
    // Any value other than blue or red falls to black. Red with nbPost gives "REDPOST".
    const char* prefix = color == nbcBlue ? "BLUE" : color == nbcRed ? "RED" : "BLACK";
    return QLatin1String(prefix) + QLatin1String(kSuffix[index]);
}

void TExtDBNavigator::SetNavButtonColor(_TExtNavButtonColor value) {
    if (value == navButtonColor_)
        return;
    navButtonColor_ = value;
    // The layout is a child of the navigator too; the cast skips it.
    for (QObject* child : children())
        if (auto* button = qobject_cast<TNavButton*>(child))
            button->SetGlyph(kitBitmap(GlyphResource(value, button->Index())));
}

bool TExtDBNavigator::VisibleButton(TNavigateBtn index) const {
    // isHidden asks about the button itself, while isVisible would also say no when a window above
    // it is hidden.
    return !Button(index)->isHidden();
}

void TExtDBNavigator::SetVisibleButton(TNavigateBtn index, bool visible) {
    Button(index)->setVisible(visible);
}

TExtDBNavigator::~TExtDBNavigator() {
    // The watch callback holds this, so it must be removed before the navigator goes. If the
    // dataset went first, the callback has already cleared the pointer.
    if (dataSet_)
        dataSet_->unwatch(watchId_);
}

void TExtDBNavigator::SetDataSource(DataSet* dataSet) {
    // The old watch ends before the pointer changes, or the former dataset would go on switching
    // these buttons. Null is allowed and just detaches.
    if (dataSet_)
        dataSet_->unwatch(watchId_);
    dataSet_ = dataSet;
    if (dataSet) {
        watchId_ = dataSet->watch([this](DataSet::Event event) {
            // The pointer is cleared before ActiveChanged runs below, which then finds no dataset
            // and disables the buttons without touching the dying object.
            if (event == DataSet::Destroyed)
                dataSet_ = nullptr;
            if (event == DataSet::RecordChanged)
                DataChanged();
            else
                ActiveChanged();
        });
    }
    ActiveChanged();
}

void TExtDBNavigator::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // ActiveChanged disables each button explicitly while the navigator is disabled. Enabling the
    // navigator would not undo that, so the states are computed again.
    if (event->type() == QEvent::EnabledChange)
        ActiveChanged();
}

void TExtDBNavigator::ActiveChanged() {
    if (!isEnabled() || !dataSet_ || !dataSet_->active()) {
        for (TNavButton* b : buttons_)
            b->setEnabled(false);
        return;
    }
    DataChanged();
    EditingChanged();
}

// Runs alone when only the record changed. At the first of several records, with bof true and eof
// false, First and Prior are grey while Next and Last stay enabled.
void TExtDBNavigator::DataChanged() {
    const bool on = isEnabled() && dataSet_ && dataSet_->active();
    const bool up = on && !dataSet_->bof();
    const bool down = on && !dataSet_->eof();
    Button(nbFirst)->setEnabled(up);
    Button(nbPrior)->setEnabled(up);
    Button(nbNext)->setEnabled(down);
    Button(nbLast)->setEnabled(down);
    Button(nbDelete)->setEnabled(on && dataSet_->canModify() && !dataSet_->isEmpty());
}

void TExtDBNavigator::EditingChanged() {
    const bool canModify = isEnabled() && dataSet_ && dataSet_->active() && dataSet_->canModify();
    // Editing counts only for a modifiable dataset, so Post and Cancel are never enabled without
    // canModify. Insert stays enabled during an edit, Edit does not.
    const bool editing = canModify && dataSet_->editing();
    Button(nbInsert)->setEnabled(canModify);
    Button(nbEdit)->setEnabled(canModify && !editing);
    Button(nbPost)->setEnabled(editing);
    Button(nbCancel)->setEnabled(editing);
    Button(nbRefresh)->setEnabled(canModify);
}

// BeforeAction and the dataset call need an active dataset. OnClick runs in either case, and also
// after the user has declined a deletion.
void TExtDBNavigator::BtnClick(TNavigateBtn index) {
    if (dataSet_ && dataSet_->active()) {
        if (BeforeAction)
            BeforeAction(this, index);
        switch (index) {
        case nbFirst:
            dataSet_->first();
            break;
        case nbPrior:
            dataSet_->prior();
            break;
        case nbNext:
            dataSet_->next();
            break;
        case nbLast:
            dataSet_->last();
            break;
        case nbInsert:
            dataSet_->insert();
            break;
        // With ConfirmDelete off the question is skipped. With it on, only IDCANCEL keeps the
        // record.
        case nbDelete:
            if (!ConfirmDelete || showMessage(LoadStr(kDeleteRecordQuestion), LoadStr(kConfirmCaption),
                                              MB_OKCANCEL | MB_ICONQUESTION) != IDCANCEL)
                dataSet_->remove();
            break;
        case nbEdit:
            dataSet_->edit();
            break;
        case nbPost:
            dataSet_->post();
            break;
        case nbCancel:
            dataSet_->cancel();
            break;
        case nbRefresh:
            dataSet_->refresh();
            break;
        }
    }
    if (OnClick)
        OnClick(this, index);
}

TExtDBNavigator* TextBausteinNavigator(QWidget* parent, const char* name, const QPoint& position) {
    auto* nav = new TExtDBNavigator(parent);
    nav->setObjectName(QLatin1String(name));
    nav->setGeometry(QRect(position, QSize(240, 25)));
    // In the order of TNavigateBtn, since the loop below uses the enum value as the index.
    const char* const hinweise[] = {
        "Erster Textbaustein",  "Vorheriger Textbaustein", "Nächster Textbaustein",   "Letzter Textbaustein",
        "Neuer Textbaustein ",  "Textbaustein löschen",    "Textbaustein bearbeiten", "Übernehmen",
        "Bearbeiten abbrechen", "Daten aktualisieren"};
    for (int i = nbFirst; i <= nbRefresh; ++i)
        nav->Button(TNavigateBtn(i))->setToolTip(QString::fromUtf8(hinweise[i]));
    // A hidden widget takes no room in the layout, so the other nine buttons share the 240 pixels.
    nav->SetVisibleButton(nbRefresh, false);
    return nav;
}

} // namespace orv
