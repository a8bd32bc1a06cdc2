#pragma once

#include <QDialog>

class QLabel;

namespace orv {

class TPanel;
class TSuperButton;

// The program's information box: icon, title, version, maker details with logo, address and web link,
// and OK. The distributor block and the edition panel exist but stay hidden in this program.
class TfmFSInfo : public QDialog {
    Q_OBJECT
public:
    explicit TfmFSInfo(QWidget* owner = nullptr);

    // Fills the texts and chooses which blocks show; runs each time the box is shown.
    void FormShow();
    void bbtnOKClick();
    // The line on the program's database: connected (and to which), or that none is.
    void SetDatabaseState(const QString& text);
    // Hands a link label's caption to the desktop's handler for links.
    void lbURLClick(QLabel* label);

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QLabel* label(const char* name, QWidget* parent, const QRect& geometry);
    void mouseOver(QObject* watched);

    TPanel* Panel1_ = nullptr;
    QLabel* ProgramIcon_ = nullptr;
    QLabel* lbTitel_ = nullptr;
    QLabel* lbVersion_ = nullptr;
    QLabel* lbAutor_ = nullptr;
    QLabel* lbCopyright_ = nullptr;
    QLabel* lbHersteller_ = nullptr;
    QLabel* lbURLH_ = nullptr;
    QLabel* lbAdresseH_ = nullptr;
    QLabel* imgLogoH_ = nullptr;
    QLabel* lbDistributor_ = nullptr;
    QLabel* lbURLD_ = nullptr;
    QLabel* lbAdresseD_ = nullptr;
    QLabel* imgLogoD_ = nullptr;
    QLabel* lbManufactured_ = nullptr;
    QLabel* imVarloLogo_ = nullptr;
    TPanel* Panel2_ = nullptr;
    QLabel* lbDatenbank_ = nullptr;
    TSuperButton* bbtnOK_ = nullptr;
};

} // namespace orv
