#include "screenshot/compression.h"

#include <webp/encode.h>

#include <fmt/format.h>

#include <memory>
#include <string_view>

namespace pelto::screenshot {
namespace {

std::string_view encode_error_text(WebPEncodingError code) {
    switch (code) {
        case VP8_ENC_ERROR_OUT_OF_MEMORY:
        case VP8_ENC_ERROR_BITSTREAM_OUT_OF_MEMORY:
            return "out of memory";
        case VP8_ENC_ERROR_BAD_DIMENSION:
            return "image dimensions not supported";
        case VP8_ENC_ERROR_PARTITION0_OVERFLOW:
        case VP8_ENC_ERROR_PARTITION_OVERFLOW:
            return "encoded partition too large";
        case VP8_ENC_ERROR_FILE_TOO_BIG:
            return "encoded image too large";
        case VP8_ENC_ERROR_NULL_PARAMETER:
        case VP8_ENC_ERROR_INVALID_CONFIGURATION:
            return "invalid encoder settings";
        default:
            return "encoder error";
    }
}

struct PictureFree {
    void operator()(WebPPicture* p) const { WebPPictureFree(p); }
};
struct WriterClear {
    void operator()(WebPMemoryWriter* w) const { WebPMemoryWriterClear(w); }
};

}  // namespace

Result<std::vector<uint8_t>> compress_rgb_to_webp(const platform::Image& image, float quality, int effort) {
    const size_t expected = size_t(image.width) * size_t(image.height) * 3;
    if (image.width == 0 || image.height == 0 || image.rgb.size() != expected)
        return fail(fmt::format("Failed to encode WebP: a {}x{} image needs {} bytes of pixels, not {}", image.width,
                                image.height, expected, image.rgb.size()));
    if (image.width > WEBP_MAX_DIMENSION || image.height > WEBP_MAX_DIMENSION)
        return fail(fmt::format("Failed to encode WebP: {}x{} is larger than WebP allows", image.width, image.height));

    // The same steps as libwebp's one-call WebPEncodeRGB, spelled out to learn why it failed.
    WebPConfig config;
    WebPPicture picture;
    if (!WebPConfigPreset(&config, WEBP_PRESET_DEFAULT, quality) || !WebPPictureInit(&picture))
        return fail("Failed to encode WebP: libwebp version mismatch");
    config.method = effort;
    if (!WebPValidateConfig(&config))
        return fail(fmt::format("Failed to encode WebP: effort {} is out of range", effort));
    picture.width = static_cast<int>(image.width);
    picture.height = static_cast<int>(image.height);
    WebPMemoryWriter writer;
    WebPMemoryWriterInit(&writer);
    const std::unique_ptr<WebPMemoryWriter, WriterClear> writer_guard(&writer);
    picture.writer = WebPMemoryWrite;
    picture.custom_ptr = &writer;
    const std::unique_ptr<WebPPicture, PictureFree> picture_guard(&picture);

    if (!WebPPictureImportRGB(&picture, image.rgb.data(), static_cast<int>(image.width * 3)))
        return fail(fmt::format("Failed to encode WebP: {}", encode_error_text(picture.error_code)));
    if (!WebPEncode(&config, &picture))
        return fail(fmt::format("Failed to encode WebP: {}", encode_error_text(picture.error_code)));
    return std::vector<uint8_t>(writer.mem, writer.mem + writer.size);
}

}  // namespace pelto::screenshot
