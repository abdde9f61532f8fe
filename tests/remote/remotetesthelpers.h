#pragma once
// A running remote control on loopback for the front-end tests: the fake desk, the service
// with ephemeral ports, and the token.

#include "fakedesk.h"
#include "RemoteService.h"
#include "RemoteToken.h"

#include <QtTest>

#include <memory>

// One token for the whole test run, so that data tables can hold it.
inline QString testToken()
{
    static const QString token = generateRemoteToken();
    return token;
}

struct RemoteFixture
{
    explicit RemoteFixture(bool osc, bool http, const RemoteTimeouts &timeouts = {})
    {
        settings.timeouts = timeouts;
        settings.oscEnabled = osc;
        settings.httpEnabled = http;
        settings.address = QStringLiteral("127.0.0.1");
        settings.oscPort = 0; // ephemeral
        settings.httpPort = 0;
        settings.token = testToken();
        service = std::make_unique<RemoteService>(&desk);
        status = service->apply(settings);
    }

    QByteArray token() const { return settings.token.toUtf8(); }
    QByteArray hostHeader() const { return "127.0.0.1:" + QByteArray::number(status.httpPort); }

    FakeDesk desk;
    RemoteSettings settings;
    std::unique_ptr<RemoteService> service;
    RemoteNetworkStatus status;
};
