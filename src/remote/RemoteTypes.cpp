/*
 * Turns the remote control's enum values into the fixed words that clients read, one switch per
 * enum and no shared state, so any thread may call these functions. No switch has a default label,
 * which lets a compiler warn when a new enumerator is left without a word.
 */
#include "RemoteTypes.h"

QString remoteCommandName(RemoteCommandKind kind)
{
    switch (kind) {
    case RemoteCommandKind::TriggerPad:
        return QStringLiteral("trigger");
    case RemoteCommandKind::TriggerKey:
        return QStringLiteral("key");
    case RemoteCommandKind::StopProgram:
        return QStringLiteral("stop");
    case RemoteCommandKind::EmergencyStop:
        return QStringLiteral("emergency");
    case RemoteCommandKind::ColorBars:
        return QStringLiteral("colorbars");
    case RemoteCommandKind::FadeOut:
        return QStringLiteral("fadeout");
    case RemoteCommandKind::SelectBoard:
        return QStringLiteral("board");
    case RemoteCommandKind::StartPreview:
        return QStringLiteral("preview");
    case RemoteCommandKind::StopPreview:
        // The one name with a slash in it, so code that splits names at '/' would see two parts.
        return QStringLiteral("preview/stop");
    case RemoteCommandKind::LoadProject:
        return QStringLiteral("project");
    }
    // Reached only by a value outside the enum, for example one cast from an integer; the caller
    // then gets an empty name.
    return {};
}

QString remoteStatusCode(RemoteStatus status)
{
    switch (status) {
    case RemoteStatus::Ok:
        return {};
    case RemoteStatus::BadRequest:
        return QStringLiteral("bad_request");
    case RemoteStatus::NotFound:
        return QStringLiteral("not_found");
    case RemoteStatus::Refused:
        return QStringLiteral("refused");
    case RemoteStatus::Unavailable:
        return QStringLiteral("unavailable");
    }
    // An out-of-range status gives the same empty string as Ok, so an empty code alone does not
    // prove success.
    return {};
}

QString remoteMediaTypeName(RemoteMediaType type)
{
    switch (type) {
    case RemoteMediaType::Video:
        return QStringLiteral("video");
    case RemoteMediaType::Audio:
        return QStringLiteral("audio");
    case RemoteMediaType::Image:
        return QStringLiteral("image");
    case RemoteMediaType::Unknown:
        // Leaves the switch to share the fallback below with out-of-range values, so the result is
        // never empty.
        break;
    }
    return QStringLiteral("unknown");
}

QString remoteSourceName(RemoteSource source)
{
    switch (source) {
    case RemoteSource::Pad:
        return QStringLiteral("pad");
    case RemoteSource::Playlist:
        return QStringLiteral("playlist");
    case RemoteSource::Emergency:
        // Same word as the EmergencyStop command's name, as "colorbars" is for both enums: the
        // word alone does not tell source from command.
        return QStringLiteral("emergency");
    case RemoteSource::ColorBars:
        return QStringLiteral("colorbars");
    case RemoteSource::None:
        break;
    }
    return QStringLiteral("none");
}
