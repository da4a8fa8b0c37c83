/*
 * Converts between icon pixels, cairo-drawn module pictures and PNG bytes. DecodePng reads the
 * size from the header before cairo decodes, so oversized input is refused early. It then redraws
 * whatever cairo produced into an ARGB32 surface and copies it out row by row. EncodePng does the
 * reverse through a write callback that appends to a string. RenderPicture runs a BitmapResource's
 * draw function onto a fresh surface, and PictureResource wraps pixels in a draw function that
 * paints them back, so a picture can go through both forms. Each conversion checks the size
 * against kLargestIcon.
 */
#include "platform/ui/PngPictures.h"

#include <cairo.h>

#include <cstring>
#include <memory>

namespace ui {

namespace {

// Cursor over the PNG bytes for cairo's read callback; it holds a reference, so the string must
// outlive the read.
struct Reading {
    const std::string& bytes;
    size_t at = 0;
};

cairo_status_t ReadSome(void* closure, unsigned char* data, unsigned int length)
{
    auto* reading = static_cast<Reading*>(closure);
    // A request past the end fails the whole read, so truncated PNG data makes cairo report an
    // error instead of reading beyond the string.
    if (reading->bytes.size() - reading->at < length) {
        return CAIRO_STATUS_READ_ERROR;
    }
    std::memcpy(data, reading->bytes.data() + reading->at, length);
    reading->at += length;
    return CAIRO_STATUS_SUCCESS;
}

cairo_status_t WriteSome(void* closure, const unsigned char* data, unsigned int length)
{
    // Appending cannot report failure, so the write callback always answers success.
    static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
    return CAIRO_STATUS_SUCCESS;
}

bool Sized(int32_t width, int32_t height)
{
    return width > 0 && height > 0 && width <= kLargestIcon && height <= kLargestIcon;
}

// The width and height from the header, read before cairo decodes anything,
// so that a huge picture is refused without its memory.
bool HeaderSized(const std::string& bytes)
{
    // The first 16 bytes must match kSignature exactly. Width and height follow as big-endian
    // words at offsets 16 and 20, so the bytes 00 00 01 00 give 256.
    static const char kSignature[] = "\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR";
    if (bytes.size() < 24 || std::memcmp(bytes.data(), kSignature, 16) != 0) {
        return false;
    }
    const auto word = [&](size_t at) {
        return uint32_t(uint8_t(bytes[at])) << 24 | uint32_t(uint8_t(bytes[at + 1])) << 16 |
               uint32_t(uint8_t(bytes[at + 2])) << 8 | uint32_t(uint8_t(bytes[at + 3]));
    };
    const uint32_t width = word(16);
    const uint32_t height = word(20);
    return width >= 1 && height >= 1 && width <= uint32_t(kLargestIcon) && height <= uint32_t(kLargestIcon);
}

} // namespace

IconPicture RenderPicture(const BitmapResource& resource)
{
    IconPicture picture;
    if (!Sized(resource.width, resource.height) || !resource.draw) {
        return picture;
    }
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, resource.width, resource.height);
    cairo_t* cairo = cairo_create(surface);
    resource.draw(cairo);
    cairo_destroy(cairo);
    cairo_surface_flush(surface);
    picture.width = resource.width;
    picture.height = resource.height;
    // Rows are copied one at a time because cairo's stride may be wider than width times four
    // bytes.
    picture.pixels.resize(size_t(picture.width) * size_t(picture.height));
    const unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    for (int32_t y = 0; y < picture.height; ++y) {
        std::memcpy(&picture.pixels[size_t(y) * size_t(picture.width)], data + size_t(y) * size_t(stride),
                    size_t(picture.width) * 4);
    }
    cairo_surface_destroy(surface);
    return picture;
}

BitmapResource PictureResource(IconPicture picture)
{
    const int32_t width = picture.width;
    const int32_t height = picture.height;
    // The pixels move into a shared pointer, so every copy of the returned resource draws from one
    // picture.
    auto pixels = std::make_shared<const IconPicture>(std::move(picture));
    return BitmapResource{width, height, [pixels](void* context) {
                              auto* cairo = static_cast<cairo_t*>(context);
                              const int stride = cairo_format_stride_for_width(CAIRO_FORMAT_ARGB32, pixels->width);
                              // A buffer laid out with cairo's stride for this width. The image
                              // surface only borrows it, so the surface is destroyed before the
                              // buffer goes out of scope.
                              std::vector<unsigned char> data(size_t(stride) * size_t(pixels->height));
                              for (int32_t y = 0; y < pixels->height; ++y) {
                                  std::memcpy(&data[size_t(y) * size_t(stride)], &pixels->pixels[size_t(y) * size_t(pixels->width)],
                                              size_t(pixels->width) * 4);
                              }
                              cairo_surface_t* image = cairo_image_surface_create_for_data(
                                  data.data(), CAIRO_FORMAT_ARGB32, pixels->width, pixels->height, stride);
                              cairo_save(cairo);
                              // SOURCE replaces the destination, alpha included, instead of
                              // blending over it; save and restore put back the caller's operator
                              // and source.
                              cairo_set_operator(cairo, CAIRO_OPERATOR_SOURCE);
                              cairo_set_source_surface(cairo, image, 0, 0);
                              cairo_paint(cairo);
                              cairo_restore(cairo);
                              cairo_surface_destroy(image);
                          }};
}

std::optional<IconPicture> DecodePng(const std::string& bytes)
{
    if (!HeaderSized(bytes)) {
        return std::nullopt;
    }
    Reading reading{bytes};
    cairo_surface_t* read = cairo_image_surface_create_from_png_stream(ReadSome, &reading);
    if (cairo_surface_status(read) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(read);
        return std::nullopt;
    }
    IconPicture picture;
    picture.width = cairo_image_surface_get_width(read);
    picture.height = cairo_image_surface_get_height(read);
    // The decoded size is checked again, since the header check and cairo's result are separate
    // readings.
    if (!Sized(picture.width, picture.height)) {
        cairo_surface_destroy(read);
        return std::nullopt;
    }
    // Whatever format cairo chose, the picture is kept as ARGB32.
    cairo_surface_t* argb = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, picture.width, picture.height);
    cairo_t* cairo = cairo_create(argb);
    cairo_set_source_surface(cairo, read, 0, 0);
    cairo_set_operator(cairo, CAIRO_OPERATOR_SOURCE);
    cairo_paint(cairo);
    cairo_destroy(cairo);
    cairo_surface_flush(argb);
    picture.pixels.resize(size_t(picture.width) * size_t(picture.height));
    const unsigned char* data = cairo_image_surface_get_data(argb);
    const int stride = cairo_image_surface_get_stride(argb);
    for (int32_t y = 0; y < picture.height; ++y) {
        std::memcpy(&picture.pixels[size_t(y) * size_t(picture.width)], data + size_t(y) * size_t(stride),
                    size_t(picture.width) * 4);
    }
    cairo_surface_destroy(argb);
    cairo_surface_destroy(read);
    return picture;
}

std::string EncodePng(const IconPicture& picture)
{
    if (!Sized(picture.width, picture.height) || picture.pixels.size() != size_t(picture.width) * size_t(picture.height)) {
        return std::string();
    }
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, picture.width, picture.height);
    // Cairo needs a flush before its memory is written directly and a mark_dirty afterwards, so
    // that the surface sees the copied pixels.
    cairo_surface_flush(surface);
    unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    for (int32_t y = 0; y < picture.height; ++y) {
        std::memcpy(data + size_t(y) * size_t(stride), &picture.pixels[size_t(y) * size_t(picture.width)],
                    size_t(picture.width) * 4);
    }
    cairo_surface_mark_dirty(surface);
    std::string bytes;
    const bool written = cairo_surface_write_to_png_stream(surface, WriteSome, &bytes) == CAIRO_STATUS_SUCCESS;
    cairo_surface_destroy(surface);
    // A failed write answers an empty string, the same as a refused size.
    return written ? bytes : std::string();
}

} // namespace ui
