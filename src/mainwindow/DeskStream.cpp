/*
 * Starts, stops and sets up the network stream when the PGM monitor asks for it, and sends the
 * stream's state back to that monitor as text. Settings pass through their file: openSettings()
 * saves what the dialog holds, and start() reads the file afresh, so a saved change counts from
 * the next start. Status flows the other way, from the output's signals through showState() to the
 * monitor.
 */
#include "DeskStream.h"

#include "AsRunLog.h"
#include "OutputWindow.h"
#include "PGMMonitor.h"
#include "StreamOutput.h"
#include "StreamProgramFeed.h"
#include "StreamSettings.h"
#include "StreamSettingsDialog.h"

#include <QFileInfo>
#include <QMessageBox>
#include <QWidget>

DeskStream::DeskStream(Crossfader *crossfader, GpuOutput *gpuOutput, PGMMonitor *pgmMonitor,
                       OutputWindow *outputWindow, QWidget *dialogParent)
    : QObject(dialogParent), m_output(new StreamOutput(this)), m_pgmMonitor(pgmMonitor),
      m_outputWindow(outputWindow), m_dialogParent(dialogParent)
{
    // Takes m_output, so the output has to be made in the initializer list before this line runs.
    m_feed = new StreamProgramFeed(crossfader, gpuOutput, m_output, this);
    connect(pgmMonitor, &PGMMonitor::streamSettingsRequested, this, &DeskStream::openSettings);
    connect(pgmMonitor, &PGMMonitor::streamStartRequested, this, &DeskStream::start);
    connect(pgmMonitor, &PGMMonitor::streamStopRequested, this, &DeskStream::stop);
    connect(m_output, &StreamOutput::statusChanged, this, &DeskStream::showState);
    connect(m_output, &StreamOutput::stateChanged, this, [this](StreamOutput::State state, const QString &message) {
        if (state == StreamOutput::State::Failed)
            logWarning(QStringLiteral("STREAM FAILED | %1 | %2").arg(m_output->status().address, message));
    });
    // No status signal has come yet, so the monitor gets its first text by a direct call.
    showState();
}

DeskStream::~DeskStream()
{
    // The stream ends with the desk; its threads are joined before the program path goes.
    stop();
}

void DeskStream::openSettings()
{
    QString error;
    const QString path = streamSettingsFilePath();
    StreamSettingsDialog dialog(m_dialogParent);
    // The dialog opens even after a failed read, with whatever the load returned; the warning
    // comes first so the operator knows why the values changed.
    dialog.setValue(loadStreamSettings(path, &error));
    if (!error.isEmpty())
        QMessageBox::warning(m_dialogParent, tr("Stream settings"),
                             tr("The stream settings could not be read and start from the defaults:\n%1").arg(error));
    if (dialog.exec() != QDialog::Accepted)
        return;
    if (!saveStreamSettings(path, dialog.value(), &error))
        QMessageBox::warning(m_dialogParent, tr("Stream settings"),
                             tr("The stream settings could not be saved:\n%1").arg(error));
}

void DeskStream::start()
{
    // A second request during a running stream ends here, so the as-run log gets one STARTED line
    // for each real start.
    if (m_output->isActive())
        return;
    QString error;
    const StreamSettings settings = loadStreamSettings(streamSettingsFilePath(), &error);
    // Without an address there is nothing to start. The dialog opens instead and the method ends,
    // so the operator asks for the start again after saving one.
    if (settings.address.isEmpty()) {
        openSettings();
        return;
    }
    // The stream takes the screen output's size unless its settings give one.
    const QSize programSize = m_outputWindow ? m_outputWindow->outputSize() : QSize();
    if (!m_output->start(settings, programSize, &error)) {
        QMessageBox::warning(m_dialogParent, tr("Stream"), tr("The stream cannot start:\n%1").arg(error));
        return;
    }
    logInfo(QStringLiteral("STREAM STARTED | %1").arg(m_output->status().address));
}

void DeskStream::stop()
{
    // The destructor calls this whether or not a stream runs; without the check each desk exit
    // would log a STOPPED line.
    if (!m_output->isActive())
        return;
    m_output->stop();
    // Read after the stop has returned, so the logged counts are those the ended stream left
    // behind.
    const StreamOutput::Status s = m_output->status();
    logInfo(QStringLiteral("STREAM STOPPED | %1 | %2 frames sent, %3 dropped by the encoder")
                .arg(s.address)
                .arg(s.framesSent)
                .arg(s.droppedFrames));
}

void DeskStream::showState()
{
    // The monitor belongs to the main window's widgets, and this QPointer turns null when they are
    // deleted.
    if (!m_pgmMonitor)
        return;
    const StreamOutput::Status s = m_output->status();
    QString text = StreamOutput::stateText(s.state);
    switch (s.state) {
    case StreamOutput::State::Running:
        text += tr(", %1 kb/s, %2 dropped").arg(s.bitrateKbps).arg(s.droppedFrames);
        break;
    case StreamOutput::State::Reconnecting:
        // Rounds up to whole seconds: 2500 ms gives 3499 / 1000 = 3, and 1 ms still shows 1, so 0
        // appears only when no wait is left.
        text += tr(" (next try in %1 s)").arg((s.retryInMs + 999) / 1000);
        break;
    case StreamOutput::State::Failed:
        text += QStringLiteral(": ") + s.message;
        break;
    default:
        break;
    }
    // Which file this start writes: every start of a recording has a new one.
    if (s.recording && s.state != StreamOutput::State::Stopped)
        text += QStringLiteral(" - ") + QFileInfo(s.address).fileName();
    m_pgmMonitor->setStreamState(m_output->isActive(), text);
}
