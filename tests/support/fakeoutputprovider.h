#pragma once
// A display provider whose list the test sets, and which says "this display went away" on
// request: Xvfb can neither clone nor unplug a screen.

#include "OutputProvider.h"

#include <QScreen>

namespace OutputTest {

class FakeOutputProvider : public OutputProvider
{
public:
    explicit FakeOutputProvider(QList<OutputInfo> outputs = {}) : m_outputs(std::move(outputs)) {}
    QList<OutputInfo> availableOutputs() const override { return m_outputs; }
    void setOutputs(QList<OutputInfo> outputs) { m_outputs = std::move(outputs); }
    // What Qt's screen removal announces, before the screen object goes.
    void unplug(QScreen *screen)
    {
        emit screenRemoved(screen);
        emit outputsChanged();
    }

private:
    QList<OutputInfo> m_outputs;
};

inline OutputInfo output(const QString &connector, const QString &name, QSize size, QScreen *screen,
                         QPoint position = {})
{
    OutputInfo info;
    info.connector = connector;
    info.displayName = name;
    info.size = size;
    info.position = position;
    info.screen = screen;
    info.connected = true;
    return info;
}

} // namespace OutputTest
