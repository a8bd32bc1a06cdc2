#pragma once

#include <QDialog>

class QPlainTextEdit;

namespace orv {

class TEVI;
class TSuperButton;
class TXPrint;

// The viewer of the version report: the report read-only, and buttons to print it, set up the printer,
// write the report file and close.
class TfmEVI : public QDialog {
    Q_OBJECT
public:
    explicit TfmEVI(TEVI* owner, QWidget* parent = nullptr);

    void SetLines(const QStringList& lines);
    void SetPrinter(TXPrint* printer) { printer_ = printer; }

    QPlainTextEdit* memInfo() const { return memInfo_; }

    void bbtnDruckenClick();
    void bbtnDruckerEinrichtenClick();
    void bbtnFileClick();
    void bbtnCloseClick();

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    TEVI* evi_;
    TXPrint* printer_ = nullptr;
    QPlainTextEdit* memInfo_ = nullptr;
    TSuperButton* bbtnDrucken_ = nullptr;
    TSuperButton* bbtnDruckerEinrichten_ = nullptr;
    TSuperButton* bbtnFile_ = nullptr;
    TSuperButton* bbtnClose_ = nullptr;
};

} // namespace orv
