#pragma once
// The desk's two persisted settings, in the user's native settings store of organisation
// "Orlenby", application "KestruneMarlowenCoVideoPlayer". Each call opens the store, does its
// one read, write or removal (writes are synced at once) and closes it again.
// Thread: any, but the desk calls them from the GUI thread only.

#include <QString>

// "Video/editor": the external program that edits a pad's media file; empty when none is set.
QString readVideoEditor();
void writeVideoEditor(const QString &path);
void clearVideoEditor();

// "PGM/fallbackContent": file or resource path shown by the emergency pads;
// ":/content/emergency" (the built-in picture) when never set.
QString readFallbackContent();
void writeFallbackContent(const QString &path);

// The value readFallbackContent gives on a fresh installation.
QString defaultFallbackContent();
