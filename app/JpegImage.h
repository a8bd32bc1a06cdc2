#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

namespace orv {

// The windows' pictures are stored as JPEG and decoded with libjpeg, so what the program shows does not
// depend on which image plugins the Qt installation happens to carry.

// Decodes a baseline or progressive JPEG (grey or colour) into an RGB image; a null image when the data
// is not a readable JPEG.
QImage decodeJpeg(const QByteArray& data);
// Reads a picture from the program's resources (":/images/...") and decodes it.
QImage loadJpegResource(const QString& resourcePath);
// Encodes an image as JPEG at the given quality (1 to 100); the picture generator uses it.
QByteArray encodeJpeg(const QImage& image, int quality = 90);

} // namespace orv
