/* The part of the JPEG library's interface that the framework's JPEG reader and writer call, for
 * the Windows build, where Debian ships no JPEG library for MinGW. ImageCodecs.cpp implements it
 * over stb_image and stb_image_write (Debian's libstb-dev): reading decodes the whole image to
 * 8-bit RGB at jpeg_read_header, writing collects the scanlines and encodes them at
 * jpeg_finish_compress. Failures go to err->error_exit, as with the library.
 *
 * The framework includes this header inside a namespace of its own, so it holds only
 * declarations (with C linkage). */
#ifndef TAVRIN_JPEGLIB_COMPAT_H
#define TAVRIN_JPEGLIB_COMPAT_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

typedef unsigned char boolean; /* the same type as the Windows headers' boolean */
typedef unsigned char JSAMPLE;
typedef JSAMPLE* JSAMPROW;
typedef JSAMPROW* JSAMPARRAY;
typedef unsigned int JDIMENSION;
typedef unsigned char JOCTET;

#define JPOOL_PERMANENT 0
#define JPOOL_IMAGE 1

typedef enum { JCS_UNKNOWN, JCS_GRAYSCALE, JCS_RGB, JCS_YCbCr, JCS_CMYK, JCS_YCCK } J_COLOR_SPACE;
typedef enum { JDCT_ISLOW, JDCT_IFAST, JDCT_FLOAT } J_DCT_METHOD;

typedef struct jpeg_common_struct* j_common_ptr;
typedef struct jpeg_decompress_struct* j_decompress_ptr;
typedef struct jpeg_compress_struct* j_compress_ptr;

struct jpeg_error_mgr
{
    void (*error_exit)(j_common_ptr cinfo);
    void (*emit_message)(j_common_ptr cinfo, int msg_level);
    void (*output_message)(j_common_ptr cinfo);
    void (*format_message)(j_common_ptr cinfo, char* buffer);
    void (*reset_error_mgr)(j_common_ptr cinfo);
    int msg_code;
};

struct jpeg_memory_mgr
{
    void* (*alloc_small)(j_common_ptr cinfo, int pool_id, size_t sizeofobject);
    JSAMPARRAY (*alloc_sarray)(j_common_ptr cinfo, int pool_id, JDIMENSION samplesperrow, JDIMENSION numrows);
};

struct jpeg_source_mgr
{
    const JOCTET* next_input_byte;
    size_t bytes_in_buffer;
    void (*init_source)(j_decompress_ptr cinfo);
    boolean (*fill_input_buffer)(j_decompress_ptr cinfo);
    void (*skip_input_data)(j_decompress_ptr cinfo, long num_bytes);
    boolean (*resync_to_restart)(j_decompress_ptr cinfo, int desired);
    void (*term_source)(j_decompress_ptr cinfo);
};

struct jpeg_destination_mgr
{
    JOCTET* next_output_byte;
    size_t free_in_buffer;
    void (*init_destination)(j_compress_ptr cinfo);
    boolean (*empty_output_buffer)(j_compress_ptr cinfo);
    void (*term_destination)(j_compress_ptr cinfo);
};

/* The fields every object starts with, in the library's order. */
#define TAVRIN_JPEG_COMMON_FIELDS \
    struct jpeg_error_mgr* err;   \
    struct jpeg_memory_mgr* mem;  \
    void* progress;               \
    void* client_data;            \
    boolean is_decompressor;      \
    void* codec /* the implementation's own state */

struct jpeg_common_struct
{
    TAVRIN_JPEG_COMMON_FIELDS;
};

struct jpeg_decompress_struct
{
    TAVRIN_JPEG_COMMON_FIELDS;
    struct jpeg_source_mgr* src;
    JDIMENSION image_width, image_height;
    int num_components;
    J_COLOR_SPACE jpeg_color_space, out_color_space;
    JDIMENSION output_width, output_height;
    int output_components;
    JDIMENSION output_scanline;
};

struct jpeg_compress_struct
{
    TAVRIN_JPEG_COMMON_FIELDS;
    struct jpeg_destination_mgr* dest;
    JDIMENSION image_width, image_height;
    int input_components;
    J_COLOR_SPACE in_color_space;
    boolean write_JFIF_header;
    unsigned short X_density, Y_density;
    J_DCT_METHOD dct_method;
    boolean optimize_coding;
    int quality;
    JDIMENSION next_scanline;
};

void jpeg_CreateDecompress(j_decompress_ptr cinfo, int version, size_t structsize);
void jpeg_CreateCompress(j_compress_ptr cinfo, int version, size_t structsize);
#define jpeg_create_decompress(cinfo) jpeg_CreateDecompress((cinfo), 62, sizeof(struct jpeg_decompress_struct))
#define jpeg_create_compress(cinfo) jpeg_CreateCompress((cinfo), 62, sizeof(struct jpeg_compress_struct))
void jpeg_destroy_decompress(j_decompress_ptr cinfo);
void jpeg_destroy_compress(j_compress_ptr cinfo);

int jpeg_read_header(j_decompress_ptr cinfo, boolean require_image);
void jpeg_calc_output_dimensions(j_decompress_ptr cinfo);
boolean jpeg_start_decompress(j_decompress_ptr cinfo);
JDIMENSION jpeg_read_scanlines(j_decompress_ptr cinfo, JSAMPARRAY scanlines, JDIMENSION max_lines);
boolean jpeg_finish_decompress(j_decompress_ptr cinfo);
boolean jpeg_resync_to_restart(j_decompress_ptr cinfo, int desired);

void jpeg_set_defaults(j_compress_ptr cinfo);
void jpeg_set_quality(j_compress_ptr cinfo, int quality, boolean force_baseline);
void jpeg_start_compress(j_compress_ptr cinfo, boolean write_all_tables);
JDIMENSION jpeg_write_scanlines(j_compress_ptr cinfo, JSAMPARRAY scanlines, JDIMENSION num_lines);
void jpeg_finish_compress(j_compress_ptr cinfo);

#ifdef __cplusplus
}
#endif

#endif
