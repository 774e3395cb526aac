/* Out: the H.264 video decoder library of zovchat (libOut.so).
 *
 * Takes one compressed frame at a time (one Annex B access unit, as In
 * produces it) and gives the picture as 24-bit pixels in the layout of a
 * 24-bit Windows DIB: bytes blue, green, red; rows of width x 3 bytes; rows
 * bottom-up (the lowest picture row first) unless the caller asks for top-down
 * rows. Frames are given out as soon as they are decoded (low delay).
 *
 * A decoder only accepts the video mode sizes (160x120, 176x144, 320x240,
 * 352x288, 640x480) and only pictures of the size it was created for; it never
 * writes more than the capacity it is given. After a start, a decoding error
 * or a stream that skipped a frame it needs, it gives no pictures until the
 * next key frame, so a receiver never shows a damaged picture.
 *
 * One decoder handle is used by one thread at a time; different handles may be
 * used from different threads at once. No function throws or aborts.
 */
#ifndef ZOV_LIBS_OUT_OUT_H
#define ZOV_LIBS_OUT_OUT_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__GNUC__)
#define ZOV_OUT_API __attribute__((visibility("default")))
#else
#define ZOV_OUT_API
#endif

/* Result codes of DecodeH264Data. */
enum {
    ZOV_H264_DEC_OK = 0,                /* success; a size of 0 means no picture yet */
    ZOV_H264_DEC_BAD_ARGUMENT = -1,     /* null handle or pointer, bad layout value */
    ZOV_H264_DEC_OUTPUT_TOO_SMALL = -2, /* the picture does not fit the capacity */
    ZOV_H264_DEC_CORRUPT = -3,          /* damaged data, or a picture of another size */
    ZOV_H264_DEC_NEED_KEY_FRAME = -4    /* frame skipped: waiting for a key frame */
};

/* Row orders of the picture written by DecodeH264Data. */
enum {
    ZOV_H264_ROWS_TOP_DOWN = 0, /* first row in memory is the top of the picture */
    ZOV_H264_ROWS_BOTTOM_UP = 1 /* Windows DIB order; what the client passes */
};

/* The largest picture any decoder gives: 640 x 480 x 3 bytes. */
#define ZOV_H264_MAX_PICTURE_BYTES 921600

typedef struct ZovH264Decoder ZovH264Decoder;

/* Creates a decoder for pictures of width x height; null when the size is not
 * a video mode size or the codec cannot be opened. */
ZOV_OUT_API ZovH264Decoder* CreateH264Decoder(int32_t width, int32_t height);

/* Decodes one compressed frame of inputLength bytes. *outputLength holds the
 * capacity of output on entry and the picture size (width x height x 3) on
 * return, or 0 when no picture was produced (always 0 on failure). rowOrder is
 * one of ZOV_H264_ROWS_*. Returns one of ZOV_H264_DEC_*. */
ZOV_OUT_API int32_t DecodeH264Data(ZovH264Decoder* decoder, const uint8_t* input,
                                   int32_t inputLength, uint8_t* output, int32_t* outputLength,
                                   int32_t rowOrder);

/* Frees the decoder; null is ignored. */
ZOV_OUT_API void DeleteH264Decoder(ZovH264Decoder* decoder);

#ifdef __cplusplus
}
#endif

#endif /* ZOV_LIBS_OUT_OUT_H */
