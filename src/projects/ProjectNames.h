#pragma once
// Project file names: the ".tov" suffix, which names the operator may give a project, and the
// order in which projects are listed (toolbar selector and project manager).
//
// Thread: any (pure functions).

#include <QString>
#include <QStringList>

namespace ProjectNames {

inline constexpr auto Suffix = ".tov";
inline constexpr auto BlankProject = "_BlankProject.tov";

// `name` with ".tov" appended unless it already ends with it, compared without regard to case
// (so "Show.TOV" keeps its own spelling).
QString withSuffix(const QString &name);

// Whether `name` may name a file of the project folder: a bare file name, not empty, with no
// path separator ("/" or "\"), no "..", no leading dot, no control character, and at most 255
// bytes in the file system's encoding. Names come from the operator and from imported files;
// anything else could reach outside the folder, hide the file, or fail on another system.
bool isValidFileName(const QString &name);

// The project list order: names beginning with "_" first; within each group by Unicode case
// folding, so case is ignored (names equal after folding keep a fixed order by their spelling).
bool listsBefore(const QString &a, const QString &b);
void sortForList(QStringList &names);

} // namespace ProjectNames
