/*
 * Builds the load-profile editor, a tabbed frame in which one set of radio buttons decides which
 * pages, fields and choices are offered. The constructor creates the controls by name, indexes
 * them, connects the handlers and runs a first refresh; from then on a click leads back to
 * AnzeigeAktualisieren, which derives the display from what is ticked. For the treadmill,
 * LBProfilAnzeigen fills two grids from LastProfil_, and the recovery grid writes edited values
 * back to it. Three free lists are loaded and saved through streams, or exchanged with files
 * through actions. The flag bSperre_ keeps mirrored controls from answering each other.
 */
#include "ui/training/edfrLP.h"

#include "controls/extdbgrid.h"
#include "controls/ExtDBNavigator.h"
#include "controls/myspin.h"
#include "controls/ShellLook.h"
#include "controls/StringGrid.h"
#include "controls/SuperButtonKomp.h"
#include "training/edcLastprofil.h"
#include "ui/training/ProfileFiles.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QSpinBox>
#include <QStyleOptionTab>
#include <QTabBar>
#include <QTableWidget>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

namespace orv {

namespace {

const QColor kDark(51, 51, 51);

// A pop-up menu entry of its own name that shows an action: caption, hints, enabled and visible follow
// the action, choosing the entry runs it.
QAction* addLinkedItem(QMenu* menu, const char* name, QAction* action) {
    // The menu owns the item and the item serves as context of the first connection, so the link
    // ends with the menu. The item needs an object name of its own because the frame finds its
    // actions by name with findChild; a second object of the same name could be found instead.
    auto* item = new QAction(menu);
    item->setObjectName(QLatin1String(name));
    auto follow = [item, action] {
        item->setText(action->text());
        item->setToolTip(action->toolTip());
        item->setStatusTip(action->statusTip());
        item->setEnabled(action->isEnabled());
        item->setVisible(action->isVisible());
    };
    // Run once by hand, as the changed signal reports only later changes; without this call the
    // entry would stay blank until the action is next altered.
    follow();
    QObject::connect(action, &QAction::changed, item, follow);
    // Goes through trigger() and not through a handler of its own, so the menu entry and the
    // action share one path, and a disabled action does nothing.
    QObject::connect(item, &QAction::triggered, action, [action] { action->trigger(); });
    menu->addAction(item);
    return item;
}

// Tabs drawn by the frame: the active one maroon and bold, the others black, on the light tabs of the
// shell where these read; a disabled tab keeps the dark grey with the disabled text colour. The page
// caption without its leading and trailing blanks, 4 pixels right of and 2 below the tab's corner. The tabs
// wrap into as many rows as the width needs and never scroll, so every offered page stays in reach and no tab
// is drawn away from where it is clicked.
class LPTabBar : public QTabBar {
public:
    explicit LPTabBar(QWidget* parent) : QTabBar(parent) {
        setUsesScrollButtons(false);
        setExpanding(false);
        setDrawBase(false);
    }

    // The tab rectangles in rows over the given width (empty for hidden tabs).
    std::vector<QRect> rows(int width) const {
        // Measured in bold for each tab, although only the active one is painted bold. So the
        // rectangles do not depend on which tab is active, and choosing a tab cannot push its
        // neighbours about or into another row.
        QFont bold = font();
        bold.setBold(true);
        const QFontMetrics fm(bold);
        const int h = fm.height() + 4;
        // One entry per tab index, hidden tabs included, so the painting and the hit test can use
        // the same index as QTabBar. A hidden tab keeps its null rectangle.
        std::vector<QRect> rects(static_cast<size_t>(count()));
        int x = 0;
        int y = 0;
        for (int i = 0; i < count(); ++i) {
            if (!isTabVisible(i))
                continue;
            // Sized by the caption as given, blanks included.
            const int w = fm.horizontalAdvance(tabText(i)) + 8;
            // The test for x > 0 lets a tab wider than the bar stand alone in its row instead of
            // opening an empty row before it. Example with width 200 and tabs of 90, 80 and 60:
            // the first two end at 170, and since 170 + 60 is above 200 the third starts at x = 0,
            // one row down.
            if (x > 0 && x + w > width) {
                x = 0;
                y += h;
            }
            rects[static_cast<size_t>(i)] = QRect(x, y, w, h);
            x += w;
        }
        return rects;
    }
    QSize sizeHint() const override {
        // The height depends on the width the bar will get, so the parent's width is asked and the
        // bar's own, which may still be that of an earlier layout, serves only without a parent.
        const int w = parentWidget() ? parentWidget()->width() : width();
        int bottom = 0;
        for (const QRect& r : rows(w))
            bottom = std::max(bottom, r.isNull() ? 0 : r.bottom() + 1);
        return {w, bottom};
    }
    // A minimum width of 0 keeps the captions from forcing the window wide, since they can wrap.
    // The height is the full hint, so no row of tabs is cut off.
    QSize minimumSizeHint() const override { return {0, sizeHint().height()}; }
    int tabAtPoint(const QPoint& at) const {
        // Uses the same rows() as the painting, which keeps the clickable area and the picture
        // together. The null rectangle of a hidden tab contains no point; -1 means that the point
        // lies beside the tabs.
        const std::vector<QRect> rects = rows(width());
        for (int i = 0; i < count(); ++i)
            if (rects[static_cast<size_t>(i)].contains(at))
                return i;
        return -1;
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        const std::vector<QRect> rects = rows(width());
        // Where the tabs are, for whoever looks at the picture (Qt's own tab rectangles lie in one row).
        QVariantList shown;
        for (const QRect& r : rects)
            shown.append(r);
        setProperty("tabRects", shown);
        for (int i = 0; i < count(); ++i) {
            const QRect& r = rects[static_cast<size_t>(i)];
            if (r.isNull())
                continue;
            const bool chosen = i == currentIndex();
            const bool enabled = isTabEnabled(i);
            // The background goes by enabled and the text colour by chosen first, so an active tab
            // keeps maroon text even when it is disabled.
            p.fillRect(r, enabled ? shellTabColour(chosen) : kDark);
            QFont f = font();
            f.setBold(chosen);
            p.setFont(f);
            p.setPen(chosen ? QColor(128, 0, 0) : enabled ? QColor(Qt::black) : QColor(208, 208, 208));
            const QFontMetrics fm(f);
            // drawText takes the baseline and not the upper edge, so the ascent is added to the 2
            // pixels of margin. Trimming happens only here: blanks around a caption still widen
            // its tab in rows().
            p.drawText(r.left() + 4, r.top() + 2 + fm.ascent(), tabText(i).trimmed());
        }
    }
    // Replaces the base handler entirely, since that one would look for the tab in Qt's single-row
    // layout. setCurrentIndex emits currentChanged, through which the tab widget turns to the
    // page.
    void mousePressEvent(QMouseEvent* event) override {
        const int i = tabAtPoint(event->position().toPoint());
        if (event->button() == Qt::LeftButton && i >= 0 && isTabEnabled(i))
            setCurrentIndex(i);
    }
    // Moving and releasing are kept from the base class too, whose reactions rest on its own tab
    // rectangles and on a press it never saw.
    void mouseMoveEvent(QMouseEvent*) override {}
    void mouseReleaseEvent(QMouseEvent*) override {}
    void resizeEvent(QResizeEvent* event) override {
        QTabBar::resizeEvent(event);
        // A new width can change the number of rows and with it the height; this makes the layout
        // ask sizeHint again. Without it, rows added by narrowing the window would be cut off.
        updateGeometry();
    }
};

// Exists to reach setTabBar, which is protected in QTabWidget. It is called in the constructor
// because Qt wants the bar replaced before the first page is added.
class LPTabWidget : public QTabWidget {
public:
    explicit LPTabWidget(QWidget* parent) : QTabWidget(parent) { setTabBar(new LPTabBar(this)); }
};

// Speed as the shortest decimal text with the decimal comma.
QString speedText(double value) {
    // The shortest form that reads back to the same number: 2.7 becomes "2,7" and 5.0 becomes "5",
    // without trailing zeros.
    return QString::number(value, 'g', QLocale::FloatingPointShortest)
        .replace(QLatin1Char('.'), QLatin1Char(','));
}

// Cuts the fraction toward zero and does not round: 12.9 gives "12".
QString cutText(double value) {
    return QString::number(static_cast<qint64>(std::trunc(value)));
}

// Text that cannot be read as a number, an empty cell included, counts as 0, so callers need no
// error path.
double numberOf(const QString& text) {
    double value = 0;
    return TFloatSpinEdit::TextToFloat(text.trimmed(), &value) ? value : 0.0;
}

// The position in this list is the protocol's index in LastProfil_->LBProfile, as chosenProtocol
// returns it. build() pairs the same positions with its captions, so the order here, the captions
// there and the profile array have to be changed together.
const char* const kProtocolButtons[] = {"rbLBBruce", "rbLBModBruce", "rbLBNaughton", "rbLBEllestad",
                                        "rbLBBalke"};

} // namespace

// The order matters: the index needs the finished controls, and connecting after build() means
// that no handler runs while the frame is half made. build() ticks no radio button, so the first
// refresh passes over the branches for bicycle, treadmill and IPN test and applies only the
// general steps.
TfrLastprofil::TfrLastprofil(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("frLastprofil"));
    build();
    // The display rules look controls up by name hundreds of times per refresh.
    for (QWidget* c : findChildren<QWidget*>())
        if (!c->objectName().isEmpty())
            byName_.insert(c->objectName(), c);
    connectHandlers();
    AnzeigeAktualisieren();
}

TfrLastprofil::~TfrLastprofil() = default;

// Searches for QObject, so besides widgets it also finds the import and export actions. The result
// is null for an unknown name.
QObject* TfrLastprofil::Control(const QString& objectName) const {
    return findChild<QObject*>(objectName);
}

// The index is filled only after build(), which itself already calls w(), vis() and en(); the
// search through the children answers until then, and later for widgets that are not in the index.
// The result can be null.
QWidget* TfrLastprofil::w(const char* name) const {
    const QString key = QLatin1String(name);
    if (QWidget* c = byName_.value(key))
        return c;
    return findChild<QWidget*>(key);
}

// A name that is missing or does not belong to a button counts as not ticked.
bool TfrLastprofil::sel(const char* name) const {
    auto* b = qobject_cast<QAbstractButton*>(w(name));
    return b && b->isChecked();
}

// Ticking a radio button unticks the others of the same parent. setChecked emits toggled but not
// clicked, so the handlers bound to clicked do not run; a caller has to refresh dependent fields
// itself.
void TfrLastprofil::select(const char* name) {
    if (auto* b = qobject_cast<QAbstractButton*>(w(name)))
        b->setChecked(true);
}

// Names that are not found are passed over silently, here and in vis(). A misspelt name therefore
// shows only as a control that does not react. Disabling a control leaves its value as it is.
void TfrLastprofil::en(std::initializer_list<const char*> names, bool value) {
    for (const char* n : names)
        if (QWidget* c = w(n))
            c->setEnabled(value);
}

void TfrLastprofil::vis(std::initializer_list<const char*> names, bool value) {
    for (const char* n : names)
        if (QWidget* c = w(n))
            c->setVisible(value);
}

// Hides the tab but does not remove the page, so the page's controls stay reachable by name and
// keep their values while it is out of sight.
void TfrLastprofil::showPage(const char* page, bool value) {
    if (QWidget* p = w(page))
        pcLP_->setTabVisible(pcLP_->indexOf(p), value);
}

void TfrLastprofil::build() {
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, kDark);
    pal.setColor(QPalette::WindowText, Qt::white);
    setPalette(pal);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    pcLP_ = new LPTabWidget(this);
    pcLP_->setObjectName(QStringLiteral("pcLP"));
    pcLP_->tabBar()->setExpanding(false);
    outer->addWidget(pcLP_);

    auto named = [](QWidget* c, const char* name) {
        c->setObjectName(QLatin1String(name));
        return c;
    };
    // The page joins the tab widget before its contents are made. Whatever is then put into the
    // returned layout is at once a descendant of the frame and can be found by name, on which
    // later lines of build() rely.
    auto page = [&](const char* name, const char* caption) {
        auto* p = new QWidget;
        p->setObjectName(QLatin1String(name));
        p->setAutoFillBackground(true);
        pcLP_->addTab(p, QString::fromUtf8(caption));
        auto* l = new QVBoxLayout(p);
        l->setAlignment(Qt::AlignTop);
        return l;
    };
    auto group = [&](QBoxLayout* into, const char* name, const char* title) {
        auto* g = new QGroupBox(QString::fromUtf8(title));
        named(g, name);
        into->addWidget(g);
        return g;
    };
    auto grid = [](QGroupBox* g) { return new QGridLayout(g); };
    auto label = [&](const char* name, const char* text) {
        auto* l = new QLabel(QString::fromUtf8(text));
        if (name)
            named(l, name);
        return l;
    };
    // The range given here is the only limit on input: QSpinBox moves a value outside it to the
    // nearest end, also when the value is set by code. With 0 to 900, setting 950 gives 900.
    auto spin = [&](const char* name, int min, int max, int step = 1) {
        auto* s = new QSpinBox;
        named(s, name);
        s->setRange(min, max);
        s->setSingleStep(step);
        s->setProperty("editKind", QStringLiteral("CSpinEdit"));
        return s;
    };
    // All speed fields share the range 0 to 30 and the step 0.1.
    auto fspin = [&](const char* name) {
        auto* s = new TFloatSpinEdit;
        named(s, name);
        s->MinFloatValue = 0.0;
        s->MaxFloatValue = 30.0;
        s->FloatIncrement = 0.1;
        return s;
    };
    auto radio = [&](const char* name, const char* text) {
        auto* r = new QRadioButton(QString::fromUtf8(text));
        named(r, name);
        return r;
    };
    auto check = [&](const char* name, const char* text) {
        auto* c = new QCheckBox(QString::fromUtf8(text));
        named(c, name);
        return c;
    };
    // One row of (control, unit label) in a grid.
    auto row = [](QGridLayout* g, int r, QWidget* a, QWidget* b = nullptr, QWidget* c = nullptr) {
        // A control alone in its row has the row's whole width: a long caption beside no field is not cut
        // to the width of the captions that have one.
        g->addWidget(a, r, 0, 1, b ? 1 : 3);
        if (b)
            g->addWidget(b, r, 1);
        if (c)
            g->addWidget(c, r, 2);
    };

    // Allgemein
    {
        QVBoxLayout* l = page("tsAllgemein", "Allgemein");
        l->addWidget(label("lbBezeichnung", "Bezeichnung"));
        l->addWidget(named(new QLineEdit, "edBezeichnung"));
        l->addWidget(label("lbBeschreibung", "Beschreibung"));
        l->addWidget(named(new QPlainTextEdit, "mBeschreibung"));
        QGroupBox* g = group(l, "gbBelastungsArt", "Art der Belastung");
        auto* gl = new QVBoxLayout(g);
        gl->addWidget(radio("rbFahrradErgo", "Fahrrad-Ergometrie"));
        gl->addWidget(radio("rbLaufbandErgo", "Laufband-Ergometrie"));
        // This button is hidden but still takes part in the choice: code can tick it, sel() reads
        // it regardless of visibility, and AnzeigeAktualisieren has a branch for it.
        QRadioButton* ipn = radio("rbIPNTest", "IPN-Test");
        gl->addWidget(ipn);
        ipn->setVisible(false);
    }
    // Profil (bicycle)
    {
        QVBoxLayout* l = page("tsProfil", "Profil");
        QGroupBox* typ = group(l, "gbTyp", "Typ");
        // The buttons in this group are placed by hand and not by a layout, so they add nothing to
        // the group's size hint. Without the minimum height the group could shrink over them.
        typ->setMinimumHeight(96);
        QRadioButton* stufe = radio("rbtnStufe", "Stufe");
        QRadioButton* rampe = radio("rbtnRampe", "Rampe");
        QRadioButton* frei = radio("rbtnFRFrei", "Frei");
        QCheckBox* spiro = check("cbxErgospirometrie", "Ergospirometrie");
        for (auto [c, top] : {std::pair<QWidget*, int>{stufe, 20}, {rampe, 34}, {frei, 52}}) {
            c->setParent(typ);
            c->move(10, top);
        }
        spiro->setParent(typ);
        spiro->move(120, 20);
        QGridLayout* al = grid(group(l, "gbAnfangslast", "Anfangslast"));
        row(al, 0, spin("csedALW", 0, 900, 5), label("lbALW", "Watt"));
        row(al, 1, spin("csedALM", 0, 60), label("lbAFM", "min"));
        QGridLayout* st = grid(group(l, "gbStufe", "Stufe"));
        row(st, 0, label("lbHoehe", "Höhe"), spin("csedStufenhoehe", 0, 900, 5),
            label("lbStufeWatt", "Watt"));
        row(st, 1, label("lbDauer", "Dauer"), spin("csedStufenDauer", 0, 60), label("lbStufeProzent", "min"));
        QGridLayout* ra = grid(group(l, "gbRampe", "Rampe"));
        row(ra, 0, spin("csedRampensteigung", 0, 900, 5), label("lbRampeWatt", "Watt / min"));
        QGridLayout* ml = grid(group(l, "gbMaxLast", "Max. Last"));
        row(ml, 0, spin("csedMaxLast", 0, 900, 5), label("lbMaxLastWatt", "Watt"));
    }
    // FR Frei Belastung
    // The actions of the free lists' import and export; the grids' pop-up menus show them.
    for (const char* name : {"acImportFRFreiLast", "acExportFRFreiLast", "acImportLBDFrei", "acExportLBDFrei",
                             "acImportEBDFrei", "acExportEBDFrei"}) {
        // The caption is chosen by the prefix of the name, so an action added to this list needs a
        // name beginning with acImport to be labelled as an import. The frame is the parent, which
        // lets findChild reach the action below and in AnzeigeAktualisieren.
        auto* a = new QAction(QLatin1String(name).startsWith(QLatin1String("acImport"))
                                  ? QStringLiteral("Import ...")
                                  : QStringLiteral("Export ..."),
                              this);
        a->setObjectName(QLatin1String(name));
    }
    const std::pair<const char*, const char*> hinweise[] = {
        {"acImportFRFreiLast", "Freies Lastprofil für Fahrradergometrie aus Datei laden"},
        {"acExportFRFreiLast", "Freies Lastprofil für Fahrradergometrie in Datei speichern"},
        {"acImportLBDFrei", "Freies Blutdruckprofil (Belastung) aus Datei laden"},
        {"acImportEBDFrei", "Freies Blutdruckprofil (Erholung) aus Datei laden"},
        {"acExportEBDFrei", "Freies Blutdruckprofil (Erholung) in Datei speichern"}};
    for (const auto& [name, hint] : hinweise) {
        auto* a = findChild<QAction*>(QLatin1String(name));
        a->setToolTip(QString::fromUtf8(hint));
        a->setStatusTip(QString::fromUtf8(hint));
    }
    const std::pair<const char*, void (TfrLastprofil::*)()> handler[] = {
        {"acImportFRFreiLast", &TfrLastprofil::acImportFRFreiLastExecute},
        {"acExportFRFreiLast", &TfrLastprofil::acExportFRFreiLastExecute},
        {"acImportLBDFrei", &TfrLastprofil::acImportLBDFreiExecute},
        {"acExportLBDFrei", &TfrLastprofil::acExportLBDFreiExecute},
        {"acImportEBDFrei", &TfrLastprofil::acImportEBDFreiExecute},
        {"acExportEBDFrei", &TfrLastprofil::acExportEBDFreiExecute}};
    // The member pointer is copied into the lambda by f = fn, as the table is local to build() and
    // gone when the action is triggered. The search result is used without a test, so each name in
    // the table must also stand in the list of created actions.
    for (const auto& [name, fn] : handler)
        connect(findChild<QAction*>(QLatin1String(name)), &QAction::triggered, this,
                [this, f = fn] { (this->*f)(); });
    // Builds one free list's editor: grid, pop-up menu, navigator and the two move buttons. The
    // grid and the navigator are bound to the same DataSet of the list, so both work on the same
    // rows. The list comes by reference and is kept by a callback, so it must be a member that
    // lives as long as the grid.
    auto freeGrid = [&](QVBoxLayout* l, const char* gridName, const char* navName, const char* menuName,
                        const char* importAction, const char* importItem, const char* exportAction,
                        const char* exportItem, QStringList titles, TFreeList& list, const char* up,
                        const char* down, bool moveVisible) {
        auto* g = new TExtDBGrid;
        named(g, gridName);
        g->SetDataSource(&list.DataSet());
        // Takes one title per field, so titles must hold at least as many entries as the list has
        // fields, in field order. The number column gets 40 pixels and the others 100.
        for (int f = 0; f < list.FieldCount(); ++f)
            g->AddColumn(list.FieldName(f), titles[f])->Width = f == 0 ? 40 : 100;
        g->SetOptions(dgEditing | dgTitles | dgIndicator | dgColumnResize | dgColLines | dgRowLines | dgTabs |
                      dgConfirmDelete | dgCancelOnExit);
        auto* menu = new QMenu(g);
        menu->setObjectName(QLatin1String(menuName));
        // The action must exist already, as the new item reads its caption and state at once; that
        // is why the actions are made before the first call of freeGrid.
        addLinkedItem(menu, importItem, findChild<QAction*>(QLatin1String(importAction)));
        addLinkedItem(menu, exportItem, findChild<QAction*>(QLatin1String(exportAction)));
        g->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(g, &QWidget::customContextMenuRequested, menu,
                [g, menu](const QPoint& at) { menu->popup(g->viewport()->mapToGlobal(at)); });
        l->addWidget(g);
        auto* buttons = new QHBoxLayout;
        buttons->setContentsMargins(0, 0, 0, 0);
        auto* nav = new TExtDBNavigator;
        named(nav, navName);
        nav->SetDataSource(&list.DataSet());
        for (TNavigateBtn b : {nbEdit, nbPost, nbCancel, nbRefresh})
            nav->SetVisibleButton(b, false);
        // The fixed width is room for six buttons of 24 pixels, 144 in all; hiding or showing
        // another button above calls for a new width here.
        nav->setFixedSize(6 * 24, 25);
        buttons->addWidget(nav);
        for (const char* name : {up, down}) {
            auto* t = new TSuperButton;
            named(t, name);
            // Compares pointers and not text. This works because the loop runs over the very
            // pointers up and down.
            t->SetCaption(name == up ? QStringLiteral("Aufwärts") : QStringLiteral("Abwärts"));
            t->setFixedSize(80, 25);
            t->setVisible(moveVisible);
            buttons->addWidget(t);
        }
        buttons->addStretch();
        l->addLayout(buttons);
        // Whenever the list calls OnStep, pending events are handled, which keeps the window
        // painted. Clicks and key presses are handled then as well, so handlers of this frame can
        // run in the middle of a list operation.
        list.OnStep = [] { QApplication::processEvents(); };
        // After an insert the cursor stands on the new row's second column.
        list.OnInserted = [g, &list] { g->setCurrentIndex(g->model()->index(list.Current(), 1)); };
        return g;
    };
    {
        QVBoxLayout* l = page("tsFRFreiBelastung", "FR Frei Belastung");
        dbgFRLPFrei_ = freeGrid(l, "dbgFRLPFrei", "dbnavFRFrei", "pmFRLPFrei", "acImportFRFreiLast",
                                "Import1", "acExportFRFreiLast", "Export1",
                                {QStringLiteral("Nr."), QStringLiteral("Anstiegszeit (s)"),
                                 QStringLiteral("Last (W)"), QStringLiteral("Dauer (s)")},
                                rxmdFRFreiLast_, "sbtnFRFreiAufwaerts", "sbtnFRFreiAbwaerts", true);
        // The buttons can be found only after freeGrid has put their row into the page's layout,
        // which makes them descendants of the frame.
        findChild<TSuperButton*>(QStringLiteral("sbtnFRFreiAufwaerts"))->SetOnClick([this](QObject*) {
            sbtnFRFreiAufwaertsClick();
        });
        findChild<TSuperButton*>(QStringLiteral("sbtnFRFreiAbwaerts"))->SetOnClick([this](QObject*) {
            sbtnFRFreiAbwaertsClick();
        });
    }
    // Erholphasen
    {
        QVBoxLayout* l = page("tsErholung", "Erholphasen");
        for (int phase : {1, 2}) {
            const QByteArray n = QByteArray::number(phase);
            // Owns the names made from the patterns, since the builders take plain pointers and
            // one row() call uses several names at once. For phase 2 the pattern "csedE#Watt"
            // becomes "csedE2Watt". The reserve covers all names of a phase, so the vector does
            // not have to move them.
            std::vector<QByteArray> names;
            names.reserve(16);
            auto name = [&](const char* pattern) {
                names.push_back(QByteArray(pattern).replace('#', n));
                return names.back().constData();
            };
            QGroupBox* g = group(l, name("gbErhol#"), phase == 1 ? "Erholphase 1" : "Erholphase 2");
            QGridLayout* gl = grid(g);
            row(gl, 0, radio(name("rbtnE#Absolut"), "Absolut"), radio(name("rbtnE#Relativ"), "Relativ"));
            row(gl, 1, spin(name("csedE#Watt"), 0, 900, 5), label(name("lbE#Watt"), "Watt"));
            row(gl, 2, spin(name("csedE#Prozent"), 0, 100),
                label(name("lbE#Prozent"), "% der letzten Laststufe"));
            row(gl, 3, label(nullptr, "Dauer"), spin(name("csedE#Dauer"), 0, 60), label(nullptr, "min"));
        }
    }
    // Profil (treadmill)
    {
        QVBoxLayout* l = page("tsLBProfil", "Profil");
        QGroupBox* g = group(l, "gbLBProfil", "Laufband-Profil");
        auto* gl = new QGridLayout(g);
        const char* const texts[] = {"Bruce", "Modified Bruce", "Naughton", "Ellestad", "Balke"};
        // Three buttons to a row: indexes 0 to 2 fill the first row and 3 and 4 the second, which
        // leaves row 1, column 2 for "Frei" below.
        for (int i = 0; i < 5; ++i)
            gl->addWidget(radio(kProtocolButtons[i], texts[i]), i / 3, i % 3);
        gl->addWidget(radio("rbLBFrei", "Frei"), 1, 2);
        l->addWidget(label("lbLBBelastung", "Belastung"));
        // Makes a grid with the three columns km/h, % and min and a title row. Its size is fixed
        // to the sum of the cells plus 4 pixels, as the scroll bars are off: 10 rows of 15 give a
        // height of 154, and widths 81, 82 and 74 give 241.
        auto makeGrid = [&](const char* name, int rows, std::array<int, 3> widths) {
            auto* t = new TStringGrid;
            named(t, name);
            t->SetColCount(3);
            t->SetRowCount(rows);
            t->SetFixedCols(0);
            t->SetFixedRows(1);
            t->SetDefaultRowHeight(15);
            for (int c = 0; c < 3; ++c) {
                t->SetColWidth(c, widths[static_cast<size_t>(c)]);
                t->SetCell(
                    c, 0, QStringList{QStringLiteral("km/h"), QStringLiteral("%"), QStringLiteral("min")}[c]);
            }
            t->setFixedSize(widths[0] + widths[1] + widths[2] + 4, rows * 15 + 4);
            t->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
            t->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
            l->addWidget(t);
            return t;
        };
        // Ten rows are the titles and nine stages, the same nine that LBProfilAnzeigen fills.
        // Changing one number means changing the other.
        sgLBBelastung_ = makeGrid("sgLBBelastung", 10, {81, 82, 74});
        // Display only: no cell can be selected.
        sgLBBelastung_->OnSelectCell = [](TStringGrid*, int, int, bool& canSelect) { canSelect = false; };
        l->addWidget(label("lbLBErholung", "Erholung"));
        sgLBErholung_ = makeGrid("sgLBErholung", 2, {81, 81, 74});
        // Speed and grade are edited with the editor always shown; the minutes can be neither selected
        // nor edited.
        sgLBErholung_->SetOptions(goEditing | goAlwaysShowEditor);
        sgLBErholung_->OnSelectCell = [](TStringGrid*, int col, int, bool& canSelect) {
            canSelect = col != 2;
        };
        sgLBErholung_->OnShowEditor = [](TStringGrid*, int col, int, bool& allow) { allow = col != 2; };
        // The editor's text passes through the frame, which brings it into a uniform form and
        // stores the number in the profile on the way; leaving the grid does so once more for both
        // cells.
        sgLBErholung_->OnGetEditText = [this](TStringGrid*, int col, int r, QString& value) {
            sgLBErholungGetEditText(col, r, value);
        };
        sgLBErholung_->OnExit = [this](TStringGrid*) { sgLBErholungExit(); };
        auto* vorgabe = new TSuperButton;
        named(vorgabe, "sbtnLBEVorgabe");
        vorgabe->SetCaption(QStringLiteral("Vorgabe für Erholung"));
        vorgabe->setToolTip(QStringLiteral("Vorgabe aus Laufband-Profil"));
        vorgabe->setFixedSize(160, 25);
        vorgabe->SetOnClick([this](QObject*) { sbtnLBEVorgabeClick(); });
        l->addWidget(vorgabe);
        l->addWidget(label("lbLBFreiBelastung", "siehe \"LB Frei Belastung\""));
        l->addWidget(label("lbLBFreiErholung", "siehe \"LB Frei Erholung\""));
        l->addWidget(check("cbxErgospirometrieLB", "Ergospirometrie"));
        auto* aw = new QHBoxLayout;
        aw->addWidget(label("lbAWLB", "Aufwärmphase"));
        aw->addWidget(spin("csedAWLB", 0, 60));
        aw->addWidget(label("lbAWMLB", "min"));
        aw->addStretch();
        l->addLayout(aw);
        // Must follow addLayout, because only then do the three controls belong to the frame and
        // can be found by name. They start hidden, matching the unticked ergospirometry box, and
        // ergoMirror shows them when it is ticked.
        vis({"lbAWLB", "csedAWLB", "lbAWMLB"}, false);
        en({"csedAWLB"}, false);
    }
    // LB Frei Belastung
    {
        QVBoxLayout* l = page("tsLBFreiBelastung", "LB Frei Belastung");
        QGridLayout* a = grid(group(l, "gbLBBelastungAnfang", "Anfang"));
        row(a, 0, fspin("fsedLBAnfangV"), label(nullptr, "km/h"));
        row(a, 1, spin("sedLBAnfangM", 0, 30), label(nullptr, "%"));
        row(a, 2, spin("sedLBAnfangDauer", 0, 60), label(nullptr, "min"));
        QGridLayout* s = grid(group(l, "gbLBBelastungStufen", "Stufen"));
        row(s, 0, fspin("fsedLBStufeV"), label(nullptr, "km/h"));
        row(s, 1, spin("sedLBStufeM", 0, 30), label(nullptr, "%"));
        row(s, 2, spin("sedLBStufeDauer", 0, 60), label(nullptr, "min"));
        QGridLayout* m = grid(group(l, "gbLBBelastungMax", "Maximum"));
        row(m, 0, fspin("fsedLBVMax"), label(nullptr, "km/h"));
        row(m, 1, spin("sedLBMMax", 0, 30), label(nullptr, "%"));
    }
    // LB Frei Erholung
    {
        QVBoxLayout* l = page("tsLBFreiErholung", "LB Frei Erholung");
        for (int phase : {1, 2}) {
            // The same scheme of names as on the page for the bicycle's recovery phases. The
            // suffixes Abs and Rel are what AnzeigeAktualisieren goes by when it enables one set
            // of fields and disables the other.
            const QByteArray n = QByteArray::number(phase);
            std::vector<QByteArray> names;
            names.reserve(16);
            auto name = [&](const char* pattern) {
                names.push_back(QByteArray(pattern).replace('#', n));
                return names.back().constData();
            };
            QGridLayout* g = grid(group(l, name("gbLBErhol#"), phase == 1 ? "Erholphase 1" : "Erholphase 2"));
            row(g, 0, radio(name("rbLBE#Abs"), "Absolut"), radio(name("rbLBE#Rel"), "Relativ"));
            row(g, 1, label(nullptr, "Dauer"), spin(name("sedLBE#Dauer"), 0, 60), label(nullptr, "min"));
            row(g, 2, fspin(name("fsedLBE#VAbs")), label(name("lbLBE#VAbs"), "km/h"));
            row(g, 3, spin(name("sedLBE#MAbs"), 0, 30), label(name("lbLBE#MAbs"), "%"));
            row(g, 4, spin(name("sedLBE#VRel"), 0, 100),
                label(name("lbLBE#VRel"), " % der letzten Geschwindigkeit"));
            row(g, 5, spin(name("sedLBE#MRel"), 0, 100),
                label(name("lbLBE#MRel"), " % der letzten Steigung"));
        }
    }
    // Alarmgrenzen
    {
        QVBoxLayout* l = page("tsAlarmgrenzen", "Alarmgrenzen");
        QGridLayout* g = grid(group(l, "gbAlarmgrenzen", "Alarmgrenzen"));
        row(g, 0, check("cbxAGHF", "Herzfrequenz"), spin("csedAGHF", 0, 900, 5), label("lbAGHF", "/ min"));
        row(g, 1, check("cbxAGSystole", "Systole"), spin("csedAGSys", 0, 900, 5),
            label("lbAGSystole", "mm Hg"));
        row(g, 2, check("cbxAGDiastole", "Diastole"), spin("csedAGDias", 0, 900, 5),
            label("lbAGDiastole", "mm Hg"));
        // The only limit that can be negative: it runs from -40 to 40 in hundredths of a
        // millivolt, so -10 stands for -0.10 mV.
        row(g, 3, check("cbxAGST", "ST-Senkung"), spin("csedAGST", -40, 40, 5), label("lbAGST", "1/100 mV"));
        row(g, 4, check("cbxAGVES", "VES"), spin("csedAGVESMin", 0, 250), label("lbAGVES", "/ min"));
        row(g, 5, check("cbxAGVTach", "V-Tachykardie"));
    }
    // Blutdruckmessung: the rows of the load group are placed by AnzeigeAktualisieren.
    {
        QVBoxLayout* l = page("tsBlutdruckMessung", "  Blutdruckmessung");
        // For groups without a layout. adjustSize gives the control its natural size, which
        // nothing else would do here, and the groups need a minimum height for the same reason.
        auto placed = [&](QGroupBox* g, QWidget* c, int left, int top) {
            c->setParent(g);
            c->move(left, top);
            c->adjustSize();
        };
        QGroupBox* bl = group(l, "gbBDBelastung", "Belastung");
        bl->setMinimumHeight(120);
        placed(bl, radio("rbtnKeineLBD", "Keine Blutdruckmessung"), 10, 25);
        placed(bl, radio("rbtnBDLLSEnde", "Blutdruckmessung gegen Ende jeder Laststufe"), 10, 47);
        placed(bl, radio("rbtnLBDMin", "Blutdruckmessung alle"), 10, 69);
        placed(bl, spin("csedLBDMin", 1, 900), 180, 64);
        placed(bl, label("lbLBDMin", "Minuten"), 250, 69);
        placed(bl, radio("rbtnLBDFrei", "Freie Zeitpunkte"), 10, 92);
        QGroupBox* be = group(l, "gbBDErholung", "Erholung");
        be->setMinimumHeight(100);
        placed(be, radio("rbtnKeineEBD", "Keine Blutdruckmessung"), 10, 25);
        placed(be, radio("rbtnEBDFrei", "Freie Zeitpunkte"), 10, 47);
        placed(be, radio("rbtnEBDMin", "Blutdruckmessung alle"), 10, 72);
        placed(be, spin("csedEBDMin", 1, 900), 180, 67);
        placed(be, label("lbEBDMin", "Minuten"), 250, 72);
        QGroupBox* art = group(l, "gbBDArt", "Art");
        auto* al = new QHBoxLayout(art);
        al->addWidget(radio("rbtnBDMManuell", "Manuell"));
        al->addWidget(radio("rbtnBDMAuto", "Automatisch"));
    }
    // Blutdruckmessung frei
    {
        QVBoxLayout* l = page("tsBDFrei", "Blutdruckmessung frei     ");
        QGroupBox* lbd = group(l, "gbLBDFrei", "Belastung");
        auto* ll = new QVBoxLayout(lbd);
        // The move buttons of both time lists are made but stay hidden and get no click handler:
        // LadeLBDFrei and LadeEBDFrei put these lists in the order of their times, so a place
        // chosen by hand would not last.
        dbgFreiLBD_ = freeGrid(
            ll, "dbgFreiLBD", "dbnavFreiLBD", "pmFreiLBD", "acImportLBDFrei", "Import2", "acExportLBDFrei",
            "Export2", {QStringLiteral("Nr."), QStringLiteral("Zeit seit Beginn der Untersuchung (min)")},
            rxmdFreiLBD_, "sbtnLBDFreiAufwaerts", "sbtnLBDFreiAbwaerts", false);
        QGroupBox* ebd = group(l, "gbEBDFrei", "Erholung");
        auto* el = new QVBoxLayout(ebd);
        dbgFreiEBD_ = freeGrid(
            el, "dbgFreiEBD", "dbnavFreiEBD", "pmFreiEBD", "acImportEBDFrei", "Import3", "acExportEBDFrei",
            "Export3", {QStringLiteral("Nr."), QStringLiteral("Zeit seit Beginn der Erholphase (min)")},
            rxmdFreiEBD_, "sbtnEBDFreiAufwaerts", "sbtnEBDFreiAbwaerts", false);
    }
    // Laktatmessung
    {
        QVBoxLayout* l = page("tsLaktatMessung", "Laktatmessung");
        QGridLayout* b = grid(group(l, "gbLaktatBelastung", "Belastung"));
        row(b, 0, radio("rbtnLEndeLaktat", "Laktatmessung gegen Ende jeder Laststufe"));
        row(b, 1, radio("rbtnLKeinLaktat", "Keine Laktatmessung"));
        row(b, 2, radio("rbtnLLaktatMin", "Laktatmessung alle"), spin("csedLLaktatMin", 1, 900),
            label("lbLLaktatMin", "Minuten"));
        QGridLayout* e = grid(group(l, "gbLaktatErholung", "Erholung"));
        row(e, 0, radio("rbtnEKeinLaktat", "Keine Laktatmessung"));
        row(e, 1, radio("rbtnErholungLaktat", "Laktatmessung alle"), spin("csedELaktatMin", 1, 900),
            label("lbELaktatMin", "Minuten"));
        QGroupBox* art = group(l, "gbLaktatArt", "Art");
        auto* al = new QHBoxLayout(art);
        al->addWidget(radio("rbtnLaktatManuell", "Manuell"));
        al->addWidget(radio("rbtnLaktatAuto", "Automatisch"));
        // Hidden as a whole, yet its two buttons still hold a choice, which AnzeigeAktualisieren
        // sets to manual for a free bicycle profile.
        art->setVisible(false);
        QGroupBox* stop = group(l, "gbLBAutoStop", "Laufbandsteuerung");
        auto* sl = new QHBoxLayout(stop);
        sl->addWidget(check("cbxLBAutoStop", "Laufband anhalten"));
    }
    // At design the treadmill page is the active one.
    pcLP_->setCurrentWidget(w("tsLBProfil"));
}

// Radio buttons and alarm boxes are bound to clicked, which fires for the user but not for
// setChecked. So the refresh can tick other buttons without calling itself again. In turn, code
// that fills the controls has to call ControlsAktualisieren afterwards.
void TfrLastprofil::connectHandlers() {
    auto onClick = [this](std::initializer_list<const char*> names, void (TfrLastprofil::*handler)()) {
        for (const char* n : names)
            if (auto* b = findChild<QAbstractButton*>(QLatin1String(n)))
                connect(b, &QAbstractButton::clicked, this, handler);
    };
    onClick({"rbFahrradErgo", "rbLaufbandErgo", "rbIPNTest"}, &TfrLastprofil::AnzeigeAktualisieren);
    onClick({"rbtnStufe", "rbtnRampe", "rbtnFRFrei"}, &TfrLastprofil::AnzeigeAktualisieren);
    onClick({"rbtnE1Absolut", "rbtnE1Relativ"}, &TfrLastprofil::AnzeigeAktualisieren);
    // Clicking this button needs only the fields of phase 2 brought up to date, which E2Clicked
    // does without a full refresh.
    onClick({"rbtnE2Relativ"}, &TfrLastprofil::E2Clicked);
    onClick({"rbtnE2Absolut", "rbLBE2Abs", "rbLBE2Rel", "rbLBE1Abs", "rbLBE1Rel"},
            &TfrLastprofil::AnzeigeAktualisieren);
    onClick({"rbLBBruce", "rbLBModBruce", "rbLBNaughton", "rbLBEllestad", "rbLBBalke", "rbLBFrei"},
            &TfrLastprofil::AnzeigeAktualisieren);
    onClick({"rbtnBDLLSEnde", "rbtnKeineLBD", "rbtnLBDMin", "rbtnLBDFrei", "rbtnEBDFrei", "rbtnKeineEBD",
             "rbtnEBDMin"},
            &TfrLastprofil::AnzeigeAktualisieren);
    onClick({"rbtnLEndeLaktat", "rbtnLKeinLaktat", "rbtnLLaktatMin", "rbtnEKeinLaktat", "rbtnErholungLaktat"},
            &TfrLastprofil::LLaktatClick);
    onClick({"cbxAGHF", "cbxAGSystole", "cbxAGDiastole", "cbxAGST", "cbxAGVES", "cbxAGVTach"},
            &TfrLastprofil::AlarmClicked);
    // The two ergospirometry boxes mirror each other on any change of state, so a box the record sets
    // mirrors as well as one the user clicks.
    connect(findChild<QCheckBox*>(QStringLiteral("cbxErgospirometrie")), &QCheckBox::toggled, this,
            [this] { cbxErgospirometrieClick(); });
    connect(findChild<QCheckBox*>(QStringLiteral("cbxErgospirometrieLB")), &QCheckBox::toggled, this,
            [this] { cbxErgospirometrieLBClick(); });
    auto* alm = findChild<QSpinBox*>(QStringLiteral("csedALM"));
    auto* awlb = findChild<QSpinBox*>(QStringLiteral("csedAWLB"));
    // Makes a handler that copies one spin box into the other. Setting 5 in the first sets 5 in
    // the second, whose own signal then finds bSperre_ set and returns. Both boxes run from 0 to
    // 60, so no value is clipped on the way and the two stay equal.
    auto mirror = [this](QSpinBox* to) {
        return [this, to](int value) {
            if (bSperre_)
                return;
            bSperre_ = true;
            to->setValue(value);
            bSperre_ = false;
        };
    };
    connect(alm, &QSpinBox::valueChanged, this, mirror(awlb));
    connect(awlb, &QSpinBox::valueChanged, this, mirror(alm));
}

// To be called after code has set the controls, since setChecked does not reach the handlers bound
// to clicked. The full refresh comes first because it may change what is ticked; the narrower
// steps then read the final state.
void TfrLastprofil::ControlsAktualisieren() {
    AnzeigeAktualisieren(); // TypClicked
    E1Clicked();
    E2Clicked();
    AlarmClicked();
}

void TfrLastprofil::E1Clicked() {
    AnzeigeAktualisieren();
}

// AnzeigeAktualisieren sets these same fields only for the bicycle. This method does it whatever
// the kind of load, reading the two buttons separately, so with neither ticked both fields are
// disabled.
void TfrLastprofil::E2Clicked() {
    en({"csedE2Watt", "lbE2Watt"}, sel("rbtnE2Absolut"));
    en({"csedE2Prozent", "lbE2Prozent"}, sel("rbtnE2Relativ"));
}

// Each of the four limits below can be edited only while its box is ticked. The number stays in
// the disabled field, so ticking the box again brings the old limit back.
void TfrLastprofil::AlarmClicked() {
    auto ticked = [this](const char* n) {
        auto* b = findChild<QAbstractButton*>(QLatin1String(n));
        return b && b->isChecked();
    };
    en({"csedAGHF", "lbAGHF"}, ticked("cbxAGHF"));
    en({"csedAGSys", "lbAGSystole"}, ticked("cbxAGSystole"));
    en({"csedAGDias", "lbAGDiastole"}, ticked("cbxAGDiastole"));
    en({"csedAGST", "lbAGST"}, ticked("cbxAGST"));
}

// Recovery lactate depends on load lactate: without measurement during load there is none in
// recovery. If "Keine Laktatmessung" is ticked for the load and the user clicks the interval for
// the recovery, the choice jumps back at once. The fields are enabled last so that they follow the
// corrected choice.
void TfrLastprofil::LLaktatClick() {
    if (sel("rbtnLKeinLaktat") && !sel("rbtnEKeinLaktat"))
        select("rbtnEKeinLaktat");
    auto* minutes = findChild<QSpinBox*>(QStringLiteral("csedELaktatMin"));
    if (sel("rbtnErholungLaktat") && minutes->value() < 1)
        minutes->setValue(1);
    en({"csedELaktatMin", "lbELaktatMin"}, sel("rbtnErholungLaktat"));
    en({"csedLLaktatMin", "lbLLaktatMin"}, sel("rbtnLLaktatMin"));
}

// Copies the box that changed to the other one. That raises the other's toggled signal, which
// comes back here and ends at bSperre_, so the rest runs once per change. The flag is shared with
// the two warm-up spin boxes; it must be cleared on each way out after it is set, or the mirroring
// stops for good.
void TfrLastprofil::ergoMirror(bool fromBike) {
    if (bSperre_)
        return;
    bSperre_ = true;
    auto* bike = findChild<QCheckBox*>(QStringLiteral("cbxErgospirometrie"));
    auto* lb = findChild<QCheckBox*>(QStringLiteral("cbxErgospirometrieLB"));
    if (fromBike)
        lb->setChecked(bike->isChecked());
    else
        bike->setChecked(lb->isChecked());
    // Comes after the copying, so the treadmill box holds the new state whichever side was
    // clicked.
    vis({"lbAWLB", "csedAWLB", "lbAWMLB"}, lb->isChecked());
    en({"csedAWLB"}, lb->isChecked());
    bSperre_ = false;
}

void TfrLastprofil::cbxErgospirometrieClick() {
    ergoMirror(true);
}

void TfrLastprofil::cbxErgospirometrieLBClick() {
    ergoMirror(false);
}

void TfrLastprofil::SetbAllgemeinSichtbar(bool value) {
    bAllgemeinSichtbar_ = value;
    AnzeigeAktualisieren();
}

// Derives the whole display from the ticked buttons and can be repeated at any time. The order
// carries the logic: first the choices are opened, then the branch for the kind of load narrows
// them and replaces a ticked choice that is no longer offered, and last the common steps react to
// those replacements. A rule that unticks something therefore belongs before the steps that read
// it.
void TfrLastprofil::AnzeigeAktualisieren() {
    // 1. Every choice offered; the load-phase blood-pressure rows placed.
    en({"rbLaufbandErgo", "rbIPNTest", "rbtnFRFrei", "rbtnLBDFrei"}, true);
    vis({"rbtnFRFrei", "rbtnLBDFrei"}, true);
    for (auto [name, top] : {std::pair{"rbtnBDLLSEnde", 47},
                             {"rbtnLBDMin", 69},
                             {"csedLBDMin", 64},
                             {"lbLBDMin", 69},
                             {"rbtnLBDFrei", 92}})
        w(name)->move(w(name)->x(), top);
    // 2. No free time points for the recovery phase.
    vis({"rbtnEBDFrei"}, false);
    // A hidden button can still be ticked, for instance by loaded data, and would then count as
    // the choice without being visible. It is replaced by "Keine Blutdruckmessung".
    if (sel("rbtnEBDFrei"))
        select("rbtnKeineEBD");
    for (auto [name, top] : {std::pair{"rbtnEBDMin", 72}, {"csedEBDMin", 67}, {"lbEBDMin", 72}})
        w(name)->move(w(name)->x(), top);
    en({"gbEBDFrei"}, false);
    vis({"gbEBDFrei"}, false);

    // Switching an action also switches its entry in the pop-up menu, which follows the action's
    // changed signal.
    auto action = [this](const char* name, bool enabled) {
        if (auto* a = findChild<QAction*>(QLatin1String(name)))
            a->setEnabled(enabled);
    };
    // The three buttons share one group box and exclude each other, so at most one of these is
    // true. If none is, no branch runs and the pages keep the visibility they have.
    const bool bike = sel("rbFahrradErgo");
    const bool treadmill = sel("rbLaufbandErgo");
    const bool ipn = sel("rbIPNTest");
    if (bike) {
        // 3. Bicycle.
        for (const char* p : {"tsProfil", "tsErholung", "tsAlarmgrenzen", "tsBlutdruckMessung"})
            showPage(p, true);
        for (const char* p : {"tsLBProfil", "tsLBFreiBelastung", "tsLBFreiErholung"})
            showPage(p, false);
        vis({"gbLBAutoStop"}, false);
        const bool stufe = sel("rbtnStufe");
        const bool rampe = sel("rbtnRampe");
        const bool frei = sel("rbtnFRFrei");
        en({"gbAnfangslast", "csedALW", "lbALW", "csedALM", "lbAFM"}, !frei);
        en({"gbStufe", "lbHoehe", "csedStufenhoehe", "lbStufeWatt", "lbDauer", "csedStufenDauer",
            "lbStufeProzent"},
           stufe);
        en({"gbRampe", "csedRampensteigung", "lbRampeWatt"}, rampe);
        en({"gbMaxLast", "csedMaxLast", "lbMaxLastWatt"}, !frei);
        // Takes back what the loop above has just switched on: a free profile has no recovery page
        // and gets the page with its own list instead.
        showPage("tsErholung", !frei);
        showPage("tsFRFreiBelastung", frei);
        action("acImportFRFreiLast", frei);
        action("acExportFRFreiLast", frei);
        en({"rbtnBDLLSEnde"}, !rampe);
        // A ramp has no stages at whose end one could measure. If that choice is ticked when the
        // user goes from "Stufe" to "Rampe", the measurement is switched off rather than moved to
        // another mode.
        if (rampe && sel("rbtnBDLLSEnde"))
            select("rbtnKeineLBD");
        if (frei) {
            select("rbtnKeineEBD");
            // The children are named along with their group because Qt keeps their own state
            // apart: a control disabled by name stays disabled when only its group is enabled
            // again. The other branches therefore have to name them too.
            en({"gbBDErholung", "rbtnKeineEBD", "rbtnEBDMin", "csedEBDMin", "lbEBDMin", "rbtnEBDFrei"},
               false);
            showPage("tsLaktatMessung", false);
            en({"rbtnLEndeLaktat", "rbtnLLaktatMin", "csedLLaktatMin", "lbLLaktatMin"}, false);
            // The page is hidden in this case, so its choices are set to values that stand for no
            // measurement; otherwise an earlier choice would go on counting unseen.
            select("rbtnLKeinLaktat");
            select("rbtnEKeinLaktat");
            select("rbtnLaktatManuell");
            en({"rbtnLKeinLaktat", "rbtnEKeinLaktat", "rbtnErholungLaktat", "csedELaktatMin", "lbELaktatMin",
                "rbtnLaktatManuell", "rbtnLaktatAuto", "cbxLBAutoStop"},
               false);
            en({"gbEBDFrei", "dbgFreiEBD", "dbnavFreiEBD", "sbtnEBDFreiAufwaerts", "sbtnEBDFreiAbwaerts"},
               false);
        } else {
            en({"gbBDErholung", "rbtnKeineEBD", "rbtnEBDMin"}, true);
            en({"csedEBDMin", "lbEBDMin"}, sel("rbtnEBDMin"));
            showPage("tsLaktatMessung", true);
            // What "Frei" disabled is offered again.
            en({"rbtnLKeinLaktat", "rbtnEKeinLaktat", "rbtnErholungLaktat", "rbtnLaktatManuell",
                "rbtnLaktatAuto", "cbxLBAutoStop"},
               true);
            // With stages, lactate is taken at the end of a stage; with a ramp, at intervals. The
            // choice that does not fit falls back to none. Example: "gegen Ende jeder Laststufe"
            // is ticked and the user clicks "Rampe"; the load goes to "Keine Laktatmessung", and
            // step 6 then sets the recovery to none as well.
            en({"rbtnLEndeLaktat"}, stufe);
            if (!stufe && sel("rbtnLEndeLaktat"))
                select("rbtnLKeinLaktat");
            en({"rbtnLLaktatMin", "csedLLaktatMin", "lbLLaktatMin"}, rampe);
            if (!rampe && sel("rbtnLLaktatMin"))
                select("rbtnLKeinLaktat");
        }
        en({"csedE1Watt", "lbE1Watt"}, sel("rbtnE1Absolut"));
        en({"csedE1Prozent", "lbE1Prozent"}, sel("rbtnE1Relativ"));
        en({"csedE2Watt", "lbE2Watt"}, sel("rbtnE2Absolut"));
        en({"csedE2Prozent", "lbE2Prozent"}, sel("rbtnE2Relativ"));
    } else if (treadmill) {
        // 4. Treadmill.
        for (const char* p : {"tsLBProfil", "tsAlarmgrenzen", "tsBlutdruckMessung", "tsLaktatMessung"})
            showPage(p, true);
        for (const char* p : {"tsProfil", "tsErholung", "tsFRFreiBelastung"})
            showPage(p, false);
        const bool frei = sel("rbLBFrei");
        showPage("tsLBFreiBelastung", frei);
        showPage("tsLBFreiErholung", frei);
        vis({"lbLBFreiBelastung", "lbLBFreiErholung"}, frei);
        vis({"sgLBBelastung", "sgLBErholung", "sbtnLBEVorgabe"}, !frei);
        vis({"gbLBAutoStop"}, true);
        // The lactate and recovery blood-pressure controls a free bicycle profile disabled.
        en({"gbBDErholung", "rbtnKeineEBD", "rbtnEBDMin", "rbtnLKeinLaktat", "rbtnEKeinLaktat",
            "rbtnErholungLaktat", "rbtnLaktatManuell", "rbtnLaktatAuto", "cbxLBAutoStop", "rbtnLEndeLaktat",
            "rbtnLLaktatMin"},
           true);
        en({"csedEBDMin", "lbEBDMin"}, sel("rbtnEBDMin"));
        en({"csedLLaktatMin", "lbLLaktatMin"}, sel("rbtnLLaktatMin"));
        // True keeps the recovery values already chosen; with false, each refresh, and so each
        // click, would put them back to the protocol's defaults. Without a profile the call
        // returns at once and the visibility set above stands.
        LBProfilAnzeigen(true);
        // Only the absolute button is asked, so with neither ticked the relative fields are the
        // ones enabled. Each phase decides for itself.
        const bool abs1 = sel("rbLBE1Abs");
        en({"fsedLBE1VAbs", "sedLBE1MAbs", "lbLBE1VAbs", "lbLBE1MAbs"}, abs1);
        en({"sedLBE1VRel", "sedLBE1MRel", "lbLBE1VRel", "lbLBE1MRel"}, !abs1);
        const bool abs2 = sel("rbLBE2Abs");
        en({"fsedLBE2VAbs", "sedLBE2MAbs", "lbLBE2VAbs", "lbLBE2MAbs"}, abs2);
        en({"sedLBE2VRel", "sedLBE2MRel", "lbLBE2VRel", "lbLBE2MRel"}, !abs2);
    } else if (ipn) {
        // 5. IPN test: only the general page.
        for (const char* p :
             {"tsProfil", "tsLBProfil", "tsFRFreiBelastung", "tsErholung", "tsLBFreiBelastung",
              "tsLBFreiErholung", "tsAlarmgrenzen", "tsBlutdruckMessung", "tsBDFrei", "tsLaktatMessung"})
            showPage(p, false);
        vis({"gbLBAutoStop"}, false);
    }
    // 6. Every kind.
    showPage("tsAllgemein", bAllgemeinSichtbar_);
    en({"csedLBDMin", "lbLBDMin"}, sel("rbtnLBDMin"));
    // The same rule as in LLaktatClick, repeated because the branches above may have ticked "Keine
    // Laktatmessung" through select(), which does not call that handler.
    if (sel("rbtnLKeinLaktat") && !sel("rbtnEKeinLaktat"))
        select("rbtnEKeinLaktat");
    en({"csedELaktatMin", "lbELaktatMin"}, sel("rbtnErholungLaktat"));
    // 7. Free time points during load.
    if (sel("rbtnLBDFrei") && !ipn) {
        showPage("tsBDFrei", true);
        en({"gbLBDFrei", "dbgFreiLBD", "dbnavFreiLBD", "sbtnLBDFreiAufwaerts", "sbtnLBDFreiAbwaerts"}, true);
        action("acImportLBDFrei", true);
        action("acExportLBDFrei", true);
        en({"gbEBDFrei", "dbgFreiEBD", "dbnavFreiEBD", "sbtnEBDFreiAufwaerts", "sbtnEBDFreiAbwaerts"}, false);
        action("acImportEBDFrei", false);
        action("acExportEBDFrei", false);
    } else {
        showPage("tsBDFrei", false);
    }
}

// Treadmill protocols.

int TfrLastprofil::chosenProtocol() const {
    for (int i = 0; i < kLBProfilAnzahl; ++i)
        if (sel(kProtocolButtons[i]))
            return i;
    return -1;
}

// Shows the chosen protocol in the two grids, or the pages of the free profile. With keep false,
// the recovery speed and grade of all protocols, not just the shown one, are first set back to
// their defaults. The default slot itself is only read here, so a reset stays possible after any
// edit.
void TfrLastprofil::LBProfilAnzeigen(bool keep) {
    if (!LastProfil_)
        return;
    auto& protocols = LastProfil_->LBProfile;
    if (!keep)
        for (TLBProfil& p : protocols) {
            p.Stufen[kLBStufeErholung].dGeschwindigkeit = p.Stufen[kLBStufeErholungVorgabe].dGeschwindigkeit;
            p.Stufen[kLBStufeErholung].dSteigung = p.Stufen[kLBStufeErholungVorgabe].dSteigung;
        }
    const int chosen = chosenProtocol();
    if (chosen >= 0) {
        const TLBProfil& p = protocols[static_cast<size_t>(chosen)];
        vis({"lbLBBelastung", "sgLBBelastung", "lbLBErholung", "sgLBErholung"}, true);
        showPage("tsLBFreiBelastung", false);
        showPage("tsLBFreiErholung", false);
        // Turns a stage into its three cell texts. Speed 2.7, grade 10 and duration 3 give "2,7",
        // "10" and "3"; a negative duration has no number of minutes and appears as "...".
        auto rowTexts = [](const TLBStufe& s) {
            return std::array<QString, 3>{speedText(s.dGeschwindigkeit), cutText(s.dSteigung),
                                          s.dDauer < 0 ? QStringLiteral("...") : cutText(s.dDauer)};
        };
        // All nine rows are written each time, with empty text beyond nStufen. With a protocol of
        // five stages, rows 6 to 9 are cleared, so nothing of a longer protocol shown before
        // remains.
        for (int r = 0; r < 9; ++r) {
            const bool filled = r < p.nStufen;
            const auto texts = rowTexts(p.Stufen[r]);
            for (int c = 0; c < 3; ++c)
                sgLBBelastung_->SetCell(c, r + 1, filled ? texts[static_cast<size_t>(c)] : QString());
        }
        // The minutes come from the default slot, as the reset copies only speed and grade. Those
        // two are then replaced by the values from the chosen slot.
        auto recovery = rowTexts(p.Stufen[kLBStufeErholungVorgabe]);
        // The chosen recovery values replace the protocol's own (after a reset they are the same).
        const auto chosenTexts = rowTexts(p.Stufen[kLBStufeErholung]);
        recovery[0] = chosenTexts[0];
        recovery[1] = chosenTexts[1];
        for (int c = 0; c < 3; ++c)
            sgLBErholung_->SetCell(c, 1, recovery[static_cast<size_t>(c)]);
    } else if (sel("rbLBFrei")) {
        vis({"lbLBBelastung", "sgLBBelastung", "lbLBErholung", "sgLBErholung"}, false);
        showPage("tsLBFreiBelastung", true);
        showPage("tsLBFreiErholung", true);
    }
}

// Column 0 is the speed and any other column the grade, so callers must not pass the column of the
// minutes. Without a profile or a chosen protocol the value is dropped. Only the slot of the
// chosen protocol changes; the others keep their own recovery values.
void TfrLastprofil::writeRecoveryValue(int col, double value) {
    const int chosen = chosenProtocol();
    if (!LastProfil_ || chosen < 0)
        return;
    TLBStufe& slot = LastProfil_->LBProfile[static_cast<size_t>(chosen)].Stufen[kLBStufeErholung];
    (col == 0 ? slot.dGeschwindigkeit : slot.dSteigung) = value;
}

void TfrLastprofil::sgLBErholungGetEditText(int col, int /*row*/, QString& value) {
    // The minutes are not an input: the text is fixed, and returning here keeps column 2 from
    // being stored as a grade.
    if (col == 2) {
        value = QStringLiteral("...");
        return;
    }
    // The value is changed in place, so the editor opens with the normalised text: "2.70" becomes
    // "2,7" if the point is accepted as a separator, and unreadable text becomes "0". The number
    // goes to the profile at the same moment.
    const double v = Runden(1, numberOf(value));
    value = speedText(v);
    writeRecoveryValue(col, v);
}

// Takes over the text last typed when the focus leaves the grid. Row 1 is the only data row, as
// row 0 holds the titles. The cells are rewritten from the rounded numbers, so what is shown
// agrees with what is stored.
void TfrLastprofil::sgLBErholungExit() {
    const double speed = Runden(1, numberOf(sgLBErholung_->Cell(0, 1)));
    const double grade = Runden(0, numberOf(sgLBErholung_->Cell(1, 1)));
    sgLBErholung_->SetCell(0, 1, speedText(speed));
    sgLBErholung_->SetCell(1, 1, speedText(grade));
    sgLBErholung_->SetCell(2, 1, QStringLiteral("..."));
    writeRecoveryValue(0, speed);
    writeRecoveryValue(1, grade);
}

// Free lists.

void TfrLastprofil::LadeFRFrei(QIODevice* stream) {
    if (!stream)
        return;
    // Without a stream the list stays as it is. Field 0 is the running number, by which the rows
    // are sorted; the cursor is set to the first row afterwards, because sorting may have moved
    // the row it stood on.
    rxmdFRFreiLast_.Load(*stream);
    // The stored numbers stay; the rows are shown in their order.
    rxmdFRFreiLast_.SortBy(0);
    rxmdFRFreiLast_.SetCurrent(0);
}

void TfrLastprofil::SpeichereFRFrei(QIODevice* stream) {
    if (!stream)
        return;
    // Works on the list itself and not on a copy, so saving can also alter the rows shown in the
    // grid. It has to come first for the stream to receive the tidied list.
    FRFreiBereinigen();
    rxmdFRFreiLast_.Save(*stream);
}

void TfrLastprofil::LadeLBDFrei(QIODevice* stream) {
    if (!stream)
        return;
    rxmdFreiLBD_.Load(*stream);
    // Sorted by field 1, the time, and only then renumbered, so that the numbers follow the times.
    // Rows 1, 2, 3 with the times 10, 4, 7 end up as 4, 7, 10. In the other order the numbers
    // would be mixed by the sort.
    rxmdFreiLBD_.SortBy(1);
    rxmdFreiLBD_.Renumber();
    rxmdFreiLBD_.SetCurrent(0);
}

void TfrLastprofil::SpeichereLBDFrei(QIODevice* stream) {
    if (!stream)
        return;
    // As with the bicycle list, the tidying alters the list the user sees before it is written.
    LBDFreiBereinigen();
    rxmdFreiLBD_.Save(*stream);
}

void TfrLastprofil::LadeEBDFrei(QIODevice* stream) {
    if (!stream)
        return;
    rxmdFreiEBD_.Load(*stream);
    // The same order as for the load list: sort by time, then number, then go to the first row.
    rxmdFreiEBD_.SortBy(1);
    rxmdFreiEBD_.Renumber();
    rxmdFreiEBD_.SetCurrent(0);
}

void TfrLastprofil::SpeichereEBDFrei(QIODevice* stream) {
    if (!stream)
        return;
    EBDFreiBereinigen();
    rxmdFreiEBD_.Save(*stream);
}

// Profile files.

namespace {

// One entry per free list, in the order bicycle, load, recovery. DateiAuswaehlen picks the entry
// by half its argument, so the order is fixed by the numbers the Execute handlers pass. The last
// number is the title for import; the one after it is used for export, hence the steps of two.
const ProfileFileKind kDateiArten[3] = {
    {QStringLiteral("\\Software\\Orvelle\\Extdb\\LP\\FRFrei"), QStringLiteral("FRF"),
     QStringLiteral("Freie Fahrradlastprofile"), 15331},
    {QStringLiteral("\\Software\\Orvelle\\Extdb\\LP\\LBDFrei"), QStringLiteral("LBD"),
     QStringLiteral("Freie Blutdruckprofile (Belastung)"), 15333},
    {QStringLiteral("\\Software\\Orvelle\\Extdb\\LP\\EBDFrei"), QStringLiteral("EBD"),
     QStringLiteral("Freie Blutdruckprofile (Erholung)"), 15335},
};

// Copies the rows in the order the list has now, so it should be called after the tidying.
ProfileRows rowsOf(const TFreeList& list) {
    ProfileRows rows;
    for (int r = 0; r < list.RowCount(); ++r)
        rows.push_back(list.At(r));
    return rows;
}

// The column names expected in a file. They are the same texts as the grid titles in build() and
// in the same order, one for each field of the list.
const ProfileLine kStufenZeile{{QStringLiteral("Nr."), QStringLiteral("Anstiegszeit (s)"),
                                QStringLiteral("Last (W)"), QStringLiteral("Dauer (s)")},
                               {}};
const ProfileLine kLBDZeile{
    {QStringLiteral("Nr."), QStringLiteral("Zeit seit Beginn der Untersuchung (min)")}, {}};
const ProfileLine kEBDZeile{{QStringLiteral("Nr."), QStringLiteral("Zeit seit Beginn der Erholphase (min)")},
                            {}};

// Reads the whole file first: a file that cannot be read or holds a bad line leaves the list as it was.
bool importiere(TFreeList& list, const ProfileLine& zeile, const QString& file) {
    ProfileRows rows;
    if (!ReadProfileFile(file, zeile, &rows))
        return false;
    // Reached only when the whole file has been read. The old rows are replaced and not added to,
    // and a file without rows leaves an empty list.
    list.Clear();
    for (const auto& row : rows)
        list.Append(row);
    list.SetCurrent(0);
    return true;
}

} // namespace

// Even arguments open a file and odd ones save. Argument 3 gives entry 3 / 2 = 1, the load list,
// title 15333 + 1 = 15334 and a save dialog. An argument outside 0 to 5 gives an empty name, which
// the callers treat like a cancelled dialog.
QString TfrLastprofil::DateiAuswaehlen(int argument) {
    if (argument < 0 || argument > 5)
        return {};
    // A copy, because the title is changed in the next step and the table must keep its value for
    // later calls.
    ProfileFileKind kind = kDateiArten[argument / 2];
    kind.title += argument % 2;
    return ChooseProfileFile(kind, argument % 2 == 1);
}

bool TfrLastprofil::ExportiereFRFrei(const QString& file) {
    // Tidies the list before writing, so a file holds the same rows as a stream saved by
    // SpeichereFRFrei. The two other exports do likewise with their lists.
    FRFreiBereinigen();
    return WriteProfileFile(file, rowsOf(rxmdFRFreiLast_));
}

bool TfrLastprofil::ExportiereLBDFrei(const QString& file) {
    LBDFreiBereinigen();
    return WriteProfileFile(file, rowsOf(rxmdFreiLBD_));
}

bool TfrLastprofil::ExportiereEBDFrei(const QString& file) {
    EBDFreiBereinigen();
    return WriteProfileFile(file, rowsOf(rxmdFreiEBD_));
}

bool TfrLastprofil::ImportiereFRFrei(const QString& file) {
    // On failure the list is untouched, so the tidying is skipped too. After a successful import
    // it brings the rows from the file into the state that saving and exporting also establish.
    if (!importiere(rxmdFRFreiLast_, kStufenZeile, file))
        return false;
    FRFreiBereinigen();
    return true;
}

bool TfrLastprofil::ImportiereLBDFrei(const QString& file) {
    if (!importiere(rxmdFreiLBD_, kLBDZeile, file))
        return false;
    LBDFreiBereinigen();
    return true;
}

bool TfrLastprofil::ImportiereEBDFrei(const QString& file) {
    if (!importiere(rxmdFreiEBD_, kEBDZeile, file))
        return false;
    EBDFreiBereinigen();
    return true;
}

void TfrLastprofil::acImportFRFreiLastExecute() {
    // The numbers 0 to 5 in these six handlers select list and direction in DateiAuswaehlen. An
    // empty name means that no file was chosen, and the list is then left alone.
    if (const QString f = DateiAuswaehlen(0); !f.isEmpty())
        ImportiereFRFrei(f);
}

void TfrLastprofil::acExportFRFreiLastExecute() {
    if (const QString f = DateiAuswaehlen(1); !f.isEmpty())
        ExportiereFRFrei(f);
}

void TfrLastprofil::acImportLBDFreiExecute() {
    if (const QString f = DateiAuswaehlen(2); !f.isEmpty())
        ImportiereLBDFrei(f);
}

void TfrLastprofil::acExportLBDFreiExecute() {
    if (const QString f = DateiAuswaehlen(3); !f.isEmpty())
        ExportiereLBDFrei(f);
}

void TfrLastprofil::acImportEBDFreiExecute() {
    if (const QString f = DateiAuswaehlen(4); !f.isEmpty())
        ImportiereEBDFrei(f);
}

void TfrLastprofil::acExportEBDFreiExecute() {
    if (const QString f = DateiAuswaehlen(5); !f.isEmpty())
        ExportiereEBDFrei(f);
}

} // namespace orv
