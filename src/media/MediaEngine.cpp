#include "MediaEngine.h"

#include "EngineCore.h"
#include "MediaLog.h"
#include "SecretRedaction.h"

#include <QCoreApplication>

extern "C" {
#include <libavutil/log.h>
}

#include <mutex>

#include <sys/resource.h>

namespace {

// FFmpeg's own complaints (a damaged packet, a missing index) go to the diagnostic log under
// the engine's category instead of stderr; the player reports its own clear errors. This is the
// process's one FFmpeg log callback, so the network stream's messages pass here too: secrets
// of an address (a passphrase, a stream key) are hidden before anything is written.
void ffmpegLog(void *avcl, int level, const char *fmt, va_list vl)
{
    if (level > AV_LOG_WARNING)
        return;
    char line[1024];
    int prefix = 1;
    av_log_format_line2(avcl, level, fmt, vl, line, sizeof line, &prefix);
    QByteArray text(line);
    text = redactSecrets(text.trimmed().replace('\n', ' '));
    if (!text.isEmpty())
        qCDebug(lcMedia) << "ffmpeg:" << text.constData();
}

} // namespace

namespace MediaEngine {

void raiseOpenFileLimit()
{
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return;
    if (limit.rlim_cur >= limit.rlim_max)
        return;
    const rlim_t before = limit.rlim_cur;
    limit.rlim_cur = limit.rlim_max;
    if (setrlimit(RLIMIT_NOFILE, &limit) == 0)
        qCDebug(lcMedia) << "Open-file limit raised from" << qulonglong(before) << "to"
                         << qulonglong(limit.rlim_cur);
    else
        qCWarning(lcMedia) << "Open-file limit stays at" << qulonglong(before);
}

void initialise()
{
    static std::once_flag once;
    std::call_once(once, [] {
        av_log_set_callback(&ffmpegLog);
        raiseOpenFileLimit();
        // A process that never calls shutdown() still joins the engine's threads before the
        // application object is gone, so no worker posts to a dying event loop.
        qAddPostRoutine([] { EngineCore::shutdown(3000); });
    });
}

bool shutdown(int timeoutMs)
{
    return EngineCore::shutdown(timeoutMs);
}

} // namespace MediaEngine
