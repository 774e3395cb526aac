/* In: the H.264 video encoder library of zovchat (libIn.so).
 *
 * Pictures go in as 24-bit pixels in the capture layout: the layout of a
 * 24-bit Windows DIB, that is rows stored bottom-up (the first row in memory is
 * the lowest row of the picture), each pixel 3 bytes in the order blue, green,
 * red, and rows of exactly width x 3 bytes (every accepted width is a multiple
 * of 4). Compressed frames come out as one H.264 access unit in Annex B form
 * (start codes), constrained baseline profile, no B-frames, one output frame
 * per input picture; every key frame is an IDR picture preceded by its SPS and
 * PPS, so a receiver can start decoding at any key frame.
 *
 * One encoder handle is used by one thread at a time; different handles may be
 * used from different threads at once. No function throws or aborts.
 */
#ifndef ZOV_LIBS_IN_IN_H
#define ZOV_LIBS_IN_IN_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__GNUC__)
#define ZOV_IN_API __attribute__((visibility("default")))
#else
#define ZOV_IN_API
#endif

/* Result codes of EncodeH264Data. */
enum {
    ZOV_H264_ENC_OK = 0,                /* success; a length of 0 means no frame */
    ZOV_H264_ENC_BAD_ARGUMENT = -1,     /* null handle or pointer, short input */
    ZOV_H264_ENC_OUTPUT_TOO_SMALL = -2, /* the frame does not fit the capacity */
    ZOV_H264_ENC_FAILED = -3            /* the codec refused the picture */
};

/* Defaults taken when an argument of CreateH264Encoder is 0 or below (for
 * speed: below 0, since 0 is the fastest setting). */
enum {
    ZOV_H264_DEFAULT_FRAME_RATE = 8,    /* frames per second */
    ZOV_H264_DEFAULT_KEY_INTERVAL = 10, /* frames from one key frame to the next */
    ZOV_H264_DEFAULT_RATE_KBYTES = 15,  /* kilobytes per second at 176 x 144 */
    ZOV_H264_DEFAULT_SPEED = 4          /* 0 fastest .. 9 slowest; default when below 0 */
};

typedef struct ZovH264Encoder ZovH264Encoder;

/* Creates an encoder for pictures of width x height, or returns null when the
 * size is not one of the video modes (160x120, 176x144, 320x240, 352x288,
 * 640x480) or the codec cannot be opened.
 *   frameRate    nominal frames per second the caller delivers (the client
 *                passes 0: the room's 8 frames per second); used for rate
 *                control only, frames are never dropped or repeated.
 *   keyInterval  a key frame starts the stream and then every keyInterval-th
 *                frame (the client passes 10: one every 1.25 s at 8 fps, the
 *                longest a receiver waits after a loss).
 *   rateKBytes   rate ceiling in kilobytes per second for a 176 x 144 picture
 *                (the client passes 15: 120 kbit/s); larger pictures get it
 *                scaled by their pixel count. Quality is constant (CRF 23)
 *                while the ceiling allows it.
 *   speed        0..9, from the fastest to the slowest and most compact search
 *                (x264 presets ultrafast..placebo); the client passes 4
 *                ("fast"). Values above 9 are taken as 9.
 */
ZOV_IN_API ZovH264Encoder* CreateH264Encoder(int32_t frameRate, int32_t keyInterval, int32_t width,
                                             int32_t height, int32_t rateKBytes, int32_t speed);

/* Encodes one picture of exactly width x height x 3 bytes (inputLength may be
 * larger; the rest is ignored, a shorter input is refused). *outputLength holds
 * the capacity of output on entry and the compressed length on return (0 on
 * every failure and when the codec produced no frame); *keyFrame (may be null)
 * is set to 1 for a key frame, else 0. Returns one of ZOV_H264_ENC_*. */
ZOV_IN_API int32_t EncodeH264Data(ZovH264Encoder* encoder, const uint8_t* input,
                                  int32_t inputLength, uint8_t* output, int32_t* outputLength,
                                  uint8_t* keyFrame);

/* Frees the encoder; null is ignored. */
ZOV_IN_API void DeleteH264Encoder(ZovH264Encoder* encoder);

#ifdef __cplusplus
}
#endif

#endif /* ZOV_LIBS_IN_IN_H */
