/*
 * Keeps one process-wide pointer to the text layout service; the atomic allows swaps between
 * threads, and ownership stays outside.
 */
#include "platform/TextLayout.h"

#include <atomic>

namespace orv {

namespace {
std::atomic<TextLayoutService*> g_layout{nullptr};
} // namespace

TextLayoutService* textLayoutService() {
    return g_layout.load();
}

void setTextLayoutService(TextLayoutService* service) {
    g_layout.store(service);
}

} // namespace orv
