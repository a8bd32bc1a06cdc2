/*
 * Builds a frameless window that shows how far a database connection has come. The constructor
 * creates the coloured bands with their labels and the bar; on show, FormShow picks the logo band
 * from the two edition flags and alignBands stacks whatever is not hidden. The two aligned flags
 * hold that choice, because resizeEvent runs alignBands again without going through FormShow.
 * SetProgress and SetStepText just write to the bar and the step label.
 */
#include "ui/patient/edfConnect.h"

#include "controls/KitTypes.h"
#include "controls/ShellLook.h"

#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QProgressBar>
#include <QScreen>

namespace orv {

namespace {

constexpr int kClientWidth = 598;
constexpr int kClientHeight = 398;

// A plain child QWidget does not paint its palette's window colour by itself, so the fill flag
// makes the colour visible. The width is provisional for a stacked band, but the height is kept by
// alignBands and decides where the next band starts.
QWidget* band(QWidget* parent, const char* name, const QColor& color, int height) {
    auto* w = new QWidget(parent);
    w->setObjectName(QLatin1String(name));
    w->setAutoFillBackground(true);
    QPalette pal = w->palette();
    pal.setColor(QPalette::Window, color);
    w->setPalette(pal);
    w->resize(kClientWidth, height);
    return w;
}

QLabel* whiteLabel(QWidget* parent, const char* name, const QString& text, int pixelSize, bool bold) {
    auto* l = new QLabel(text, parent);
    l->setObjectName(QLatin1String(name));
    QFont f(shellFontFamily(QStringLiteral("MS Sans Serif")));
    f.setPixelSize(pixelSize);
    f.setBold(bold);
    l->setFont(f);
    QPalette pal = l->palette();
    pal.setColor(QPalette::WindowText, Qt::white);
    l->setPalette(pal);
    return l;
}

// The logo pictures are drawn here, so the program needs no picture files: the company name on white.
QPixmap logo(const QString& text, const QSize& size, const QColor& color) {
    // The text size follows the picture's height by whole-number division: 152 gives 50 pixels, 41
    // gives 13.
    QPixmap pm(size);
    pm.fill(Qt::white);
    QPainter p(&pm);
    QFont f(shellFontFamily(QStringLiteral("Sans Serif")));
    f.setPixelSize(size.height() / 3);
    f.setBold(true);
    p.setFont(f);
    p.setPen(color);
    p.drawText(pm.rect(), Qt::AlignCenter, text);
    return pm;
}

} // namespace

TfmConnect::TfmConnect(QWidget* owner, bool tolbrin, bool varlo)
    : QWidget(owner, Qt::Window | Qt::FramelessWindowHint), bTolbrin(tolbrin), bVARLO(varlo) {
    setObjectName(QStringLiteral("fmConnect"));
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(51, 51, 51));
    setPalette(pal);
    QFont f(shellFontFamily(QStringLiteral("MS Sans Serif")));
    f.setPixelSize(11);
    setFont(f);
    setContentsMargins(1, 1, 1, 1);
    // A borderless progress window: its bands have fixed places, so the window keeps its size.
    setFixedSize(kClientWidth + 2, kClientHeight + 2);

    pnHersteller = band(this, "pnHersteller", Qt::white, 154);
    imOrvelleLogo = new QLabel(pnHersteller);
    imOrvelleLogo->setObjectName(QStringLiteral("imOrvelleLogo"));
    imOrvelleLogo->setScaledContents(true);
    imOrvelleLogo->setGeometry(0, 0, 600, 152);
    imOrvelleLogo->setPixmap(logo(QStringLiteral("Orvelle"), QSize(600, 152), QColor(5, 169, 230)));

    Panel1 = band(this, "Panel1", QColor(77, 77, 77), 30);
    pnProgess = band(this, "pnProgess", QColor(51, 51, 51), 100);
    Panel2 = band(this, "Panel2", QColor(77, 77, 77), 185);

    pnVarlo = band(this, "pnVarlo", Qt::white, 41);
    pnVarlo->setGeometry(192, 24, 111, 41);
    imVarloLogo = new QLabel(pnVarlo);
    imVarloLogo->setObjectName(QStringLiteral("imVarloLogo"));
    imVarloLogo->setScaledContents(true);
    imVarloLogo->setGeometry(0, 0, 111, 41);
    imVarloLogo->setPixmap(logo(QStringLiteral("Varlo"), QSize(111, 41), QColor(51, 51, 51)));

    Label1 = whiteLabel(pnProgess, "Label1",
                        QStringLiteral("Die Verbindung zur Datenbank wird hergestellt ..."), 16, true);
    Label1->setAlignment(Qt::AlignCenter);
    Label1->setWordWrap(true);
    Label1->setGeometry(0, 10, 600, 20);

    pbDBConnect = new QProgressBar(pnProgess);
    pbDBConnect->setObjectName(QStringLiteral("pbDBConnect"));
    pbDBConnect->setRange(0, 100);
    pbDBConnect->setValue(50);
    pbDBConnect->setTextVisible(false);
    pbDBConnect->setGeometry(100, 46, 400, 30);
    QPalette barPal = pbDBConnect->palette();
    barPal.setColor(QPalette::Highlight, QColor(5, 169, 230));
    pbDBConnect->setPalette(barPal);

    lbUpdate = whiteLabel(pnProgess, "lbUpdate", QString(), 11, false);
    lbUpdate->setAlignment(Qt::AlignCenter);
    lbUpdate->setGeometry(156, 76, 289, 15);

    Label2 = whiteLabel(Panel2, "Label2",
                        QStringLiteral("Orvelle Medizintechnik GmbH\nKardiologie und Rehabilitation\n\n"
                                       "Service und Support über Ihren Fachhändler"),
                        11, false);
    Label2->setGeometry(16, 16, kClientWidth - 16 - 157 - 16, 150);
    Label2->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    Image1 = new QLabel(Panel2);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setScaledContents(true);
    Image1->setPixmap(logo(QStringLiteral("Quenta"), QSize(157, 113), QColor(77, 77, 77)));
    Image1->setGeometry(kClientWidth - 157, 0, 157, 113);

    alignBands();
}

// Positions are counted inside a one-pixel border. In the ordinary look pnHersteller, 152 high,
// sits at y 1, so Panel1 starts at 153, pnProgess at 183 and Panel2 at 283. With pnVarlo at 65 the
// same three start at 66, 96 and 196.
void TfmConnect::alignBands() {
    int y = 0;
    const int width = this->width() - 2;
    // Top-aligned bands in their order; pnVarlo joins them only when the distributor look places it.
    QList<QWidget*> bands;
    if (varloAligned_) {
        bands.append(pnVarlo);
    }
    if (herstellerAligned_) {
        bands.append(pnHersteller);
    }
    bands << Panel1 << pnProgess << Panel2;
    for (QWidget* b : bands) {
        // isHidden reports an explicit hide, not whether the widget is on screen. The constructor
        // gets here before the window is shown, when isVisible would still be false and no band
        // would be placed.
        if (b->isHidden()) {
            continue;
        }
        b->setGeometry(1, 1 + y, width, b->height());
        y += b->height();
    }
    // The picture of Panel2 stays at the band's right edge.
    Image1->move(Panel2->width() - Image1->width(), 0);
}

// bTolbrin is tested first and so wins when both flags are set. The aligned flags can then stay as
// they are, because alignBands skips the hidden logo bands.
void TfmConnect::FormShow() {
    if (bTolbrin) {
        pnHersteller->hide();
        pnVarlo->hide();
        setFixedSize(width(), 100);
    } else if (bVARLO) {
        pnHersteller->hide();
        herstellerAligned_ = false;
        pnVarlo->setGeometry(0, 0, pnVarlo->width(), 65);
        varloAligned_ = true;
        pnVarlo->show();
        imVarloLogo->resize(pnVarlo->width(), 65);
    } else {
        pnVarlo->hide();
        varloAligned_ = false;
        pnHersteller->setGeometry(0, 0, pnHersteller->width(), 152);
        herstellerAligned_ = true;
        pnHersteller->show();
    }
    // Hiding or resizing a band sends the window no resize event, so the stacking has to be run by
    // hand.
    alignBands();
    // The band has its full width only after alignBands, so the logo label is fitted a second
    // time.
    if (varloAligned_) {
        imVarloLogo->resize(pnVarlo->width(), pnVarlo->height());
    }
}

void TfmConnect::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    FormShow();
}

// Qt holds back the resize event of a window that is not yet visible, so the constructor's
// setFixedSize does not lead here before the bands exist, whose pointers alignBands uses
// unchecked.
void TfmConnect::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    alignBands();
}

void TfmConnect::Show() {
    if (parentWidget() == nullptr) {
        // Centred on the screen.
        if (const QScreen* s = screen()) {
            // With 1920 by 1040 usable pixels at the origin, a 600 by 400 window goes to x 959 -
            // 299 = 660 and y 519 - 199 = 320.
            move(s->availableGeometry().center() - rect().center());
        }
    }
    show();
    raise();
}

void TfmConnect::Hide() {
    hide();
}

// QProgressBar ignores a value outside its range, here 0 to 100, and keeps the previous one.
void TfmConnect::SetProgress(int position) {
    pbDBConnect->setValue(position);
}

void TfmConnect::SetStepText(const QString& text) {
    lbUpdate->setText(text);
}

// The window gets no owner widget, so Show centres it, and the unique_ptr leaves its lifetime to
// whoever calls the factory.
void installConnectWindow() {
    setConnectWindowFactory([](bool tolbrin, bool varlo) -> std::unique_ptr<ConnectWindow> {
        return std::make_unique<TfmConnect>(nullptr, tolbrin, varlo);
    });
}

} // namespace orv
