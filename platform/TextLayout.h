#pragma once

#include <QString>
#include <QStringList>

class QObject;

namespace orv {

// How text is wrapped into display lines by a rich-text control of a window: the control, set to a
// width, shows the text in its font with its word wrap. The window layer installs the service, so the
// logic that asks for lines needs no widget code.
class TextLayoutService {
public:
    virtual ~TextLayoutService() = default;
    virtual int width(QObject* control) const = 0;
    virtual void setWidth(QObject* control, int width) = 0;
    // Replaces the control's content by the plain text.
    virtual void setText(QObject* control, const QString& text) = 0;
    // The lines the control shows, first to last, without line-break characters: its word wrap breaks at
    // its width in its font, and every hard line break ends a line.
    virtual QStringList displayLines(QObject* control) const = 0;
};

// The installed service; null in programs without windows.
TextLayoutService* textLayoutService();
void setTextLayoutService(TextLayoutService* service);

} // namespace orv
