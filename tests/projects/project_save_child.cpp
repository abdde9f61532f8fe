// Saves a project, version after version, and is killed by the crash test at a random
// moment. The versions are made before "ready", so the kill lands among the writes.

#include "ProjectFile.h"
#include "savepayload.h"

#include <QCoreApplication>
#include <QList>

#include <cstdio>
#include <cstdlib>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 4)
        return 2;
    const QString path = QString::fromLocal8Bit(argv[1]);
    const int first = std::atoi(argv[2]);
    const int count = std::atoi(argv[3]);
    QList<ProjectDocument> versions;
    for (int n = first; n < first + count; ++n)
        versions << SavePayload::version(n);
    std::fputs("ready\n", stdout);
    std::fflush(stdout);
    for (const ProjectDocument &document : versions) {
        if (!ProjectFile::writeFile(path, document))
            return 1;
    }
    return 0;
}
