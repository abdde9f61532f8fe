#include "Settings.h"

#include <QSettings>

namespace {

constexpr auto kVideoEditorKey = "Video/editor";
constexpr auto kFallbackContentKey = "PGM/fallbackContent";

// Named explicitly rather than taken from QCoreApplication: start-up changes the application
// name once, and a setting touched before that must still land in the same store.
class DeskSettings : public QSettings
{
public:
    DeskSettings() : QSettings(QStringLiteral("Orlenby"), QStringLiteral("KestruneMarlowenCoVideoPlayer")) {}
};

} // namespace

QString readVideoEditor()
{
    return DeskSettings().value(QLatin1String(kVideoEditorKey)).toString();
}

void writeVideoEditor(const QString &path)
{
    DeskSettings settings;
    settings.setValue(QLatin1String(kVideoEditorKey), path);
    settings.sync();
}

void clearVideoEditor()
{
    DeskSettings settings;
    settings.remove(QLatin1String(kVideoEditorKey));
    settings.sync();
}

QString defaultFallbackContent()
{
    return QStringLiteral(":/content/emergency");
}

QString readFallbackContent()
{
    return DeskSettings().value(QLatin1String(kFallbackContentKey), defaultFallbackContent()).toString();
}

void writeFallbackContent(const QString &path)
{
    DeskSettings settings;
    settings.setValue(QLatin1String(kFallbackContentKey), path);
    settings.sync();
}
