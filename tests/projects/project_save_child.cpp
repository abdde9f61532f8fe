// Saves a project file over and over until it is killed; the crash test kills it at random
// moments and checks what is left on disk.

#include "AtomicFile.h"
#include "savepayload.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 3)
        return 2;
    const QString path = QString::fromLocal8Bit(argv[1]);
    const int first = atoi(argv[2]);
    std::fputs("ready\n", stdout);
    std::fflush(stdout);
    for (int n = first;; ++n) {
        if (!AtomicFile::write(path, SavePayload::version(n)))
            return 1;
    }
}
