// Preparing a photo for the reader: decoded (PNG, JPEG and GIF by stb_image, WebP by
// libwebp), turned to RGB, shrunk with stb_image_resize so that neither side exceeds the
// longest edge sent, and written as JPEG by libjpeg(-turbo) at quality 80 with optimised
// Huffman tables. Nothing is kept between calls.
#include <cstdio>  // before jpeglib.h, which uses FILE without including it

#include <jpeglib.h>
#include <stb_image.h>
#include <stb_image_resize.h>
#include <webp/decode.h>

#include <algorithm>
#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>

#include "services/receipts/reader.h"

namespace reader {
namespace {

// Larger pictures are refused before they are decoded: a small file can claim a huge
// canvas, and no receipt needs more than this many pixels.
constexpr long long MAX_PIXELS = 120'000'000;

const char* const UNREADABLE =
    "The picture could not be opened, so this receipt was not read. Nothing in the books changed. "
    "Try saving the photo again as JPG or PNG.";

struct Pixels {
    int width = 0;
    int height = 0;
    std::unique_ptr<unsigned char, void (*)(void*)> data{nullptr, std::free};
};

bool is_webp(const std::string& bytes) {
    return bytes.size() >= 12 && bytes.compare(0, 4, "RIFF") == 0 && bytes.compare(8, 4, "WEBP") == 0;
}

void refuse_if_huge(int width, int height) {
    if (width <= 0 || height <= 0) throw std::runtime_error(UNREADABLE);
    if (static_cast<long long>(width) * height > MAX_PIXELS)
        throw std::runtime_error(
            "The picture is too large to read (" + std::to_string(width) + " x " + std::to_string(height) +
            " pixels), so this receipt was not read. Nothing in the books changed. Try a smaller photo.");
}

void free_webp(void* p) { WebPFree(p); }

Pixels decode(const std::string& bytes) {
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    Pixels out;
    if (is_webp(bytes)) {
        int w = 0, h = 0;
        if (!WebPGetInfo(data, bytes.size(), &w, &h)) throw std::runtime_error(UNREADABLE);
        refuse_if_huge(w, h);
        unsigned char* rgb = WebPDecodeRGB(data, bytes.size(), &out.width, &out.height);
        if (rgb == nullptr) throw std::runtime_error(UNREADABLE);
        out.data = {rgb, free_webp};
        return out;
    }
    if (bytes.size() > static_cast<size_t>(INT32_MAX)) throw std::runtime_error(UNREADABLE);
    const int size = static_cast<int>(bytes.size());
    int w = 0, h = 0, channels = 0;
    if (!stbi_info_from_memory(data, size, &w, &h, &channels)) throw std::runtime_error(UNREADABLE);
    refuse_if_huge(w, h);
    unsigned char* rgb = stbi_load_from_memory(data, size, &out.width, &out.height, &channels, 3);
    if (rgb == nullptr) throw std::runtime_error(UNREADABLE);
    out.data = {rgb, stbi_image_free};
    return out;
}

// libjpeg reports a fatal error through error_exit, which must not return: jump back to
// the encoder, which gives up.
struct JpegErrors {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
};

void on_jpeg_error(j_common_ptr info) {
    auto* errors = reinterpret_cast<JpegErrors*>(info->err);
    std::longjmp(errors->jump, 1);
}

// Writes RGB rows as JPEG into *out/*out_size (malloc'd by libjpeg). Only plain values live
// in this frame, so the long jump out of libjpeg skips no destructor. False on failure.
bool encode_jpeg(const unsigned char* rgb, int width, int height, unsigned char** out, unsigned long* out_size) {
    jpeg_compress_struct info;
    JpegErrors errors;
    info.err = jpeg_std_error(&errors.manager);
    errors.manager.error_exit = on_jpeg_error;
    if (setjmp(errors.jump)) {
        jpeg_destroy_compress(&info);
        return false;
    }
    jpeg_create_compress(&info);
    jpeg_mem_dest(&info, out, out_size);
    info.image_width = static_cast<JDIMENSION>(width);
    info.image_height = static_cast<JDIMENSION>(height);
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 80, TRUE);
    info.optimize_coding = TRUE;
    jpeg_start_compress(&info, TRUE);
    const size_t stride = static_cast<size_t>(width) * 3;
    while (info.next_scanline < info.image_height) {
        JSAMPROW row = const_cast<unsigned char*>(rgb) + static_cast<size_t>(info.next_scanline) * stride;
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    return true;
}

}  // namespace

PreparedImage prepare_image(const std::string& bytes, int max_edge) {
    Pixels pixels = decode(bytes);
    int width = pixels.width, height = pixels.height;
    const unsigned char* rgb = pixels.data.get();

    std::unique_ptr<unsigned char[]> shrunk;
    const int longest = std::max(width, height);
    if (max_edge > 0 && longest > max_edge) {
        const double scale = static_cast<double>(max_edge) / longest;
        const int new_width = std::clamp(static_cast<int>(width * scale + 0.5), 1, max_edge);
        const int new_height = std::clamp(static_cast<int>(height * scale + 0.5), 1, max_edge);
        shrunk = std::make_unique<unsigned char[]>(static_cast<size_t>(new_width) * new_height * 3);
        if (!stbir_resize_uint8(rgb, width, height, 0, shrunk.get(), new_width, new_height, 0, 3))
            throw std::runtime_error(UNREADABLE);
        width = new_width;
        height = new_height;
        rgb = shrunk.get();
    }

    unsigned char* jpeg = nullptr;
    unsigned long jpeg_size = 0;
    const bool written = encode_jpeg(rgb, width, height, &jpeg, &jpeg_size);
    std::unique_ptr<unsigned char, void (*)(void*)> owned(jpeg, std::free);
    if (!written || jpeg == nullptr) throw std::runtime_error(UNREADABLE);

    PreparedImage out;
    out.width = width;
    out.height = height;
    out.jpeg.assign(reinterpret_cast<const char*>(jpeg), jpeg_size);
    return out;
}

}  // namespace reader
