#include "FramePool.h"

#include <QtGlobal>

#include <algorithm>
#include <climits>
#include <cstdlib>

#include <cstring>
#include <unistd.h>

// A QVideoFrame takes memory of its own only through a QAbstractVideoBuffer. Qt 6.4 has that
// class, with QVideoFrame's constructor for it public, but ships its declaration in a private
// header Debian does not package; it is declared here as that library (6.4.x) lays it out: its
// constructor and destructor are exported, its vtable holds the destructors, mapMode, map, unmap
// and three texture hooks, in that order, and map returns {nPlanes, bytesPerLine[4], data[4],
// size[4]}. Other Qt versions lay the class out differently and get Qt's own frames.
#if QT_VERSION >= QT_VERSION_CHECK(6, 4, 0) && QT_VERSION < QT_VERSION_CHECK(6, 5, 0)
#include <QMatrix4x4>
QT_BEGIN_NAMESPACE
class QRhi;
class QVideoFrameTextures;
// Qt returns std::unique_ptr<QVideoFrameTextures> there; with an empty deleter the pointer is
// passed the same way, and ours only ever returns an empty one.
struct KvpNoTextures
{
    void operator()(QVideoFrameTextures *) const {}
};
class Q_MULTIMEDIA_EXPORT QAbstractVideoBuffer
{
public:
    QAbstractVideoBuffer(QVideoFrame::HandleType type, QRhi *rhi = nullptr);
    virtual ~QAbstractVideoBuffer();

    struct MapData
    {
        int nPlanes = 0;
        int bytesPerLine[4] = {};
        uchar *data[4] = {};
        int size[4] = {};
    };

    virtual QVideoFrame::MapMode mapMode() const = 0;
    virtual MapData map(QVideoFrame::MapMode mode) = 0;
    virtual void unmap() = 0;
    // Defined inline by Qt; declared pure here, as every buffer of ours defines them.
    virtual std::unique_ptr<QVideoFrameTextures, KvpNoTextures> mapTextures(QRhi *rhi) = 0;
    virtual quint64 textureHandle(int plane) const = 0;
    virtual QMatrix4x4 externalTextureMatrix() const = 0;

protected:
    QVideoFrame::HandleType m_type;
    QRhi *m_rhi = nullptr;

private:
    Q_DISABLE_COPY(QAbstractVideoBuffer)
};
QT_END_NAMESPACE
#define KVP_POOLED_FRAMES 1
#endif

namespace {

#if defined(KVP_POOLED_FRAMES)
int aligned64(qint64 bytes)
{
    return int((bytes + 63) & ~qint64(63));
}

struct Layout
{
    int planes = 0;
    int bytesPerLine[4] = {};
    int rows[4] = {};
    std::size_t offset[4] = {};
    std::size_t bytes = 0;
};

// The planes of the layouts the converter delivers; planes == 0 for any other.
Layout layoutOf(const QVideoFrameFormat &format)
{
    Layout l;
    const int w = format.frameWidth();
    const int h = format.frameHeight();
    if (w <= 0 || h <= 0)
        return l;
    const int cw = (w + 1) / 2;
    const int ch = (h + 1) / 2;
    switch (format.pixelFormat()) {
    case QVideoFrameFormat::Format_YUV420P:
        l.planes = 3;
        l.bytesPerLine[0] = aligned64(w);
        l.bytesPerLine[1] = l.bytesPerLine[2] = aligned64(cw);
        l.rows[0] = h;
        l.rows[1] = l.rows[2] = ch;
        break;
    case QVideoFrameFormat::Format_NV12:
        l.planes = 2;
        l.bytesPerLine[0] = aligned64(w);
        l.bytesPerLine[1] = aligned64(2 * qint64(cw));
        l.rows[0] = h;
        l.rows[1] = ch;
        break;
    case QVideoFrameFormat::Format_P016:
        l.planes = 2;
        l.bytesPerLine[0] = aligned64(2 * qint64(w));
        l.bytesPerLine[1] = aligned64(4 * qint64(cw));
        l.rows[0] = h;
        l.rows[1] = ch;
        break;
    case QVideoFrameFormat::Format_BGRX8888:
    case QVideoFrameFormat::Format_RGBX8888:
        l.planes = 1;
        l.bytesPerLine[0] = aligned64(4 * qint64(w));
        l.rows[0] = h;
        break;
    default:
        return l;
    }
    for (int p = 0; p < l.planes; ++p) {
        l.offset[p] = l.bytes;
        l.bytes += std::size_t(l.bytesPerLine[p]) * std::size_t(l.rows[p]);
    }
    // A plane's size travels as an int.
    if (l.bytes > std::size_t(INT_MAX))
        l.planes = 0;
    return l;
}

// A frame's memory, lent by the pool and given back when Qt deletes the buffer with the last
// copy of its frame.
class PooledBuffer final : public QAbstractVideoBuffer
{
public:
    PooledBuffer(std::shared_ptr<FramePool> pool, FramePool::Block block, const Layout &layout)
        : QAbstractVideoBuffer(QVideoFrame::NoHandle), m_pool(std::move(pool)), m_block(block),
          m_layout(layout)
    {
    }
    ~PooledBuffer() override
    {
        m_pool->giveBack(m_block);
    }

    MapData map(QVideoFrame::MapMode mode) override
    {
        MapData data;
        m_mode = mode;
        data.nPlanes = m_layout.planes;
        for (int p = 0; p < m_layout.planes; ++p) {
            data.bytesPerLine[p] = m_layout.bytesPerLine[p];
            data.data[p] = m_block.data + m_layout.offset[p];
            data.size[p] = m_layout.bytesPerLine[p] * m_layout.rows[p];
        }
        return data;
    }
    QVideoFrame::MapMode mapMode() const override
    {
        return m_mode;
    }
    void unmap() override
    {
        m_mode = QVideoFrame::NotMapped;
    }
    std::unique_ptr<QVideoFrameTextures, KvpNoTextures> mapTextures(QRhi *) override
    {
        return {};
    }
    quint64 textureHandle(int) const override
    {
        return 0;
    }
    QMatrix4x4 externalTextureMatrix() const override
    {
        return {};
    }

private:
    std::shared_ptr<FramePool> m_pool;
    FramePool::Block m_block;
    Layout m_layout;
    QVideoFrame::MapMode m_mode = QVideoFrame::NotMapped;
};
#endif // KVP_POOLED_FRAMES

} // namespace

std::shared_ptr<FramePool> FramePool::create(int maxFree)
{
    std::shared_ptr<FramePool> pool(new FramePool(std::max(0, maxFree)));
    pool->m_self = pool;
    return pool;
}

FramePool::FramePool(int maxFree) : m_maxFree(maxFree) {}

FramePool::~FramePool()
{
    for (const Block &b : m_free)
        release(b);
}

bool FramePool::pooling()
{
#if defined(KVP_POOLED_FRAMES)
    return true;
#else
    return false;
#endif
}

QVideoFrame FramePool::frame(const QVideoFrameFormat &format)
{
#if defined(KVP_POOLED_FRAMES)
    const Layout layout = layoutOf(format);
    std::shared_ptr<FramePool> self = m_self.lock();
    if (layout.planes == 0 || !self)
        return QVideoFrame(format);
    const Block block = take(layout.bytes);
    if (!block.data)
        return {};
    return QVideoFrame(new PooledBuffer(std::move(self), block, layout), format);
#else
    return QVideoFrame(format);
#endif
}

FramePool::Block FramePool::take(std::size_t bytes)
{
    {
        std::lock_guard lock(m_mutex);
        const auto it =
            std::find_if(m_free.begin(), m_free.end(), [bytes](const Block &b) { return b.bytes == bytes; });
        if (it != m_free.end()) {
            const Block block = *it;
            m_free.erase(it);
            ++m_reuses;
            return block;
        }
        ++m_allocations;
    }
    Block block;
    block.bytes = bytes;
    // Plain pages: 2 MiB ones made the first write of each block wait for the kernel to
    // compact memory (40 ms for a 4K picture, twice what the faults of small pages cost), and
    // a pooled block is faulted in only once.
    void *memory = nullptr;
    if (posix_memalign(&memory, 64, bytes) != 0)
        return {};
    block.data = static_cast<unsigned char *>(memory);
    return block;
}

void FramePool::giveBack(Block block)
{
    Block evicted;
    {
        std::lock_guard lock(m_mutex);
        if (m_closed || m_maxFree == 0) {
            evicted = block;
        } else {
            // The oldest block goes first: after a change of size (a turned picture has two)
            // the blocks of the old one are the ones nobody asks for.
            if (int(m_free.size()) >= m_maxFree) {
                evicted = m_free.front();
                m_free.erase(m_free.begin());
            }
            m_free.push_back(block);
        }
    }
    release(evicted);
}

void FramePool::warm(const QVideoFrameFormat &format, int count)
{
#if defined(KVP_POOLED_FRAMES)
    const Layout layout = layoutOf(format);
    if (layout.planes == 0)
        return;
    int missing = count;
    {
        std::lock_guard lock(m_mutex);
        if (m_closed)
            return;
        missing -= int(std::count_if(m_free.begin(), m_free.end(),
                                     [&](const Block &b) { return b.bytes == layout.bytes; }));
        m_allocations += std::max(0, missing);
    }
    const std::size_t page = std::size_t(sysconf(_SC_PAGESIZE));
    for (int i = 0; i < missing; ++i) {
        void *memory = nullptr;
        if (posix_memalign(&memory, 64, layout.bytes) != 0)
            return;
        auto *bytes = static_cast<unsigned char *>(memory);
        for (std::size_t at = 0; at < layout.bytes; at += page)
            bytes[at] = 0;
        giveBack({bytes, layout.bytes});
    }
#else
    Q_UNUSED(format);
    Q_UNUSED(count);
#endif
}

void FramePool::close()
{
    std::vector<Block> blocks;
    {
        std::lock_guard lock(m_mutex);
        m_closed = true;
        blocks.swap(m_free);
    }
    for (const Block &b : blocks)
        release(b);
}

void FramePool::release(Block block)
{
    std::free(block.data);
}

int FramePool::allocations() const
{
    std::lock_guard lock(m_mutex);
    return m_allocations;
}

int FramePool::reuses() const
{
    std::lock_guard lock(m_mutex);
    return m_reuses;
}
