#pragma once
// The desk's program path without its windows, for tests of what drives it: the play-state bus,
// a crossfader on scripted decks A and B (their calls in one log), the board selector and the
// program router, wired to each other as the main window wires them. The boards are the test's.

#include "BoardSelector.h"
#include "Crossfader.h"
#include "ProgramRouter.h"
#include "scripteddeck.h"
#include "UniversalComponents.h"

#include <QObject>
#include <QStringList>

#include <memory>

struct ProgramDesk
{
    // What the router's double-trigger guard reads: the time of the machine, or nowMs.
    enum class RouterClock
    {
        Real,
        Test
    };

    QStringList log;
    std::unique_ptr<UniversalComponents> bus;
    std::unique_ptr<Crossfader> crossfader;
    std::unique_ptr<BoardSelector> selector;
    std::unique_ptr<ProgramRouter> router;
    QObject monitorBoard;
    ScriptedDeck *a = nullptr;
    ScriptedDeck *b = nullptr;
    qint64 nowMs; // the crossfader's clock, and the router's on RouterClock::Test; moved by the test

    ProgramDesk(qint64 startMs, RouterClock routerClock) : nowMs(startMs)
    {
        bus = std::make_unique<UniversalComponents>();
        Crossfader::Backends backends;
        backends.createPlayer = scriptedDecks(&log, &a, &b);
        backends.clock = [this] { return nowMs; };
        crossfader =
            std::make_unique<Crossfader>(GpuRef<GpuDevice>(), GpuRef<GpuDeviceContext>(), nullptr, backends);
        crossfader->setUniversalComponents(bus.get());
        selector = std::make_unique<BoardSelector>();
        ProgramRouter::Clock clock;
        if (routerClock == RouterClock::Test)
            clock = [this] { return nowMs; };
        router = std::make_unique<ProgramRouter>(crossfader.get(), bus.get(), nullptr, clock);
        router->setBoardSelector(selector.get());
        router->setMonitorBoard(&monitorBoard);
    }

    ~ProgramDesk()
    {
        // Pads first (they hold the bus), then the router and the engine.
        selector.reset();
        router.reset();
        crossfader.reset();
        bus.reset();
    }

    ProgramDesk(const ProgramDesk &) = delete;
    ProgramDesk &operator=(const ProgramDesk &) = delete;

    // The router's part of the main window's wiring. Apart from the constructor, so a test can
    // connect its own listeners first and see each report where it is made.
    void connectRouting()
    {
        router->connectPlaylistEnded(selector.get());
        router->connectBoardSelectorRequests(selector.get());
        QObject::connect(bus.get(), &UniversalComponents::stopped, crossfader.get(),
                         &Crossfader::stopFromUniversalComponents);
    }
};
