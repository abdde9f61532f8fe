#pragma once
// The CPU back end's pixel work: conversion through libswscale (with its default flags), and
// the crossfade blend in SSE2.

#include <QHash>
#include <QSize>
#include <QtGlobal>

struct SwsContext;

class CpuScalerCache
{
public:
    CpuScalerCache() = default;
    ~CpuScalerCache();
    CpuScalerCache(const CpuScalerCache &) = delete;
    CpuScalerCache &operator=(const CpuScalerCache &) = delete;

    // YUV 4:2:0 planes of `source` (chroma (w + 1) / 2 x (h + 1) / 2) to RGBA of `target`,
    // BT.709 limited range in, full range out, alpha 255.
    bool convertYuv420(const uchar *const planes[3], const int strides[3], QSize source, uchar *rgba,
                       int rgbaStride, QSize target);

private:
    struct Key
    {
        int kind;
        int sw, sh, tw, th;
        bool operator==(const Key &other) const
        {
            return kind == other.kind && sw == other.sw && sh == other.sh && tw == other.tw && th == other.th;
        }
    };
    friend size_t qHash(const Key &key, size_t seed)
    {
        return qHashMulti(seed, key.kind, key.sw, key.sh, key.tw, key.th);
    }
    SwsContext *context(const Key &key);

    QHash<Key, SwsContext *> m_contexts;
};

// out = a + (b - a) * weight / 256 per byte, weight 0..256 (0: a exactly, 256: b exactly).
void cpuBlendBytes(const uchar *a, const uchar *b, uchar *out, qsizetype bytes, int weight);
