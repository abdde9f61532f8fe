#pragma once
// Result codes of the graphics layer. They keep the values of the Windows result codes the
// callers were written against, so a logged "0x80004005" means the same everywhere.

#include <QLoggingCategory>
#include <QString>
#include <QtGlobal>

Q_DECLARE_LOGGING_CATEGORY(lcGpu)

using GpuResult = qint32;

namespace GpuCode {
constexpr GpuResult Ok = 0;
constexpr GpuResult Fail = qint32(0x80004005u);            // E_FAIL
constexpr GpuResult InvalidArgument = qint32(0x80070057u); // E_INVALIDARG
constexpr GpuResult OutOfMemory = qint32(0x8007000Eu);     // E_OUTOFMEMORY
constexpr GpuResult NoInterface = qint32(0x80004002u);     // E_NOINTERFACE
constexpr GpuResult InvalidCall = qint32(0x887A0001u);     // DXGI_ERROR_INVALID_CALL
constexpr GpuResult Unsupported = qint32(0x887A0004u);     // DXGI_ERROR_UNSUPPORTED
// A success code: the window cannot be seen, nothing was drawn or presented.
constexpr GpuResult Occluded = qint32(0x087A0001u); // DXGI_STATUS_OCCLUDED
} // namespace GpuCode

inline bool gpuFailed(GpuResult result)
{
    return result < 0;
}
inline bool gpuSucceeded(GpuResult result)
{
    return result >= 0;
}

// "0x80004005": how every caller writes a result code into the diagnostic log.
inline QString gpuResultText(GpuResult result)
{
    return QStringLiteral("0x%1").arg(quint32(result), 8, 16, QLatin1Char('0'));
}
