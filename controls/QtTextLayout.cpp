/*
 * Works out the lines a QTextEdit breaks its text into, and sets the text and width they depend
 * on. displayLines() clones the control's document, gives the clone the control's font, width and
 * wrap mode, and reads the lines from its layout, leaving the control's own document untouched. A
 * control that is no QTextEdit has width 0 and no lines.
 */
#include "controls/QtTextLayout.h"

#include <QAbstractTextDocumentLayout>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextLayout>

#include <memory>

namespace orv {

int QtTextLayoutService::width(QObject* control) const {
    auto* w = qobject_cast<QTextEdit*>(control);
    return w ? w->width() : 0;
}

void QtTextLayoutService::setWidth(QObject* control, int width) {
    if (auto* w = qobject_cast<QTextEdit*>(control))
        w->resize(width, w->height());
}

void QtTextLayoutService::setText(QObject* control, const QString& text) {
    if (auto* w = qobject_cast<QTextEdit*>(control)) {
        w->clear();
        w->setPlainText(text);
    }
}

QStringList QtTextLayoutService::displayLines(QObject* control) const {
    auto* w = qobject_cast<QTextEdit*>(control);
    if (!w)
        return {};
    std::unique_ptr<QTextDocument> doc(w->document()->clone());
    doc->setDefaultFont(w->font());
    const bool wraps = w->lineWrapMode() != QTextEdit::NoWrap;
    int textWidth = w->width() - 2 * w->frameWidth();
    if (w->lineWrapMode() == QTextEdit::FixedPixelWidth)
        textWidth = w->lineWrapColumnOrWidth();
    // -1 lifts the width limit. A control narrower than its frame would give a negative width and
    // so no wrapping; the floor of 1 prevents that.
    doc->setTextWidth(wraps ? std::max(textWidth, 1) : -1);
    doc->setDefaultTextOption([&] {
        QTextOption o = doc->defaultTextOption();
        o.setWrapMode(wraps ? w->wordWrapMode() : QTextOption::NoWrap);
        return o;
    }());
    // Asking for the size makes the layout complete, so that the line counts read below exist.
    doc->documentLayout(); // lays the copy out at that width
    (void)doc->size();
    QStringList lines;
    for (QTextBlock block = doc->begin(); block.isValid(); block = block.next()) {
        const QString text = block.text();
        const QTextLayout* layout = block.layout();
        // A block without laid-out lines still counts as one empty line.
        if (!layout || layout->lineCount() == 0) {
            lines << QString();
            continue;
        }
        for (int i = 0; i < layout->lineCount(); ++i) {
            const QTextLine line = layout->lineAt(i);
            QString part = text.mid(line.textStart(), line.textLength());
            // The break after a wrapped line is a space that belongs to no line.
            while (part.endsWith(QLatin1Char(' ')) && i + 1 < layout->lineCount())
                part.chop(1);
            lines << part;
        }
    }
    return lines;
}

void installQtTextLayoutService() {
    static QtTextLayoutService service;
    setTextLayoutService(&service);
}

} // namespace orv
