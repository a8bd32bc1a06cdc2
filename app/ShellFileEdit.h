#pragma once

#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QLineEdit;
class QToolButton;

namespace orv {

// An edit with a browse button for a file or a folder, as the wizard's path fields have it. The line
// edit inside is named "<objectName>Edit" and the button "<objectName>Button".
class TShellFileEdit : public QWidget {
    Q_OBJECT
public:
    enum Mode { FileMode, DirectoryMode };

    TShellFileEdit(Mode mode, const QString& objectName, QWidget* parent = nullptr);

    QString text() const;
    // Sets the text; textChanged follows as for typing.
    void setText(const QString& value);
    // Sets the text without raising textChanged.
    void setTextQuietly(const QString& value);
    QLineEdit* lineEdit() const { return edit_; }
    QToolButton* button() const { return button_; }

    void setButtonVisible(bool visible);
    bool buttonVisible() const;
    void setButtonHint(const QString& hint);
    QString buttonHint() const;
    void setReadOnly(bool readOnly);
    bool isReadOnly() const;

    void setDialogTitle(const QString& title) { dialogTitle_ = title; }
    void setFilter(const QString& filter) { filter_ = filter; }
    void setDefaultExtension(const QString& extension) { defaultExtension_ = extension; }

    // Decides the folder the browse dialog starts in from the one the field names (the dialog lists its
    // start folder on the window's thread, and a share that does not answer would hold the window): the
    // folder to start in, or none to open no dialog. Without it the dialog starts in the field's folder.
    using StartFolder = std::function<std::optional<QString>(const QString& folder)>;
    void setStartFolder(StartFolder decide) { startFolder_ = std::move(decide); }

    // How long the browse dialog waits for a folder it reads, in seconds (30).
    void setReadSeconds(int seconds) { readSeconds_ = seconds; }

    // Opens the browse dialog (TOrdnerAuswahl, which reads folders off the window's thread); a chosen path
    // replaces the text.
    void browse();

signals:
    void textChanged(const QString& text);
    // The user typed into the field or chose a path with the browse dialog.
    void edited();

private:
    Mode mode_;
    QLineEdit* edit_ = nullptr;
    QToolButton* button_ = nullptr;
    QString dialogTitle_;
    QString filter_;
    QString defaultExtension_;
    StartFolder startFolder_;
    int readSeconds_ = 30;
};

} // namespace orv
