#pragma once
// The desk's network stream: the stream output fed from the program, started, stopped and set
// up from the PGM monitor's settings menu, its state shown there and in the diagnostic log, its
// start and stop written to the as-run log. The settings live in their own file, readable by
// the owner only.
//
// Thread: GUI thread. Created by the main window after the program path is wired, so the
// stream's picture tap follows the output window on the router's screen signal.

#include <QObject>
#include <QPointer>

class Crossfader;
class GpuOutput;
class OutputWindow;
class PGMMonitor;
class QWidget;
class StreamOutput;
class StreamProgramFeed;

class DeskStream : public QObject
{
    Q_OBJECT
public:
    DeskStream(Crossfader *crossfader, GpuOutput *gpuOutput, PGMMonitor *pgmMonitor, OutputWindow *outputWindow,
               QWidget *dialogParent);
    ~DeskStream() override;

    StreamOutput *output() const { return m_output; }

    void openSettings();
    void start();
    void stop();

private:
    void showState();

    StreamOutput *m_output = nullptr;
    StreamProgramFeed *m_feed = nullptr;
    QPointer<PGMMonitor> m_pgmMonitor;
    QPointer<OutputWindow> m_outputWindow;
    QWidget *m_dialogParent = nullptr;
};
