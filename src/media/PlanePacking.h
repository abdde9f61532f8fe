#pragma once
// Row kernels that move decoded samples into the layouts the desk's frames travel in, written
// with SSE2 where the machine has it: a 4K picture is 8 million samples, 25 or 50 times a
// second, on a core the decoder needs too. Pure functions on caller-owned rows; thread-safe.

#include <cstddef>
#include <cstdint>

namespace PlanePacking {

// 10-bit samples (in the low bits of 16) to 16-bit ones over the whole range, as P016 holds
// them: 0 stays 0 and 1023 becomes 65535. Bits above the tenth are ignored.
void widen10To16(const std::uint16_t *src, std::uint16_t *dst, std::size_t count);

// Two 10-bit chroma rows to one interleaved 16-bit row (U, V, U, V, ...), as P016 holds them.
void interleave10To16(const std::uint16_t *u, const std::uint16_t *v, std::uint16_t *dst, std::size_t count);

} // namespace PlanePacking
