/*
 * Makes output detection depend on a running QGuiApplication: without one there are no screens to
 * ask, so createOutputProvider logs a warning and returns null.
 */
#include "OutputProvider.h"

#include "ScreenOutputProvider.h"

#include <QGuiApplication>

Q_LOGGING_CATEGORY(lcOutputProvider, "kvp.video.outputs", QtDebugMsg)

OutputProvider::~OutputProvider() = default;

std::unique_ptr<OutputProvider> createOutputProvider()
{
    if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        qCWarning(lcOutputProvider) << "OUTPUTPROVIDER: no GUI application, output detection unavailable";
        return nullptr;
    }
    return std::make_unique<ScreenOutputProvider>();
}
