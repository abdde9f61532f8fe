#pragma once
// Whether a file can go on air: it is opened and its first picture (or, without pictures, its
// first sound) decoded, the way the program decks would start it. The program routing asks
// this before it touches what is on air, so content that cannot play never takes the program.
//
// Thread: checkContentPlayable() blocks and may run on any thread. checkContent() and
// checkContents() are called on the GUI thread: the work runs on threads of its own and the caller
// waits a bounded time for it, so a file system that stalls (a network share, FUSE) costs the desk
// that time and no more.

#include <QList>
#include <QString>

#include <atomic>
#include <functional>

struct ContentCheckResult
{
    bool ok = false;
    bool missing = false; // the file is not there (or not a file) at all
    QString error;        // why it cannot play, for the operator and the logs
};

// The check the desk runs on the files about to go on air (one result per path, in order);
// tests replace it. Empty: every file is taken as it is.
using ContentCheck = std::function<QList<ContentCheckResult>(const QList<QString> &paths)>;
// The real check: checkContents with the desk's time limit.
ContentCheck fileContentCheck();

// How long the desk waits for one file (or a playlist's files together) to answer.
constexpr int kContentCheckTimeoutMs = 3000;

ContentCheckResult checkContentPlayable(const QString &path, const std::atomic<bool> *abort = nullptr);

// The files checked side by side, each result in the order of `paths`. A file that
// has not answered when `timeoutMs` ran out is reported as not playable (and abandoned).
QList<ContentCheckResult> checkContents(const QList<QString> &paths, int timeoutMs = kContentCheckTimeoutMs);
ContentCheckResult checkContent(const QString &path, int timeoutMs = kContentCheckTimeoutMs);
