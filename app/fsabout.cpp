/*
 * Builds and runs the information box with version, texts, maker details, a web link and a line on
 * the database. The constructor creates the labels of both the maker and the distributor block;
 * FormShow, run from showEvent, then fills the texts and decides which block is visible. Link
 * behaviour comes from an event filter on the dialog and several of its children: mouse moves go
 * to mouseOver for the colours, a left release goes to lbURLClick. SetDatabaseState is independent
 * of this and may be called before or between showings.
 */
#include "app/fsabout.h"

#include "app/JpegImage.h"
#include "app/ShellStyle.h"
#include "controls/KitPanel.h"
#include "controls/SuperButtonKomp.h"
#include "platform/StringTable.h"
#include "platform/VersionBlock.h"

#include <QDesktopServices>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPixmap>
#include <QUrl>

namespace orv {

namespace {

// Numbers of string table texts. FormShow loads them through LoadStr at each showing, not the
// constructor.
constexpr int kTitle = 17603;
constexpr int kMaker = 17618;
constexpr int kAuthor = 17619;
constexpr int kCopyright = 17620;

// Hover and resting colours of the links. The maker link needs no constant for its resting state
// because mouseOver returns it to clWhite, the colour label() gives it.
constexpr TColor kMakerLinkHover = 15116549;
constexpr TColor kDistributorLinkHover = 1376483;
constexpr TColor kDistributorLink = 9716480;

// WindowText is the palette role a QLabel paints its text with. Starting from the label's own
// palette keeps its other roles as they are.
void setAboutLabelColor(QLabel* label, TColor color) {
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, colorFromTColor(color));
    label->setPalette(pal);
}

QFont arial(int pointSize, bool bold) {
    TFont f(QStringLiteral("Arial"), pointSize, clWhite, bold);
    return f.toQFont();
}

} // namespace

TfmFSInfo::TfmFSInfo(QWidget* owner) : QDialog(owner) {
    setObjectName(QStringLiteral("fmFSInfo"));
    setWindowTitle(QStringLiteral("Info"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint);
    styleShellForm(this);
    setFixedSize(334, 403);
    centerOnScreen(this);
    setMouseTracking(true);

    Panel1_ = new TPanel(this);
    Panel1_->setObjectName(QStringLiteral("Panel1"));
    Panel1_->setGeometry(8, 8, 317, 345);
    Panel1_->SetColor(kShellFormColor);
    Panel1_->SetBevelOuter(TPanel::bvLowered);
    Panel1_->setMouseTracking(true);
    QPalette white = Panel1_->palette();
    white.setColor(QPalette::WindowText, Qt::white);
    Panel1_->setPalette(white);

    ProgramIcon_ = label("ProgramIcon", Panel1_, QRect(12, 12, 48, 48));
    ProgramIcon_->setPixmap(
        QPixmap::fromImage(loadJpegResource(QStringLiteral(":/images/program-icon.jpg"))));

    lbTitel_ = label("lbTitel", Panel1_, QRect(72, 12, 236, 26));
    lbTitel_->setFont(arial(14, true));
    lbVersion_ = label("lbVersion", Panel1_, QRect(72, 40, 236, 18));
    lbVersion_->setFont(arial(9, true));

    lbAutor_ = label("lbAutor", Panel1_, QRect(12, 72, 293, 64));
    lbAutor_->setWordWrap(true);
    lbAutor_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    lbCopyright_ = label("lbCopyright", Panel1_, QRect(12, 140, 293, 16));

    lbHersteller_ = label("lbHersteller", Panel1_, QRect(12, 176, 293, 18));
    lbHersteller_->setFont(arial(9, false));
    imgLogoH_ = label("imgLogoH", Panel1_, QRect(12, 200, 150, 56));
    imgLogoH_->setPixmap(QPixmap::fromImage(loadJpegResource(QStringLiteral(":/images/maker-logo.jpg"))));
    lbAdresseH_ = label("lbAdresseH", Panel1_, QRect(172, 200, 136, 64));
    lbAdresseH_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    lbAdresseH_->setText(QStringLiteral("Orvelle GmbH\nAm Ulmenhang 12\n35390 Gießen\nDeutschland"));
    lbURLH_ = label("lbURLH", Panel1_, QRect(12, 300, 293, 18));
    lbURLH_->setText(QStringLiteral("https://www.orvelle.example"));
    QFont underlined = lbURLH_->font();
    underlined.setUnderline(true);
    lbURLH_->setFont(underlined);
    lbURLH_->setCursor(Qt::PointingHandCursor);

    // The distributor block and the edition panel of other editions; hidden when the box is shown.
    lbDistributor_ = label("lbDistributor", Panel1_, QRect(12, 176, 293, 16));
    lbDistributor_->setText(QStringLiteral("distributed by"));
    lbURLD_ = label("lbURLD", Panel1_, QRect(12, 320, 293, 18));
    lbURLD_->setFont(underlined);
    lbURLD_->setCursor(Qt::PointingHandCursor);
    // Lies on the same rectangle as lbAdresseH_, just as imgLogoD_ lies on imgLogoH_. FormShow
    // must therefore show one of each pair and hide the other, or the two would be drawn over each
    // other.
    lbAdresseD_ = label("lbAdresseD", Panel1_, QRect(172, 200, 136, 64));
    imgLogoD_ = label("imgLogoD", Panel1_, QRect(12, 200, 150, 56));
    lbManufactured_ = label("lbManufactured", Panel1_, QRect(12, 270, 293, 16));
    lbManufactured_->setText(QStringLiteral("manufactured by"));
    imVarloLogo_ = label("imVarloLogo", Panel1_, QRect(12, 270, 150, 40));
    lbDatenbank_ = label("lbDatenbank", Panel1_, QRect(12, 268, 293, 30));
    lbDatenbank_->setWordWrap(true);
    lbDatenbank_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // Created after the other children of Panel1_, so it is stacked above them and covers nearly
    // the whole panel in white until FormShow hides it.
    Panel2_ = new TPanel(Panel1_);
    Panel2_->setObjectName(QStringLiteral("Panel2"));
    Panel2_->setGeometry(4, 4, 309, 337);
    Panel2_->SetColor(clWhite);

    // Without mouse tracking Qt reports moves only while a button is held, and the links would not
    // light up under a plain pointer. The panel, logos and addresses are watched as well, because
    // a move over one of them is what sets the links back to their resting colours.
    for (QWidget* w : {static_cast<QWidget*>(this), static_cast<QWidget*>(Panel1_),
                       static_cast<QWidget*>(imgLogoH_), static_cast<QWidget*>(imgLogoD_),
                       static_cast<QWidget*>(lbAdresseH_), static_cast<QWidget*>(lbAdresseD_),
                       static_cast<QWidget*>(lbURLH_), static_cast<QWidget*>(lbURLD_)}) {
        w->setMouseTracking(true);
        w->installEventFilter(this);
    }
    setAboutLabelColor(lbURLH_, clWhite);
    setAboutLabelColor(lbURLD_, kDistributorLink);

    bbtnOK_ = makeShellButton(this, QStringLiteral("bbtnOK"), QStringLiteral("&OK"), QRect(130, 364, 75, 25),
                              [this] { bbtnOKClick(); });
}

// Gives the label the object name, the place and white text; the parent owns it, so nothing here
// deletes it.
QLabel* TfmFSInfo::label(const char* name, QWidget* parent, const QRect& geometry) {
    auto* l = new QLabel(parent);
    l->setObjectName(QString::fromLatin1(name));
    l->setGeometry(geometry);
    QPalette pal = l->palette();
    pal.setColor(QPalette::WindowText, Qt::white);
    l->setPalette(pal);
    return l;
}

void TfmFSInfo::FormShow() {
    // The two-argument form of arg fills both places in one pass, so a percent sign inside the
    // version text is not taken for a placeholder.
    lbVersion_->setText(
        QStringLiteral("%1 (%2)").arg(hostModuleVersion(), shownVersionDate(hostModuleVersionDate())));
    lbAutor_->setText(LoadStr(kAuthor));
    lbCopyright_->setText(LoadStr(kCopyright));
    Panel2_->hide();
    lbTitel_->setText(LoadStr(kTitle));
    lbURLD_->hide();
    lbURLH_->show();
    lbAdresseD_->hide();
    lbAdresseH_->show();
    imgLogoD_->hide();
    imgLogoH_->show();
    imVarloLogo_->hide();
    lbDistributor_->hide();
    lbManufactured_->hide();
    lbHersteller_->setText(LoadStr(kMaker));
}

// FormShow leaves this label alone, so the text set here stays through later showings until the
// next call.
void TfmFSInfo::SetDatabaseState(const QString& text) {
    setWrappedText(lbDatenbank_, text);
}

void TfmFSInfo::bbtnOKClick() {
    done(QDialog::Accepted);
}

void TfmFSInfo::lbURLClick(QLabel* link) {
    // What the desktop answers is of no interest here.
    QDesktopServices::openUrl(QUrl(link->text()));
}

// FormShow runs before the base class handles the event, so texts and visible blocks are settled
// first.
void TfmFSInfo::showEvent(QShowEvent* event) {
    FormShow();
    QDialog::showEvent(event);
}

void TfmFSInfo::keyPressEvent(QKeyEvent* event) {
    // Keys go through the OK button, so Escape too ends in Accepted rather than in the rejection
    // QDialog would give it.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Escape) {
        event->accept();
        bbtnOK_->Click();
        return;
    }
    QDialog::keyPressEvent(event);
}

void TfmFSInfo::mouseOver(QObject* watched) {
    if (watched == lbURLH_) {
        setAboutLabelColor(lbURLH_, kMakerLinkHover);
    } else if (watched == lbURLD_) {
        setAboutLabelColor(lbURLD_, kDistributorLinkHover);
    } else {
        // Any other watched widget resets both links. Moving from lbURLH_ to Panel1_, for example,
        // brings a move for Panel1_ and turns the link white again without a separate leave event.
        setAboutLabelColor(lbURLH_, clWhite);
        setAboutLabelColor(lbURLD_, kDistributorLink);
    }
}

bool TfmFSInfo::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::MouseMove:
    case QEvent::Enter:
        mouseOver(watched);
        // A move over a link must not travel on to the panel below, which would undo its colour.
        if (watched == lbURLH_ || watched == lbURLD_)
            return true;
        break;
    case QEvent::MouseButtonRelease:
        // The colour handling above returns early for links, but a release goes on to the base
        // filter after the link has been opened.
        if ((watched == lbURLH_ || watched == lbURLD_) &&
            static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton)
            lbURLClick(static_cast<QLabel*>(watched));
        break;
    default:
        break;
    }
    return QDialog::eventFilter(watched, event);
}

} // namespace orv
