#pragma once

#include <QByteArray>
#include <QVariant>

namespace orv {

class TEigenschaft;

namespace lastprofil_detail {

// The whole content of a blob property; its stream is left at its start.
QByteArray blobBytes(TEigenschaft* e);
// Empties a blob property and writes the bytes into it (none: it stays empty).
void setBlobBytes(TEigenschaft* e, const QByteArray& bytes);

} // namespace lastprofil_detail
} // namespace orv
