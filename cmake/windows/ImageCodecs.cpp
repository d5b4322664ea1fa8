// PNG and JPEG for the framework's image loaders in the Windows build: the interfaces of
// include/png.h and include/jpeglib.h over stb_image and stb_image_write.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

extern "C" {
#include "png.h"
}
#include "jpeglib.h"

#include <zlib.h>

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#define STBI_ONLY_JPEG
#define STBI_NO_STDIO
#define STBI_NO_LINEAR
#define STBI_NO_HDR
#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STBI_WRITE_NO_STDIO

#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wsign-compare"
#endif
#include TAVRIN_STB_IMAGE
#include TAVRIN_STB_IMAGE_WRITE
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

namespace
{

// Largest stream read into memory for one image (the decoder's own dimension limits apply too);
// far above any picture a plug-in carries.
constexpr size_t maxEncodedBytes = size_t(64) << 20;

// Decoded or collected picture shared by both codecs: interleaved 8-bit samples, rows packed
// without padding, so row y starts at y * width * channels.
struct PixelRows
{
    std::vector<unsigned char> pixels;
    unsigned width = 0, height = 0, channels = 0;
};

// PNG ----------------------------------------------------------------------------------------

struct PngCodec
{
    PixelRows image;
    // Rows collected so far while writing; png_write_end encodes only when this equals the image
    // height.
    unsigned rowsDone = 0;
};

// Reports through the caller's handler, which is expected to leave by a jump or an exception.
[[noreturn]] void pngFail(png_structp png, const char* message)
{
    if (png->error_fn != nullptr)
        png->error_fn(png, message);
    // A handler that returns leaves no way to continue the read.
    std::abort();
}

// The bytes are widened before the shift because a plain byte becomes a signed int, which a shift
// by 24 could overflow. The bytes 0, 0, 1, 0 give 256.
uint32_t bigEndian32(const unsigned char* p)
{
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

bool isChunkLetter(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// Reads the signature and every chunk up to IEND through the read callback, which cannot report
// a short read: the buffer starts zeroed, and zeros are no chunk type, so a truncated stream ends
// in an error rather than a loop. As in the PNG library, a critical chunk whose checksum fails
// is an error and an ancillary one is left out.
bool readPngStream(png_structp png, std::vector<unsigned char>& bytes, png_infop info)
{
    // The stream is gathered whole in this buffer, signature included, because the decoder takes
    // one block of memory.
    bytes.assign(8, 0);
    png->read_fn(png, bytes.data(), 8);
    static const unsigned char signature[8] = { 0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n' };
    if (std::memcmp(bytes.data(), signature, 8) != 0)
        return false;

    for (;;)
    {
        unsigned char head[8] = {};
        png->read_fn(png, head, 8);
        const uint32_t length = bigEndian32(head);
        // PNG limits a chunk length to 31 bits. This also keeps the sums below from wrapping when
        // size_t has 32 bits, as 64 MiB plus 12 plus the largest length stays under 4 GiB.
        if (length > 0x7fffffffu || ! (isChunkLetter(head[4]) && isChunkLetter(head[5]) && isChunkLetter(head[6])
                                       && isChunkLetter(head[7])))
            return false;
        // The 12 bytes are the length, the type and the checksum, four each. Testing before the
        // resize keeps a huge claimed length from allocating that much memory.
        if (bytes.size() + 12 + length > maxEncodedBytes)
            return false;
        const size_t at = bytes.size();
        bytes.resize(at + 12 + length, 0);
        std::memcpy(bytes.data() + at, head, 8);
        // Reads the data and the checksum in one call. For IEND with length 0 that is 4 bytes, and
        // the buffer has grown by 12.
        png->read_fn(png, bytes.data() + at + 8, length + 4);

        const unsigned char* data = bytes.data() + at + 8;
        const uint32_t stored = bigEndian32(data + length);
        // The checksum covers the type and the data but not the length field, so it starts 4 bytes
        // into the chunk and spans length + 4 bytes.
        if (uint32_t(crc32(0, bytes.data() + at + 4, uInt(length + 4))) != stored)
        {
            // Bit 0x20 is the lower-case bit of an ASCII letter. The 'I' of IHDR is 0x49 and has
            // it clear, so the chunk is critical; the 't' of tRNS is 0x74 and has it set.
            const bool critical = (head[4] & 0x20) == 0;
            if (critical)
                return false;
            // Cuts the chunk off the buffer again, so the decoder does not see it either.
            bytes.resize(at);
            continue;
        }
        // The header holds two 4-byte sizes and five single bytes, 13 in all; a shorter one must
        // not be read up to data[12].
        if (std::memcmp(head + 4, "IHDR", 4) == 0 && length >= 13)
        {
            info->width = bigEndian32(data);
            info->height = bigEndian32(data + 4);
            info->bit_depth = data[8];
            info->color_type = data[9];
            info->interlace_type = data[12];
        }
        else if (std::memcmp(head + 4, "tRNS", 4) == 0)
        {
            info->valid |= PNG_INFO_tRNS;
            // A palette image carries one alpha byte per palette entry, the other types a single
            // transparent colour. The colour type comes from IHDR, which therefore has to be read
            // first.
            info->num_trans = info->color_type == PNG_COLOR_TYPE_PALETTE ? int(length) : 1;
        }
        else if (std::memcmp(head + 4, "IEND", 4) == 0)
            return true;
    }
}

// Reads and decodes the whole stream into the codec's rows.
bool decodePng(png_structp png, png_infop info)
{
    auto* codec = static_cast<PngCodec*>(png->codec);
    std::vector<unsigned char> bytes;
    // The decoder takes the size as an int, hence the upper limit.
    if (png->read_fn == nullptr || ! readPngStream(png, bytes, info) || bytes.size() > size_t(0x7fffffff))
        return false;

    int w = 0, h = 0, n = 0;
    // The final 4 asks for RGBA whatever the file holds; n receives the file's own channel count
    // and is not used here.
    stbi_uc* pixels = stbi_load_from_memory(bytes.data(), int(bytes.size()), &w, &h, &n, 4);
    if (pixels == nullptr)
        return false;
    codec->image.width = unsigned(w);
    codec->image.height = unsigned(h);
    codec->image.channels = 4;
    codec->image.pixels.assign(pixels, pixels + size_t(w) * size_t(h) * 4);
    stbi_image_free(pixels);
    // The decoded size is the one the rows are laid out for.
    info->width = png_uint_32(w);
    info->height = png_uint_32(h);
    return true;
}

// Makes the struct and its codec together: if either allocation fails the result is null and
// nothing is left behind. The braces zero the fields that are not set here, such as the callbacks.
png_structp createPng(void* errorPtr, png_error_ptr errorFn, png_error_ptr warningFn, bool writing)
{
    auto* png = new (std::nothrow) png_struct {};
    if (png == nullptr)
        return nullptr;
    png->error_ptr = errorPtr;
    png->error_fn = errorFn;
    png->warning_fn = warningFn;
    png->writing = writing ? 1 : 0;
    png->codec = new (std::nothrow) PngCodec();
    if (png->codec == nullptr)
    {
        delete png;
        return nullptr;
    }
    return png;
}

// Accepts null at both pointer levels and clears the caller's pointers, so a second call with the
// same variables does nothing.
void destroyPng(png_structpp png, png_infopp info)
{
    if (info != nullptr && *info != nullptr)
    {
        delete *info;
        *info = nullptr;
    }
    if (png != nullptr && *png != nullptr)
    {
        delete static_cast<PngCodec*>((*png)->codec);
        delete *png;
        *png = nullptr;
    }
}

// JPEG ---------------------------------------------------------------------------------------

struct JpegCodec
{
    // The memory manager handed out as cinfo->mem lives inside the codec, so it is valid only
    // until jpegDestroy.
    jpeg_memory_mgr manager {};
    std::vector<void*> blocks[2]; // JPOOL_PERMANENT, JPOOL_IMAGE
    PixelRows image;
};

JpegCodec* codecOf(j_common_ptr cinfo)
{
    return static_cast<JpegCodec*>(cinfo->codec);
}

// Gives zeroed memory and records it in the list of its pool; both lists are freed in jpegDestroy
// and not earlier. A size of 0 is raised to 1 byte, so a null result means that memory ran out.
void* jpegAllocate(j_common_ptr cinfo, int pool, size_t size)
{
    auto* codec = codecOf(cinfo);
    void* block = std::calloc(1, size == 0 ? 1 : size);
    if (block == nullptr)
        return nullptr;
    codec->blocks[pool == JPOOL_PERMANENT ? 0 : 1].push_back(block);
    return block;
}

void* jpegAllocSmall(j_common_ptr cinfo, int pool, size_t size)
{
    return jpegAllocate(cinfo, pool, size);
}

// Allocates the table of row pointers first and then each row as a block of its own, so the rows
// need not follow one another in memory.
JSAMPARRAY jpegAllocSarray(j_common_ptr cinfo, int pool, JDIMENSION samplesPerRow, JDIMENSION rows)
{
    auto* array = static_cast<JSAMPARRAY>(jpegAllocate(cinfo, pool, sizeof(JSAMPROW) * rows));
    if (array == nullptr)
        return nullptr;
    for (JDIMENSION r = 0; r < rows; ++r)
        array[r] = static_cast<JSAMPROW>(jpegAllocate(cinfo, pool, samplesPerRow));
    return array;
}

void jpegCreate(j_common_ptr cinfo, size_t structSize, bool decompressor)
{
    // Like the library: keep the error manager and client data set before creation.
    auto* err = cinfo->err;
    auto* clientData = cinfo->client_data;
    // Clears the caller's whole struct, so codec and mem are null from here on. If the codec
    // cannot be allocated they stay null, and jpeg_read_header later reports the failure.
    std::memset(static_cast<void*>(cinfo), 0, structSize);
    cinfo->err = err;
    cinfo->client_data = clientData;
    cinfo->is_decompressor = decompressor ? TRUE : FALSE;
    auto* codec = new (std::nothrow) JpegCodec();
    if (codec == nullptr)
        return;
    codec->manager.alloc_small = jpegAllocSmall;
    codec->manager.alloc_sarray = jpegAllocSarray;
    cinfo->codec = codec;
    cinfo->mem = &codec->manager;
}

// The blocks are freed before the codec because the lists that name them belong to it. Clearing
// both pointers turns a second call into a no-op.
void jpegDestroy(j_common_ptr cinfo)
{
    if (auto* codec = codecOf(cinfo))
    {
        for (auto& pool : codec->blocks)
            for (void* block : pool)
                std::free(block);
        delete codec;
    }
    cinfo->codec = nullptr;
    cinfo->mem = nullptr;
}

// The handler may be absent or may return, unlike in pngFail, so callers must still return a
// failure result of their own.
void jpegFail(j_common_ptr cinfo)
{
    if (cinfo->err != nullptr && cinfo->err->error_exit != nullptr)
        cinfo->err->error_exit(cinfo);
}

// Hands the encoded bytes to the destination manager in the pieces it has room for.
int jpegPut(j_compress_ptr cinfo, const unsigned char* data, size_t size)
{
    auto* dest = cinfo->dest;
    while (size > 0)
    {
        // When the buffer is full the destination manager empties it and must set next_output_byte
        // and free_in_buffer anew, or the loop cannot advance. With 4 bytes free, 10 bytes go out
        // as 4, then a flush, then the other 6 if they fit.
        if (dest->free_in_buffer == 0 && ! dest->empty_output_buffer(cinfo))
            return 0;
        const size_t n = size < dest->free_in_buffer ? size : dest->free_in_buffer;
        std::memcpy(dest->next_output_byte, data, n);
        dest->next_output_byte += n;
        dest->free_in_buffer -= n;
        data += n;
        size -= n;
    }
    return 1;
}

// Context for the JPEG write callback. The callback has no return value, so ok carries a failed
// write back to jpeg_finish_compress.
struct JpegWrite
{
    j_compress_ptr cinfo;
    bool ok;
};

void jpegWriteCallback(void* context, void* data, int size)
{
    auto* w = static_cast<JpegWrite*>(context);
    // After one failed write the remaining pieces are dropped, because output with a gap would be
    // useless; ok does not turn true again.
    if (w->ok && size > 0)
        w->ok = jpegPut(w->cinfo, static_cast<const unsigned char*>(data), size_t(size)) != 0;
}

struct PngWrite
{
    png_structp png;
};

void pngWriteCallback(void* context, void* data, int size)
{
    auto* w = static_cast<PngWrite*>(context);
    if (size > 0 && w->png->write_fn != nullptr)
        w->png->write_fn(w->png, static_cast<png_bytep>(data), png_size_t(size));
}

} // namespace

extern "C" {

// PNG reading --------------------------------------------------------------------------------

png_structp png_create_read_struct(png_const_charp, void* error_ptr, png_error_ptr error_fn, png_error_ptr warning_fn)
{
    return createPng(error_ptr, error_fn, warning_fn, false);
}

png_structp png_create_write_struct(png_const_charp, void* error_ptr, png_error_ptr error_fn, png_error_ptr warning_fn)
{
    return createPng(error_ptr, error_fn, warning_fn, true);
}

png_infop png_create_info_struct(png_structp png)
{
    // The braces zero the struct, so valid has no tRNS flag until such a chunk has been read.
    return png != nullptr ? new (std::nothrow) png_info {} : nullptr;
}

void png_destroy_read_struct(png_structpp png, png_infopp info, png_infopp end_info)
{
    // The end info goes in a call of its own, with no read struct, because destroyPng takes one
    // info at a time.
    destroyPng(nullptr, end_info);
    destroyPng(png, info);
}

void png_destroy_write_struct(png_structpp png, png_infopp info)
{
    destroyPng(png, info);
}

void png_set_error_fn(png_structp png, void* error_ptr, png_error_ptr error_fn, png_error_ptr warning_fn)
{
    png->error_ptr = error_ptr;
    png->error_fn = error_fn;
    png->warning_fn = warning_fn;
}

// Has to be called before png_read_info, which pulls the whole stream through this callback and
// fails without it.
void png_set_read_fn(png_structp png, void* io_ptr, png_rw_ptr read_fn)
{
    png->io_ptr = io_ptr;
    png->read_fn = read_fn;
}

void png_set_write_fn(png_structp png, void* io_ptr, png_rw_ptr write_fn, png_flush_ptr)
{
    png->io_ptr = io_ptr;
    png->write_fn = write_fn;
}

void* png_get_io_ptr(png_structp png)
{
    return png->io_ptr;
}

// Reads and decodes the complete picture, not just the header; png_read_image afterwards only
// copies rows out of the codec.
void png_read_info(png_structp png, png_infop info)
{
    // The decoding leaves nothing to clean up behind it when the error handler jumps away.
    if (! decodePng(png, info))
        pngFail(png, "PNG data cannot be decoded");
}

// Each output pointer may be null. Depth and colour type are those of the file's header, not of
// the decoded rows: a 16-bit file reports 16 here although png_read_image delivers 8-bit RGBA.
png_uint_32 png_get_IHDR(png_structp, png_infop info, png_uint_32* width, png_uint_32* height, int* bit_depth,
                         int* color_type, int* interlace_type, int* compression_type, int* filter_type)
{
    if (width != nullptr) *width = info->width;
    if (height != nullptr) *height = info->height;
    if (bit_depth != nullptr) *bit_depth = info->bit_depth;
    if (color_type != nullptr) *color_type = info->color_type;
    if (interlace_type != nullptr) *interlace_type = info->interlace_type;
    if (compression_type != nullptr) *compression_type = PNG_COMPRESSION_TYPE_BASE;
    if (filter_type != nullptr) *filter_type = PNG_FILTER_TYPE_BASE;
    return 1;
}

png_uint_32 png_get_valid(png_structp, png_infop info, png_uint_32 flag)
{
    return info->valid & flag;
}

png_uint_32 png_get_tRNS(png_structp, png_infop info, png_bytep* trans_alpha, int* num_trans, png_color_16p* trans_color)
{
    // The transparency itself is applied by the decoder; the caller only asks whether there is one.
    if (trans_alpha != nullptr) *trans_alpha = nullptr;
    if (trans_color != nullptr) *trans_color = nullptr;
    if (num_trans != nullptr) *num_trans = info->num_trans;
    return info->valid & PNG_INFO_tRNS;
}

// The decoder always gives 8-bit RGBA, the result of the transformations the framework asks for.
void png_set_strip_16(png_structp) {}
void png_set_expand(png_structp) {}
void png_set_gray_to_rgb(png_structp) {}
void png_set_add_alpha(png_structp, png_uint_32, int) {}

// The caller supplies one pointer per image row, each with room for width * 4 bytes; a picture 100
// pixels wide needs 400 bytes per row.
void png_read_image(png_structp png, png_bytepp rows)
{
    auto* codec = static_cast<PngCodec*>(png->codec);
    const size_t stride = size_t(codec->image.width) * 4;
    for (unsigned y = 0; y < codec->image.height; ++y)
        std::memcpy(rows[y], codec->image.pixels.data() + stride * y, stride);
}

// Nothing is left to read, since readPngStream has already gone through to IEND.
void png_read_end(png_structp, png_infop) {}

// PNG writing --------------------------------------------------------------------------------

void png_set_IHDR(png_structp png, png_infop info, png_uint_32 width, png_uint_32 height, int bit_depth,
                  int color_type, int interlace_type, int, int)
{
    info->width = width;
    info->height = height;
    info->bit_depth = bit_depth;
    info->color_type = color_type;
    info->interlace_type = interlace_type;
    auto* codec = static_cast<PngCodec*>(png->codec);
    codec->image.width = width;
    codec->image.height = height;
    // The alpha bit of the colour type decides how many bytes per pixel the incoming rows are read
    // with: RGBA (6) has it and gives 4, RGB (2) does not and gives 3.
    codec->image.channels = (color_type & PNG_COLOR_MASK_ALPHA) != 0 ? 4 : 3;
    // Starts the row collection afresh, so the size must be set before the first call of
    // png_write_rows.
    codec->rowsDone = 0;
    codec->image.pixels.clear();
}

void png_set_sBIT(png_structp, png_infop, png_color_8p) {}
void png_set_shift(png_structp, png_color_8p) {}
void png_set_packing(png_structp) {}
// Writes no bytes; the header goes out together with the pixels in png_write_end.
void png_write_info(png_structp, png_infop) {}

// Copies the rows, so the caller may reuse its memory at once, and may be called repeatedly with
// parts of the picture. Rows beyond the declared height are ignored.
void png_write_rows(png_structp png, png_bytepp rows, png_uint_32 num_rows)
{
    auto* codec = static_cast<PngCodec*>(png->codec);
    const size_t stride = size_t(codec->image.width) * codec->image.channels;
    for (png_uint_32 r = 0; r < num_rows && codec->rowsDone < codec->image.height; ++r, ++codec->rowsDone)
        codec->image.pixels.insert(codec->image.pixels.end(), rows[r], rows[r] + stride);
}

void png_write_end(png_structp png, png_infop)
{
    auto* codec = static_cast<PngCodec*>(png->codec);
    auto& image = codec->image;
    // The encoder reads height full rows from the buffer, so an incomplete picture must not reach
    // it.
    if (image.width == 0 || image.height == 0 || codec->rowsDone != image.height)
        return;
    PngWrite w { png };
    // The last argument is the distance between rows in bytes, which equals the packed row size
    // used when the rows were collected.
    stbi_write_png_to_func(pngWriteCallback, &w, int(image.width), int(image.height), int(image.channels),
                           image.pixels.data(), int(image.width * image.channels));
}

// JPEG reading -------------------------------------------------------------------------------

void jpeg_CreateDecompress(j_decompress_ptr cinfo, int, size_t structsize)
{
    // The cast requires the decompress and compress structs to begin with the fields of the common
    // struct, codec included, since the shared helpers reach them through that type.
    jpegCreate(reinterpret_cast<j_common_ptr>(cinfo), structsize, true);
}

void jpeg_CreateCompress(j_compress_ptr cinfo, int, size_t structsize)
{
    jpegCreate(reinterpret_cast<j_common_ptr>(cinfo), structsize, false);
}

void jpeg_destroy_decompress(j_decompress_ptr cinfo)
{
    jpegDestroy(reinterpret_cast<j_common_ptr>(cinfo));
}

void jpeg_destroy_compress(j_compress_ptr cinfo)
{
    jpegDestroy(reinterpret_cast<j_common_ptr>(cinfo));
}

// Decodes the complete picture at once from the source manager's current buffer. No further input
// is requested, so that buffer must already hold the whole encoded stream.
int jpeg_read_header(j_decompress_ptr cinfo, boolean)
{
    auto* common = reinterpret_cast<j_common_ptr>(cinfo);
    auto* codec = codecOf(common);
    auto* src = cinfo->src;
    if (codec == nullptr || src == nullptr || src->next_input_byte == nullptr || src->bytes_in_buffer > size_t(0x7fffffff))
    {
        jpegFail(common);
        // Reached only if the error handler is missing or returns.
        return 0;
    }
    int w = 0, h = 0, n = 0;
    // The final 3 asks for RGB output; n receives the number of components in the file.
    stbi_uc* pixels = stbi_load_from_memory(src->next_input_byte, int(src->bytes_in_buffer), &w, &h, &n, 3);
    if (pixels == nullptr)
    {
        jpegFail(common);
        return 0;
    }
    codec->image.width = unsigned(w);
    codec->image.height = unsigned(h);
    codec->image.channels = 3;
    codec->image.pixels.assign(pixels, pixels + size_t(w) * size_t(h) * 3);
    stbi_image_free(pixels);
    cinfo->image_width = cinfo->output_width = JDIMENSION(w);
    cinfo->image_height = cinfo->output_height = JDIMENSION(h);
    // num_components describes the file and output_components the rows handed out: a greyscale
    // JPEG reports 1 and 3.
    cinfo->num_components = n;
    cinfo->jpeg_color_space = n == 1 ? JCS_GRAYSCALE : JCS_YCbCr;
    cinfo->out_color_space = JCS_RGB;
    cinfo->output_components = 3;
    // This is the read position of jpeg_read_scanlines, which continues from it on each call.
    cinfo->output_scanline = 0;
    return 1; // JPEG_HEADER_OK
}

// The output size was already set by jpeg_read_header.
void jpeg_calc_output_dimensions(j_decompress_ptr) {}

boolean jpeg_start_decompress(j_decompress_ptr cinfo)
{
    auto* codec = codecOf(reinterpret_cast<j_common_ptr>(cinfo));
    // The width is still 0 when no header has been read successfully, so that case gives FALSE.
    return codec != nullptr && codec->image.width > 0 ? TRUE : FALSE;
}

JDIMENSION jpeg_read_scanlines(j_decompress_ptr cinfo, JSAMPARRAY scanlines, JDIMENSION max_lines)
{
    auto* codec = codecOf(reinterpret_cast<j_common_ptr>(cinfo));
    if (codec == nullptr)
        return 0;
    const size_t stride = size_t(codec->image.width) * 3;
    JDIMENSION done = 0;
    // Stops at the last row, so fewer rows than asked for may come back: with 10 rows, position 8
    // and max_lines 4, the result is 2, and the next call gives 0.
    while (done < max_lines && cinfo->output_scanline < codec->image.height)
    {
        std::memcpy(scanlines[done], codec->image.pixels.data() + stride * cinfo->output_scanline, stride);
        ++cinfo->output_scanline;
        ++done;
    }
    return done;
}

boolean jpeg_finish_decompress(j_decompress_ptr cinfo)
{
    // The whole buffer was the image.
    if (auto* src = cinfo->src)
    {
        src->next_input_byte += src->bytes_in_buffer;
        src->bytes_in_buffer = 0;
    }
    return TRUE;
}

boolean jpeg_resync_to_restart(j_decompress_ptr, int)
{
    return TRUE;
}

// JPEG writing -------------------------------------------------------------------------------

void jpeg_set_defaults(j_compress_ptr cinfo)
{
    // Overwrites the quality, so jpeg_set_quality has to come after this call.
    cinfo->quality = 75;
}

void jpeg_set_quality(j_compress_ptr cinfo, int quality, boolean)
{
    // Clamps to 1 to 100: 0 becomes 1 and 150 becomes 100.
    cinfo->quality = quality < 1 ? 1 : quality > 100 ? 100 : quality;
}

// Takes over size and component count from cinfo, which must be filled in before, and empties the
// row collection.
void jpeg_start_compress(j_compress_ptr cinfo, boolean)
{
    auto* codec = codecOf(reinterpret_cast<j_common_ptr>(cinfo));
    if (codec == nullptr)
        return;
    codec->image.width = cinfo->image_width;
    codec->image.height = cinfo->image_height;
    // One component stays greyscale; otherwise the rows are read as three bytes per pixel.
    codec->image.channels = cinfo->input_components == 1 ? 1 : 3;
    codec->image.pixels.clear();
    cinfo->next_scanline = 0;
    // The destination manager sets up its buffer here, although the first encoded bytes reach it
    // only in jpeg_finish_compress.
    if (cinfo->dest != nullptr && cinfo->dest->init_destination != nullptr)
        cinfo->dest->init_destination(cinfo);
}

// Only collects copies of the rows; the encoder needs the whole picture and runs in
// jpeg_finish_compress. Rows past image_height are not taken, and the result tells how many were.
JDIMENSION jpeg_write_scanlines(j_compress_ptr cinfo, JSAMPARRAY scanlines, JDIMENSION num_lines)
{
    auto* codec = codecOf(reinterpret_cast<j_common_ptr>(cinfo));
    if (codec == nullptr)
        return 0;
    const size_t stride = size_t(codec->image.width) * codec->image.channels;
    JDIMENSION done = 0;
    while (done < num_lines && cinfo->next_scanline < cinfo->image_height)
    {
        codec->image.pixels.insert(codec->image.pixels.end(), scanlines[done], scanlines[done] + stride);
        ++cinfo->next_scanline;
        ++done;
    }
    return done;
}

void jpeg_finish_compress(j_compress_ptr cinfo)
{
    auto* common = reinterpret_cast<j_common_ptr>(cinfo);
    auto* codec = codecOf(common);
    // Encoding needs all the rows, because the encoder reads width * height pixels from the
    // buffer. A missing row is an error here, whereas png_write_end returns quietly.
    if (codec == nullptr || cinfo->dest == nullptr || codec->image.width == 0
        || cinfo->next_scanline != cinfo->image_height)
    {
        jpegFail(common);
        return;
    }
    JpegWrite w { cinfo, true };
    const auto& image = codec->image;
    // Two failures are told apart: the encoder's own result, and w.ok for a destination that
    // refused bytes, which the encoder itself does not learn of.
    if (! stbi_write_jpg_to_func(jpegWriteCallback, &w, int(image.width), int(image.height), int(image.channels),
                                 image.pixels.data(), cinfo->quality)
        || ! w.ok)
    {
        jpegFail(common);
        return;
    }
    // Runs only after success and comes last, because jpegPut may leave a partly filled buffer
    // that the destination manager still has to deliver.
    if (cinfo->dest->term_destination != nullptr)
        cinfo->dest->term_destination(cinfo);
}

} // extern "C"
