/*
 * Converts between JPEG bytes and QImage by calling libjpeg directly. decodeInto and encodeInto
 * hold the libjpeg calls and the setjmp error path and work on plain buffers, while the public
 * functions around them handle the Qt objects and turn a failure into a null image or an empty
 * array.
 */
#include "app/JpegImage.h"

#include <QFile>

#include <csetjmp>
#include <cstdio>
#include <vector>

#include <jpeglib.h>

namespace orv {

namespace {

// libjpeg reports fatal errors through error_exit, which must not return; it jumps back to the caller's
// setjmp. Only plain C objects live between setjmp and the jump, so no destructor is skipped.
struct JpegErrorManager {
    // Must stay the first member: libjpeg hands back a pointer to pub, and jpegErrorExit casts it
    // to the whole struct.
    jpeg_error_mgr pub;
    std::jmp_buf jump;
};

void jpegErrorExit(j_common_ptr info) {
    auto* err = reinterpret_cast<JpegErrorManager*>(info->err);
    std::longjmp(err->jump, 1);
}

// Replaces libjpeg's default, which prints to stderr. Warnings do not pass through error_exit, so
// damaged data that libjpeg can work around still yields a picture.
void jpegSilentMessage(j_common_ptr) {}

// Decodes into a caller-owned buffer; false on any libjpeg error.
bool decodeInto(const QByteArray& data, std::vector<unsigned char>& pixels, int& width, int& height) {
    // Zeroed, so that jpeg_destroy_decompress finds no memory manager to release if
    // jpeg_create_decompress itself fails.
    jpeg_decompress_struct info{};
    JpegErrorManager err{};
    info.err = jpeg_std_error(&err.pub);
    err.pub.error_exit = jpegErrorExit;
    err.pub.output_message = jpegSilentMessage;
    // Set before the first libjpeg call that can fail; a later error lands here with a nonzero
    // value and releases the decoder.
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(data.constData()),
                 static_cast<unsigned long>(data.size()));
    if (jpeg_read_header(&info, TRUE) != JPEG_HEADER_OK) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    // Must be set between reading the header and starting. Grey pictures are expanded to three
    // channels; a CMYK picture cannot be converted and ends in the error path.
    info.out_color_space = JCS_RGB;
    jpeg_start_decompress(&info);
    width = static_cast<int>(info.output_width);
    height = static_cast<int>(info.output_height);
    // Computed in size_t, so that large pictures do not overflow int: a width of 4000 gives 12000
    // bytes a row.
    const std::size_t stride = std::size_t(width) * 3;
    pixels.assign(stride * std::size_t(height), 0);
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = pixels.data() + stride * info.output_scanline;
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return true;
}

// Expects an RGB888 image. On success, buffer points to memory allocated by libjpeg, which the
// caller must free.
bool encodeInto(const QImage& rgb, int quality, unsigned char*& buffer, unsigned long& size) {
    jpeg_compress_struct info{};
    JpegErrorManager err{};
    info.err = jpeg_std_error(&err.pub);
    err.pub.error_exit = jpegErrorExit;
    err.pub.output_message = jpegSilentMessage;
    if (setjmp(err.jump)) {
        jpeg_destroy_compress(&info);
        return false;
    }
    jpeg_create_compress(&info);
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = JDIMENSION(rgb.width());
    info.image_height = JDIMENSION(rgb.height());
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    // Comes after jpeg_set_defaults, which would otherwise reset the quantisation tables to its
    // own quality.
    jpeg_set_quality(&info, quality, TRUE);
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height) {
        auto row = const_cast<JSAMPROW>(rgb.constScanLine(int(info.next_scanline)));
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    return true;
}

} // namespace

QImage decodeJpeg(const QByteArray& data) {
    if (data.isEmpty())
        return {};
    std::vector<unsigned char> pixels;
    int width = 0;
    int height = 0;
    if (!decodeInto(data, pixels, width, height) || width <= 0 || height <= 0)
        return {};
    QImage image(width, height, QImage::Format_RGB888);
    // Copied row by row because QImage pads its lines to four bytes: a width of 5 has 15 bytes of
    // pixels in a 16-byte line, while the decoded buffer has no padding.
    for (int y = 0; y < height; ++y)
        std::copy_n(pixels.data() + std::size_t(y) * std::size_t(width) * 3, std::size_t(width) * 3,
                    image.scanLine(y));
    return image;
}

QImage loadJpegResource(const QString& resourcePath) {
    QFile file(resourcePath);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return decodeJpeg(file.readAll());
}

QByteArray encodeJpeg(const QImage& image, int quality) {
    if (image.isNull())
        return {};
    const QImage rgb = image.convertToFormat(QImage::Format_RGB888);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    // Quality is clamped, so 0 becomes 1 and 150 becomes 100.
    const bool ok = encodeInto(rgb, qBound(1, quality, 100), buffer, size);
    QByteArray result;
    if (ok && buffer)
        result = QByteArray(reinterpret_cast<const char*>(buffer), qsizetype(size));
    // The buffer comes from libjpeg's malloc, so it needs free, not delete; the result already
    // holds its own copy.
    std::free(buffer);
    return result;
}

} // namespace orv
