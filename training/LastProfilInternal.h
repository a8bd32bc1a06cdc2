#pragma once

#include <QByteArray>
#include <QVariant>

namespace orv {

class TEigenschaft;

namespace lastprofil_detail {

// A value a row left empty (NULL): neither a number nor a boolean.
bool isNoNumber(const QVariant& v);
// The whole content of a blob property; its stream is left at its start.
QByteArray blobBytes(TEigenschaft* e);
// Empties a blob property and writes the bytes into it (none: it stays empty).
void setBlobBytes(TEigenschaft* e, const QByteArray& bytes);

} // namespace lastprofil_detail
} // namespace orv
