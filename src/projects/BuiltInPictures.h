#pragma once
// The two built-in pictures every board's off-grid pads show, as files of the data folder:
// "ZELT_Emergency.jpg" (the emergency picture, extracted from the resources when the fallback
// content is a resource) and "ZELT_Colorbars_4K.jpg" (read only, never written by the desk).
//
// Thread: GUI thread in the desk (the functions share nothing, but two callers extracting at
// once would race on the same file).

#include <QString>

namespace BuiltInPictures {

QString emergencyPicturePath(const QString &dataFolder);
QString colorBarsPicturePath(const QString &dataFolder);

// Whether a fallback content setting names a Qt resource (":/...") rather than a file.
bool isResource(const QString &content);

// The fallback content as every board read uses it: a resource is extracted to the emergency
// picture file only when that file is missing (a failed extraction logs "EMERGENCY: unable to
// extract resource:"), and the file's path is used in every case; a file path is used as it is.
QString contentForBoard(const QString &fallbackSetting, const QString &dataFolder);

// The fallback content as a newly chosen setting is applied: a resource is always extracted
// afresh, through a temporary file, so a failed extraction ("FALLBACK: unable to extract
// resource:") keeps the previous emergency picture and gives an empty result. A file path is
// used as it is.
QString refreshedContent(const QString &fallbackSetting, const QString &dataFolder);

} // namespace BuiltInPictures
