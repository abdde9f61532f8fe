// The desk_bench figures of the project load, on the whole desk (its main window):
// project_load_100_ms: a project of one board of 10 x 10 pads, each on a file of its own (copies
// of a 1080p clip of 4 s made with the ffmpeg command), and a playlist of ten of them, from the
// start of its load until every pad shows its name, the load's own paint included (thumbnails
// and durations may still be arriving); median of 5 loads of the project over itself.
// project_load_100_max_ms: the slowest of those loads.
// The desk runs on a data folder of its own in a temporary folder (never the operator's).

#include "deskbenchprojects.h"
#include "benchsupport.h"
#include "BoardSelector.h"
#include "DataFolder.h"
#include "DeskProjects.h"
#include "MainWindow.h"
#include "pad.h"
#include "ProjectFile.h"
#include "ProjectFolder.h"
#include "SoundBoard.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMessageBox>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

constexpr int kSide = 10;
constexpr int kLoads = 5;

bool everyPadShowsItsName(const BoardSelector *selector)
{
    const SoundBoard *board = selector->currentBoard();
    if (!board || board->rows() < kSide || board->columns() < kSide)
        return false;
    for (int r = 0; r < kSide; ++r) {
        for (int c = 0; c < kSide; ++c) {
            const pad *p = board->padAt(r, c);
            if (!p || p->filePath().isEmpty() || p->titleText().isEmpty())
                return false;
        }
    }
    return true;
}

// Answers the one question a first load asks (save the blank project first?) with No.
void answerNextQuestionNo()
{
    QTimer::singleShot(0, qApp, [] {
        if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget()))
            box->button(QMessageBox::No)->click();
        else
            answerNextQuestionNo();
    });
}

} // namespace

int runProjectLoad()
{
    QTemporaryDir home;
    const QByteArray previousAppData = qgetenv("APPDATA");
    qputenv("APPDATA", QFile::encodeName(home.path()));
    const auto restore = qScopeGuard([&previousAppData] {
        if (previousAppData.isNull())
            qunsetenv("APPDATA");
        else
            qputenv("APPDATA", previousAppData);
    });

    const QString source = home.filePath("clip1080.mp4");
    {
        const int rc = QProcess::execute("ffmpeg", {"-y", "-v", "error", "-nostdin", "-f", "lavfi", "-i",
                                                    "testsrc2=size=1920x1080:rate=25:duration=4", "-pix_fmt",
                                                    "yuv420p", source});
        if (rc != 0) {
            std::fprintf(stderr, "desk_bench: ffmpeg could not make the clip\n");
            return 1;
        }
    }

    // One file per pad, so nothing keyed by path can stand in for the work.
    QDir media(home.path());
    media.mkdir("media");
    media.cd("media");
    BoardState board;
    board.name = QStringLiteral("Hundred");
    board.rows = kSide;
    board.columns = kSide;
    Playlist playlist;
    playlist.crossfade = 1000;
    for (int i = 0; i < kSide * kSide; ++i) {
        const QString file =
            media.absoluteFilePath(QStringLiteral("clip%1.mp4").arg(i, 3, 10, QLatin1Char('0')));
        if (!QFile::copy(source, file)) {
            std::fprintf(stderr, "desk_bench: could not copy the clip\n");
            return 1;
        }
        PadContent content;
        content.filePath = file;
        board.setPad(i / kSide, i % kSide, content);
        if (i < 10)
            playlist.entries.append(PlaylistEntry{file, i / kSide, i % kSide, i + 1, 4000});
    }
    board.playlists = {playlist};
    ProjectDocument document;
    document.name = QStringLiteral("Bench");
    document.boards = {board};
    document.soundBoards = 1;
    const ProjectFolder folder(dataFolderPath());
    folder.ensureExists();
    if (!ProjectFile::writeFile(folder.filePath("Bench.tov"), document)) {
        std::fprintf(stderr, "desk_bench: could not write the project\n");
        return 1;
    }

    MainWindow window;
    window.resize(1600, 1000);
    window.show();
    Bench::waitFor([] { return false; }, 500);
    DeskProjects *projects = window.projects();
    BoardSelector *selector = window.boardSelector();

    answerNextQuestionNo();
    projects->loadPreset(QStringLiteral("Bench.tov"));
    if (!Bench::waitFor([selector] { return everyPadShowsItsName(selector); }, 30000, QEventLoop::AllEvents)) {
        std::fprintf(stderr, "desk_bench: the project did not load (%s, %d boards)\n",
                     qPrintable(projects->currentPreset()), selector->boardCount());
        return 1;
    }
    Bench::waitFor([] { return false; }, 1000);

    std::vector<double> loadsMs;
    for (int i = 0; i < kLoads; ++i) {
        QElapsedTimer t;
        t.start();
        projects->loadPreset(QStringLiteral("Bench.tov")); // the loaded project: no question
        // Laid out and painted: a pad's title is elided to its width, which it has only then.
        if (!Bench::waitFor([selector] { return everyPadShowsItsName(selector); }, 30000,
                            QEventLoop::AllEvents, 1)) {
            std::fprintf(stderr, "desk_bench: a load left a pad without its name\n");
            return 1;
        }
        loadsMs.push_back(double(t.nsecsElapsed()) / 1e6);
        Bench::waitFor([] { return false; }, 1000); // thumbnails and durations settle between loads
    }
    std::sort(loadsMs.begin(), loadsMs.end());
    Bench::print("project_load_100_ms", loadsMs[loadsMs.size() / 2], 1);
    Bench::print("project_load_100_max_ms", loadsMs.back(), 1);
    return 0;
}
