/*
 * Builds the widgets and their wiring in one constructor, then lets pad signals drive everything.
 * A request from the board reaches playRequested(), which loads and starts the crossfader and
 * tells the bus; the crossfader's frames then pass through the GPU output to the program monitor,
 * while its levels and position go straight to the column. Preview requests bypass all of that and
 * go to the preview monitor. The one piece of state kept between clicks is the pad on air, which
 * decides whether a click starts, cuts or stops.
 */
#pragma once
// The monitor column on its own, wired as the desk wires it: a real crossfader, play-state bus
// and GPU output router feed it, and one board's pads go on air or to the preview through a
// program routing cut down to single pads. Used by the column's test and by the stand-alone
// window in tools/monitor_column.

#include "Addon.h"
#include "Crossfader.h"
#include "GpuOutput.h"
#include "MonitorBoard.h"
#include "pad.h"
#include "PGMMonitor.h"
#include "PRWMonitor.h"
#include "SoundBoard.h"
#include "UniversalComponents.h"

#include <QHBoxLayout>
#include <QPointer>
#include <QWidget>

class MonitorColumnHarness : public QWidget
{
public:
    explicit MonitorColumnHarness(QWidget *parent = nullptr) : QWidget(parent)
    {
        setWindowTitle(QStringLiteral("Monitor column"));
        auto *layout = new QHBoxLayout(this);
        layout->setContentsMargins(6, 6, 6, 6);
        layout->setSpacing(6);
        m_column = new MonitorBoard(this);
        m_column->setFixedWidth(200); // as the main window keeps it
        layout->addWidget(m_column, 3);
        m_board = new SoundBoard(this);
        layout->addWidget(m_board, 1);
        // The lambda holds a QPointer, so once the board is destroyed the column gets null instead
        // of a dangling pointer.
        m_column->setCurrentBoardProvider([board = QPointer<SoundBoard>(m_board)] { return board.data(); });

        m_bus = new UniversalComponents(this);
        pgm()->setUniversalComponents(m_bus);
        m_crossfader = new Crossfader(this);
        m_crossfader->setUniversalComponents(m_bus);
        // Signals run both ways: the end of a deck is reported to the bus, and a stop decided by
        // the bus comes back to the crossfader.
        connect(m_crossfader, &Crossfader::playbackDeckAFinished, m_bus,
                &UniversalComponents::inputDeckAFinished);
        connect(m_crossfader, &Crossfader::playbackDeckBFinished, m_bus,
                &UniversalComponents::inputDeckBFinished);
        connect(m_bus, &UniversalComponents::stopped, m_crossfader, &Crossfader::stopFromUniversalComponents);

        // The output and the program monitor take the crossfader's device and context, so the
        // frames passed between them belong to one device. The crossfader therefore has to exist
        // first.
        m_gpuOutput = new GpuOutput(this, m_crossfader->d3dDevice(), m_crossfader->d3dContext());
        pgm()->setSharedGpuDevice(m_crossfader->d3dDevice(), m_crossfader->d3dContext());
        connect(m_crossfader, &Crossfader::gpuVideoFrameReady, m_gpuOutput, &GpuOutput::setInput);
        connect(m_gpuOutput, &GpuOutput::pgmFrameReady, pgm(), &PGMMonitor::presentGpuFrame,
                Qt::UniqueConnection);
        connect(m_crossfader, &Crossfader::playbackPositionChanged, pgm(),
                &PGMMonitor::updatePlaybackPosition);
        connect(m_crossfader, &Crossfader::audioLevelChanged, m_column, &MonitorBoard::setAudioLevels);
        connect(m_crossfader, &Crossfader::audioPeakChanged, m_column, &MonitorBoard::setAudioPeaks);
        connect(m_crossfader, &Crossfader::audioClipChanged, m_column, &MonitorBoard::setAudioClip);
        // The pad is looked up at each request, and a board without a colour bars pad ignores the
        // button.
        connect(pgm(), &PGMMonitor::colorBarsRequested, this, [this] {
            if (pad *bars = m_board->colorBarsPad())
                bars->requestDeckA();
        });

        connect(m_board, &SoundBoard::deckASingleContentRequested, this,
                &MonitorColumnHarness::playRequested);
        connect(m_board, &SoundBoard::previewRequested, this, [this](pad *, const QString &path) {
            prw()->loadPreview(path);
            prw()->play();
        });

        pgm()->setColorBarsPad(m_board->colorBarsPad());
        m_column->addon()->setEmergencyPad(m_board->emergencyPad());
    }

    MonitorBoard *column() const { return m_column; }
    PGMMonitor *pgm() const { return m_column->pgmMonitor(); }
    PRWMonitor *prw() const { return m_column->prwMonitor(); }
    SoundBoard *board() const { return m_board; }
    Crossfader *crossfader() const { return m_crossfader; }
    UniversalComponents *bus() const { return m_bus; }
    GpuOutput *gpuOutput() const { return m_gpuOutput; }
    pad *owner() const { return m_owner.data(); }

    // The operator's keyboard path (no hover check), in program or preview mode.
    void putOnAir(pad *p)
    {
        // The mode is set before every trigger because an earlier preview() may have left the pad
        // in preview mode, and the reverse holds there.
        p->setPreviewMode(false);
        p->triggerFromShortcut();
    }
    void preview(pad *p)
    {
        p->setPreviewMode(true);
        p->triggerFromShortcut();
    }

private:
    // Single pads only: a click on the pad on air takes it off, any other pad cuts to it.
    void playRequested(pad *source, const QString &path)
    {
        if (!source)
            return;
        // Example: a click on A puts A on air, a click on B stops A and starts B, and a second
        // click on B ends here with no owner. Clearing m_owner is what lets a third click on B
        // start it again.
        if (source == m_owner) {
            source->notifyPlaybackStopped();
            m_crossfader->stop();
            m_bus->inputStop();
            m_owner = nullptr;
            return;
        }
        // On a cut the old pad and the bus are told to stop before the new source is loaded, so
        // the old stop cannot land on the new playback.
        if (m_owner) {
            m_owner->notifyPlaybackStopped();
            m_bus->inputStop();
        }
        m_crossfader->clean();
        m_crossfader->loadDeckA(path, source->duration());
        m_owner = source;
        m_crossfader->setLoopEnabled(source->isLoopEnabled());
        source->setUniversalComponents(m_bus);
        m_bus->inputClick(source, path, UniversalSourceLabel::SinglePad, SingleContent, DeckA,
                          source->duration(), source->mediaType());
        // Pads stay connected after they leave the air, so UniqueConnection keeps a replayed pad
        // from updating the monitor twice. The connections come before notifyPlaybackStarted() so
        // that the monitor does not miss this start.
        connect(source, &pad::playbackStarted, pgm(), &PGMMonitor::showPlaying, Qt::UniqueConnection);
        connect(source, &pad::playbackStopped, pgm(), &PGMMonitor::showStopped, Qt::UniqueConnection);
        source->notifyPlaybackStarted();
        m_crossfader->play();
    }

    MonitorBoard *m_column = nullptr;
    SoundBoard *m_board = nullptr;
    UniversalComponents *m_bus = nullptr;
    Crossfader *m_crossfader = nullptr;
    GpuOutput *m_gpuOutput = nullptr;
    // Becomes null by itself when the pad is deleted; the next click then counts as a first start.
    QPointer<pad> m_owner;
};
