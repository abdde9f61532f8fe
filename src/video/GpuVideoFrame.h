#pragma once
// The picture that travels between all video objects: a counted reference to an RGBA 8-bit
// texture on the shared device, and its size. Producers overwrite their texture with the next
// frame, so receivers use it at once.
//
// `sources` says what the picture shows: the serial numbers of the decoded or loaded pictures
// in it (0: none or not known). A producer gives each new picture a new serial in the first
// place; a mix carries those of its inputs. A consumer that samples the program (the stream)
// can so tell a picture with something new in it from a redraw of what it already had.

#include "gpu/GpuResources.h"

#include <QMetaType>
#include <QSize>

#include <algorithm>
#include <array>
#include <atomic>

using GpuPictureSources = std::array<quint64, 2>;

struct GpuVideoFrame
{
    GpuRef<GpuTexture2D> texture;
    QSize size;
    GpuPictureSources sources{};

    bool isValid() const { return texture && size.isValid() && !size.isEmpty(); }

    // A serial no other picture of this process has; never 0.
    static quint64 newSerial()
    {
        static std::atomic<quint64> next{1};
        return next.fetch_add(1, std::memory_order_relaxed);
    }

    // The sources of a mix of `a` over `b`: a's first, then what b adds, as long as there is room.
    static GpuPictureSources mixedSources(const GpuPictureSources &a, const GpuPictureSources &b)
    {
        GpuPictureSources mixed{};
        size_t n = 0;
        for (const GpuPictureSources *from : {&a, &b})
            for (quint64 serial : *from)
                if (serial && n < mixed.size() && std::find(mixed.begin(), mixed.begin() + n, serial) == mixed.begin() + n)
                    mixed[n++] = serial;
        return mixed;
    }
};

Q_DECLARE_METATYPE(GpuVideoFrame)
