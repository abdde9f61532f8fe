#pragma once
// The projects' diagnostic category (project folder, file reader and writer, load and save,
// project manager). The texts keep the prefixes the desk's log readers know (">>> ",
// "[ZELT SYSTEM] ", "EMERGENCY: ", "FALLBACK: ").

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcProjects)
