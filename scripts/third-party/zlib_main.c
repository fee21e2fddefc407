/* A small program around zlib, freestanding for the simulated CPU32: it compresses a text, inflates it
 * back, and leaves its results in globals for the run's script to check. zlib is built with Z_SOLO, so
 * the program hands it its own allocator over a fixed arena. */

#include "zlib.h"

/* zlib's own internal types, for the globals below. */
#include "deflate.h"
#include "inftrees.h"
#include "inflate.h"

#include <stddef.h>

/* The compiler may call these for block copies even in a freestanding build. */
void* memcpy(void* d, const void* s, size_t n) {
    unsigned char* p = d;
    const unsigned char* q = s;
    while (n--)
        *p++ = *q++;
    return d;
}

void* memmove(void* d, const void* s, size_t n) {
    unsigned char* p = d;
    const unsigned char* q = s;
    if (p < q) {
        while (n--)
            *p++ = *q++;
    } else {
        while (n--)
            p[n] = q[n];
    }
    return d;
}

void* memset(void* d, int c, size_t n) {
    unsigned char* p = d;
    while (n--)
        *p++ = (unsigned char)c;
    return d;
}

static unsigned char arena[96 * 1024];
static size_t used;

static voidpf arena_alloc(voidpf opaque, uInt items, uInt size) {
    (void)opaque;
    const size_t n = ((size_t)items * size + 7u) & ~(size_t)7u;
    if (n > sizeof arena - used)
        return Z_NULL;
    voidpf p = arena + used;
    used += n;
    return p;
}

static void arena_free(voidpf opaque, voidpf address) {
    (void)opaque;
    (void)address;
}

static const char text[] =
    "It is a truth universally acknowledged, that a single man in possession of a good fortune, must be "
    "in want of a wife. However little known the feelings or views of such a man may be on his first "
    "entering a neighbourhood, this truth is so well fixed in the minds of the surrounding families, "
    "that he is considered the rightful property of some one or other of their daughters.";

static unsigned char packed[512];
static unsigned char unpacked[sizeof text];

/* The streams start with the program's allocator in place. */
z_stream deflater = {.zalloc = arena_alloc, .zfree = arena_free, .opaque = Z_NULL, .data_type = Z_UNKNOWN};
z_stream inflater = {.zalloc = arena_alloc, .zfree = arena_free, .opaque = (voidpf)0x5A5A5A5A};
z_streamp const watched = &inflater;

/* One node of a Huffman tree, one of its unions on its own, and an inflate state. */
ct_data node = {{.freq = 7}, {.len = 3}};
__typeof__(((ct_data*)0)->fc) leaf = {.code = 0x1234};
inflate_mode mode = TYPE;

/* The results: set to a pattern the run replaces. */
volatile int deflate_status = -100;
volatile int inflate_status = -100;
volatile unsigned long packed_size = 0xFFFFFFFFul;
volatile unsigned long text_crc = 0xFFFFFFFFul;
volatile unsigned long text_adler = 0xFFFFFFFFul;
volatile short round_trip_ok = -1;
volatile signed char done = -1;
const char* volatile version = "unset";

__attribute__((section(".text.startup"))) void start(void) {
    const uInt size = (uInt)(sizeof text - 1);
    deflater.next_in = (z_const Bytef*)text;
    deflater.avail_in = size;
    deflater.next_out = packed;
    deflater.avail_out = sizeof packed;
    int status = deflateInit2(&deflater, 6, Z_DEFLATED, 9, 1, Z_DEFAULT_STRATEGY);
    if (status == Z_OK)
        status = deflate(&deflater, Z_FINISH);
    deflate_status = status;
    packed_size = deflater.total_out;

    inflater.next_in = packed;
    inflater.avail_in = (uInt)deflater.total_out;
    inflater.next_out = unpacked;
    inflater.avail_out = sizeof unpacked;
    status = inflateInit2(&inflater, 9);
    if (status == Z_OK)
        status = inflate(&inflater, Z_FINISH);
    inflate_status = status;

    short same = inflater.total_out == size;
    for (uInt i = 0; same && i < size; ++i)
        same = unpacked[i] == (unsigned char)text[i];
    round_trip_ok = same;
    text_crc = crc32(crc32(0L, Z_NULL, 0), (const Bytef*)text, size);
    text_adler = adler32(adler32(0L, Z_NULL, 0), (const Bytef*)text, size);
    version = zlibVersion();
    done = 1;
    for (;;) {
    }
}
