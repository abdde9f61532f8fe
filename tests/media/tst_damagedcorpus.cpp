// Every file of the damaged-media corpus is played and probed in a fresh child process
// (media_check) with a 10 s wall limit: no crash, no sanitizer report, an answer (a picture,
// the end or an error) in time, and in the plain build at most 500 MB resident per file. The
// sanitizers inflate memory and slow every step several times, so there the memory bound is
// not checked and the wall limit is 30 s. One row per clean file the damage started from.
//
// By default a subset runs (every 20th file); KVP_CORPUS=full runs the whole corpus
// (`scripts/kvp test-corpus`). Both print their figures.

#include "DamagedCorpus.h"
#include "testenv.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <vector>

#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

// The program has to declare this itself. It is the last argument of posix_spawn, so children
// inherit the variables set here, among them the QT_QPA_PLATFORM that initTestCase puts in place.
extern char **environ;

namespace {

// With all 1040 entries present, the subset is the indices 0, 20, ... 1020, which makes 52 files.
constexpr int kCorpusSize = 1040;
constexpr quint32 kSeed = 20261221;
// Compared with ru_maxrss, which Linux reports in kilobytes: 500 * 1024 = 512000.
constexpr long kMaxRssKb = 500 * 1024;

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
// The feature test sits in a nested #if because a preprocessor without __has_feature could not
// parse the call beside defined().
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

// Counted for each child from its own start, not for a whole row.
constexpr int kWallLimitMs = kSanitized ? 30000 : 10000;

// A started process that has not been reaped yet. It stays in the running list until wait4 has
// returned its status, then its data moves into an Outcome.
struct Child
{
    pid_t pid = -1;
    // Position in m_corpus, not in the row's list of chosen files.
    int index = -1;
    QElapsedTimer clock;
    QString log;
};

struct Outcome
{
    int index = -1;
    bool timedOut = false;
    // The raw wait status, to be read through the W... macros; on Linux an exit code of 3 is
    // stored here as 768.
    int status = 0;
    long maxRssKb = 0;
    qint64 elapsedMs = 0;
    QString log;
};

} // namespace

// One object serves all rows: initTestCase makes the corpus, each row runs the files of one origin
// and adds to the counters below, and cleanupTestCase prints the sums.
class TestDamagedCorpus : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void everyFileGetsAnAnswer_data();
    void everyFileGetsAnAnswer();
    void cleanupTestCase();

private:
    QTemporaryDir m_dir;
    // Must keep its order once generated: the index selects the subset, names the child's log and
    // links an Outcome back to its entry.
    QList<DamagedCorpus::Entry> m_corpus;
    bool m_full = false;
    int m_checked = 0;
    int m_failed = 0;
    int m_errors = 0;
    long m_worstRssKb = 0;
    qint64 m_slowestMs = 0;
    QString m_slowest;
    QElapsedTimer m_total;
};

void TestDamagedCorpus::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // Started before the corpus is made, so the printed total includes that work.
    m_total.start();
    QString error;
    m_corpus = DamagedCorpus::generate(m_dir.path(), kCorpusSize, kSeed, &error);
    QVERIFY2(!m_corpus.isEmpty(), qPrintable(error));
    QVERIFY(m_corpus.size() >= 1000);
    m_full = qEnvironmentVariable("KVP_CORPUS") == QLatin1String("full");
    qputenv("QT_QPA_PLATFORM", "offscreen");
}

// Origins are listed once each, in order of first appearance, because every one becomes the tag of
// a row.
void TestDamagedCorpus::everyFileGetsAnAnswer_data()
{
    QTest::addColumn<QString>("origin");
    QStringList origins;
    for (const DamagedCorpus::Entry &e : m_corpus) {
        if (!origins.contains(e.origin))
            origins << e.origin;
    }
    for (const QString &origin : origins)
        QTest::newRow(qPrintable(origin)) << origin;
}

// The divisions round down: 511999 KB prints as 499 MB.
void TestDamagedCorpus::cleanupTestCase()
{
    qInfo().noquote() << QStringLiteral(
                             "corpus: %1 files checked of %2 (%3), %4 with a clear error, %5 failed; "
                             "peak resident %6 MB%7; slowest %8 ms (%9); %10 s in all")
                             .arg(m_checked)
                             .arg(m_corpus.size())
                             .arg(m_full ? "whole" : "subset")
                             .arg(m_errors)
                             .arg(m_failed)
                             .arg(m_worstRssKb / 1024)
                             .arg(kSanitized ? " (sanitizer build, not checked)" : "")
                             .arg(m_slowestMs)
                             .arg(m_slowest)
                             .arg(m_total.elapsed() / 1000);
}

// Works in two passes: first all chosen files are run and reaped, then the outcomes are judged. A
// bad file therefore does not keep the later ones from being run and reported.
void TestDamagedCorpus::everyFileGetsAnAnswer()
{
    QFETCH(QString, origin);
    const QList<DamagedCorpus::Entry> &corpus = m_corpus;
    QTemporaryDir &dir = m_dir;
    // The subset: every twentieth file of the corpus (twenty and the number of clean files
    // share no factor, so every kind of file is in it).
    std::vector<int> chosen;
    for (int i = 0; i < corpus.size(); ++i) {
        if (corpus[i].origin == origin && (m_full || i % 20 == 0))
            chosen.push_back(i);
    }
    const QByteArray checker = MEDIA_CHECK;
    // Half the hardware threads, within 2 to 8: 12 threads give 6 children, one thread gives 0 and
    // so 2, 32 threads give 16 and so 8.
    const int parallel = std::clamp(QThread::idealThreadCount() / 2, 2, 8);

    std::vector<Child> running;
    std::vector<Outcome> outcomes;
    std::size_t next = 0;
    // Each round fills the free places, polls every running child once and sleeps briefly, until
    // nothing is waiting or running.
    while (next < chosen.size() || !running.empty()) {
        while (next < chosen.size() && int(running.size()) < parallel) {
            Child c;
            c.index = chosen[next++];
            c.log = dir.filePath(QStringLiteral("child-%1.log").arg(c.index));
            // Named variables rather than temporaries, because the raw pointers taken from them
            // must stay valid until posix_spawn returns.
            const QByteArray file = QFile::encodeName(corpus[c.index].path);
            const QByteArray log = QFile::encodeName(c.log);
            posix_spawn_file_actions_t actions;
            posix_spawn_file_actions_init(&actions);
            posix_spawn_file_actions_addopen(&actions, 1, log.constData(), O_WRONLY | O_CREAT | O_TRUNC,
                                             0600);
            // Must follow the open: descriptor 2 copies whatever 1 is at that moment, so in the
            // other order stderr would go to the parent's stdout instead of the log.
            posix_spawn_file_actions_adddup2(&actions, 1, 2);
            char *argv[] = {const_cast<char *>(checker.constData()), const_cast<char *>(file.constData()),
                            nullptr};
            const int rc = posix_spawn(&c.pid, checker.constData(), &actions, nullptr, argv, environ);
            posix_spawn_file_actions_destroy(&actions);
            QVERIFY2(rc == 0, "media_check did not start");
            c.clock.start();
            running.push_back(c);
        }
        // No increment in the header: erase already returns the next child, and only one that is
        // still running is stepped over.
        for (auto it = running.begin(); it != running.end();) {
            int status = 0;
            rusage usage{};
            // Returns 0 while the child runs. wait4 also gives the usage of this one child, where
            // RUSAGE_CHILDREN would give the largest of all so far.
            const pid_t done = wait4(it->pid, &status, WNOHANG, &usage);
            const bool late = done == 0 && it->clock.elapsed() > kWallLimitMs;
            if (late) {
                kill(it->pid, SIGKILL);
                // Blocks until the kill has taken effect; this reaps the process and fills in the
                // status and usage stored below.
                wait4(it->pid, &status, 0, &usage);
            }
            if (done == 0 && !late) {
                ++it;
                continue;
            }
            Outcome o;
            o.index = it->index;
            // Kept apart from the status, which for a child killed here shows just a SIGKILL.
            o.timedOut = late;
            o.status = status;
            o.maxRssKb = usage.ru_maxrss;
            o.elapsedMs = it->clock.elapsed();
            o.log = it->log;
            outcomes.push_back(o);
            it = running.erase(it);
        }
        usleep(20000);
    }

    int failures = 0;
    for (const Outcome &o : outcomes) {
        const DamagedCorpus::Entry &e = corpus[o.index];
        QFile logFile(o.log);
        const QByteArray log = logFile.open(QIODevice::ReadOnly) ? logFile.readAll() : QByteArray();
        ++m_checked;
        m_worstRssKb = std::max(m_worstRssKb, o.maxRssKb);
        if (o.elapsedMs > m_slowestMs) {
            m_slowestMs = o.elapsedMs;
            m_slowest = QFileInfo(e.path).fileName();
        }
        // An error is a valid answer: it is counted, but does not by itself fail the file.
        if (log.contains("error:"))
            ++m_errors;
        // The first matching cause wins. The time-out comes before the signal it led to, and the
        // exit code is read only once a signal is ruled out. The log is searched even after exit
        // 0, since a sanitizer may report and let the program carry on.
        QString problem;
        if (o.timedOut)
            problem = QStringLiteral("no answer within %1 s").arg(kWallLimitMs / 1000);
        else if (WIFSIGNALED(o.status))
            problem = QStringLiteral("killed by signal %1").arg(WTERMSIG(o.status));
        else if (WEXITSTATUS(o.status) == 3)
            problem = QStringLiteral("a player or probe gave no answer");
        else if (WEXITSTATUS(o.status) != 0)
            problem = QStringLiteral("exit status %1").arg(WEXITSTATUS(o.status));
        else if (log.contains("runtime error:") || log.contains("ERROR: AddressSanitizer") ||
                 log.contains("ERROR: LeakSanitizer"))
            problem = QStringLiteral("sanitizer report");
        else if (!kSanitized && o.maxRssKb > kMaxRssKb)
            problem = QStringLiteral("peak resident memory %1 MB").arg(o.maxRssKb / 1024);
        if (!problem.isEmpty()) {
            ++failures;
            ++m_failed;
            qWarning().noquote() << QFileInfo(e.path).fileName() << "(" << e.damage << "):" << problem << "\n"
                                 << QString::fromUtf8(log.right(3000));
        }
    }
    QCOMPARE(failures, 0);
}

KVP_TEST_GUILESS_MAIN(TestDamagedCorpus)
#include "tst_damagedcorpus.moc"
