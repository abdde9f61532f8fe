#include "StreamProgramFeed.h"

#include "Crossfader.h"
#include "DeckPlayer.h"
#include "GpuOutput.h"
#include "StreamFrameTap.h"
#include "StreamOutput.h"

StreamProgramFeed::StreamProgramFeed(Crossfader *crossfader, GpuOutput *gpuOutput, StreamOutput *output,
                                     QObject *parent)
    : QObject(parent), m_tap(new StreamFrameTap(crossfader->d3dDevice(), this))
{
    // After the output window: the frame the screen shows is the one copied.
    connect(gpuOutput, &GpuOutput::screenFrameReady, m_tap, &StreamFrameTap::takeFrame, Qt::UniqueConnection);
    connect(m_tap, &StreamFrameTap::pictureReady, output, &StreamOutput::pushPicture);
    // A still picture on air was delivered once, before the stream started: it is taken from
    // the router, which keeps the last program frame.
    connect(output, &StreamOutput::stateChanged, m_tap, [tap = m_tap, output, gpuOutput](StreamOutput::State) {
        const bool wasEnabled = tap->isEnabled();
        tap->setEnabled(output->isActive());
        if (!wasEnabled && tap->isEnabled())
            tap->takeFrame(gpuOutput->currentFrame());
    });
    m_tap->setEnabled(output->isActive());

    const Crossfader::Deck decks[] = {Crossfader::Deck::A, Crossfader::Deck::B};
    for (int i = 0; i < 2; ++i) {
        DeckPlayer *player = crossfader->deckPlayer(decks[i]);
        if (!player)
            continue;
        // The deck is the sender: the lambda runs only while it exists, and `output` is
        // the context, so the connection goes with either.
        connect(player, &DeckPlayer::audioBufferReceived, output, [player, output, i](const QAudioBuffer &buffer) {
            output->pushAudio(i, buffer, player->volume());
        });
    }
}
