#include "PlanePacking.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace PlanePacking {

namespace {

inline std::uint16_t widen(std::uint16_t s)
{
    s &= 0x3ff;
    return std::uint16_t((s << 6) | (s >> 4));
}

#if defined(__SSE2__)
inline __m128i widen8(__m128i s)
{
    s = _mm_and_si128(s, _mm_set1_epi16(0x3ff));
    return _mm_or_si128(_mm_slli_epi16(s, 6), _mm_srli_epi16(s, 4));
}
#endif

} // namespace

void widen10To16(const std::uint16_t *src, std::uint16_t *dst, std::size_t count)
{
    std::size_t i = 0;
#if defined(__SSE2__)
    for (; i + 16 <= count; i += 16) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(src + i));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(src + i + 8));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(dst + i), widen8(a));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(dst + i + 8), widen8(b));
    }
#endif
    for (; i < count; ++i)
        dst[i] = widen(src[i]);
}

void interleave10To16(const std::uint16_t *u, const std::uint16_t *v, std::uint16_t *dst, std::size_t count)
{
    std::size_t i = 0;
#if defined(__SSE2__)
    for (; i + 8 <= count; i += 8) {
        const __m128i a = widen8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(u + i)));
        const __m128i b = widen8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(v + i)));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(dst + 2 * i), _mm_unpacklo_epi16(a, b));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(dst + 2 * i + 8), _mm_unpackhi_epi16(a, b));
    }
#endif
    for (; i < count; ++i) {
        dst[2 * i] = widen(u[i]);
        dst[2 * i + 1] = widen(v[i]);
    }
}

} // namespace PlanePacking
