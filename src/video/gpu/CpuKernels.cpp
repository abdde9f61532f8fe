/*
 * Turns planar YUV pictures into RGBA and mixes two byte arrays by a weight. A conversion looks up
 * a libswscale context by kind and by source and target size, sets one up on the first use of that
 * combination, then scales and converts in one pass. The blend keeps no state. The cache takes no
 * lock, so calls on one cache must not overlap.
 */
#include "CpuKernels.h"

extern "C" {
#include <libswscale/swscale.h>
}

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {
enum Kind
{
    YuvToRgba = 1,
};
// One per frame size of the two decks: a handful at a time.
constexpr int kMaxContexts = 8;
} // namespace

CpuScalerCache::~CpuScalerCache()
{
    for (SwsContext *context : std::as_const(m_contexts))
        sws_freeContext(context);
}

// The cache keeps ownership, and a later call may free the returned pointer, so use it before
// asking for another.
SwsContext *CpuScalerCache::context(const Key &key)
{
    if (SwsContext *found = m_contexts.value(key))
        return found;
    // A ninth distinct key empties the whole cache; sizes still in use are set up again on their
    // next call.
    if (m_contexts.size() >= kMaxContexts) {
        for (SwsContext *context : std::as_const(m_contexts))
            sws_freeContext(context);
        m_contexts.clear();
    }
    SwsContext *created = nullptr;
    if (key.kind == YuvToRgba) {
        // The default flags (bicubic): within 2/255 of the shader's formula; the accurate-rounding
        // flags would cost thirty times more.
        created = sws_getContext(key.sw, key.sh, AV_PIX_FMT_YUV420P, key.tw, key.th, AV_PIX_FMT_RGBA,
                                 SWS_BICUBIC, nullptr, nullptr, nullptr);
        // Brightness 0 with contrast and saturation at 1 << 16, which is 1.0 in 16.16 fixed point,
        // leaves the picture unadjusted.
        if (created) {
            const int *bt709 = sws_getCoefficients(SWS_CS_ITU709);
            // Source limited (video) range, target full range: the shader's 1.1643 x (y - 16/255).
            sws_setColorspaceDetails(created, bt709, 0, bt709, 1, 0, 1 << 16, 1 << 16);
        }
    } else {
        created = sws_getContext(key.sw, key.sh, AV_PIX_FMT_RGBA, key.tw, key.th, AV_PIX_FMT_RGBA,
                                 SWS_BILINEAR, nullptr, nullptr, nullptr);
    }
    // A failure is not stored, so the next call with this key tries again.
    if (created)
        m_contexts.insert(key, created);
    return created;
}

bool CpuScalerCache::convertYuv420(const uchar *const planes[3], const int strides[3], QSize source,
                                   uchar *rgba, int rgbaStride, QSize target)
{
    SwsContext *sws = context({YuvToRgba, source.width(), source.height(), target.width(), target.height()});
    if (!sws)
        return false;
    uchar *dst[4] = {rgba, nullptr, nullptr, nullptr};
    const int dstStride[4] = {rgbaStride, 0, 0, 0};
    const uchar *src[4] = {planes[0], planes[1], planes[2], nullptr};
    const int srcStride[4] = {strides[0], strides[1], strides[2], 0};
    // sws_scale returns the number of rows written; zero or a negative error counts as failure.
    return sws_scale(sws, src, srcStride, 0, source.height(), dst, dstStride) > 0;
}

void cpuBlendBytes(const uchar *a, const uchar *b, uchar *out, qsizetype bytes, int weight)
{
    weight = qBound(0, weight, 256);
    qsizetype i = 0;
#if defined(__SSE2__)
    // Sixteen bytes a step: widened to 16 bits, a x (256 - w) + b x w + 128 never passes 65535.
    const __m128i zero = _mm_setzero_si128();
    const __m128i wb = _mm_set1_epi16(short(weight));
    const __m128i wa = _mm_set1_epi16(short(256 - weight));
    const __m128i round = _mm_set1_epi16(128);
    // Both inputs are loaded before the store, so out may be the same array as a or b.
    for (; i + 16 <= bytes; i += 16) {
        const __m128i va = _mm_loadu_si128(reinterpret_cast<const __m128i *>(a + i));
        const __m128i vb = _mm_loadu_si128(reinterpret_cast<const __m128i *>(b + i));
        __m128i lo = _mm_add_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(va, zero), wa),
                                   _mm_mullo_epi16(_mm_unpacklo_epi8(vb, zero), wb));
        __m128i hi = _mm_add_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(va, zero), wa),
                                   _mm_mullo_epi16(_mm_unpackhi_epi8(vb, zero), wb));
        lo = _mm_srli_epi16(_mm_add_epi16(lo, round), 8);
        hi = _mm_srli_epi16(_mm_add_epi16(hi, round), 8);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + i), _mm_packus_epi16(lo, hi));
    }
#endif
    // Takes the last bytes, or all of them without SSE2, with the same rounding: 10 and 20 at
    // weight 64 give (1920 + 1280 + 128) >> 8 = 13.
    for (; i < bytes; ++i)
        out[i] = uchar((a[i] * (256 - weight) + b[i] * weight + 128) >> 8);
}
