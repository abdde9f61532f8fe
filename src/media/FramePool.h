#pragma once
// Frames for the decoder to write its pictures into, whose memory comes back for the next
// picture of the same size once the last holder of a frame lets it go. A fresh 4K frame is
// 25 MB of new pages: the kernel zeroes every one of them on its first write, which cost more
// than packing the picture itself, 25 or 50 times a second on the cores the decoder needs.
//
// Thread: frame() is called by one decode thread; frames may be released on any thread, also
// after close() and after the pool's owner is gone (their memory is then freed).

#include <QVideoFrame>
#include <QVideoFrameFormat>

#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

class FramePool
{
public:
    // Keeps up to maxFree released blocks for reuse.
    static std::shared_ptr<FramePool> create(int maxFree = 4);
    ~FramePool();
    FramePool(const FramePool &) = delete;
    FramePool &operator=(const FramePool &) = delete;

    // A frame of this format whose planes (rows 64-byte aligned) are ready to be mapped and
    // written; invalid when out of memory. Layouts: YUV420P, NV12, P016, BGRX8888, RGBX8888;
    // any other format gets a frame of Qt's own allocation.
    QVideoFrame frame(const QVideoFrameFormat &format);

    // Allocates and touches memory for up to count frames of this format, kept for frame().
    // Any thread.
    void warm(const QVideoFrameFormat &format, int count);

    // Frees the kept blocks and keeps none from now on: an idle player holds no frame memory.
    void close();

    // Whether frames carry pooled memory on this Qt (otherwise every frame is Qt's own).
    static bool pooling();
    // Blocks allocated and blocks reused since the pool was made.
    int allocations() const;
    int reuses() const;

    // Internal: a block's way back, from whichever thread lets its frame go.
    struct Block
    {
        unsigned char *data = nullptr;
        std::size_t bytes = 0;
    };
    void giveBack(Block block);

private:
    explicit FramePool(int maxFree);
    Block take(std::size_t bytes);
    static void release(Block block);

    std::weak_ptr<FramePool> m_self;
    mutable std::mutex m_mutex;
    std::vector<Block> m_free;
    int m_maxFree = 4;
    bool m_closed = false;
    int m_allocations = 0;
    int m_reuses = 0;
};
