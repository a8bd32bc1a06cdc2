#pragma once

#include "platform/TextLayout.h"

namespace orv {

// Wraps text the way a rich edit (QTextEdit) shows it: the control's font, its word-wrap setting and a
// text width of the control's width less its frame. The lines are measured on a copy of the control's
// document, so they do not wait for the control to be shown or laid out.
class QtTextLayoutService : public TextLayoutService {
public:
    int width(QObject* control) const override;
    void setWidth(QObject* control, int width) override;
    void setText(QObject* control, const QString& text) override;
    QStringList displayLines(QObject* control) const override;
};

// Installs one service for the program's windows (call once at start).
void installQtTextLayoutService();

} // namespace orv
