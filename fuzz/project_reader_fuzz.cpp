// libFuzzer target for the project reader: any bytes must read without a crash, a hang or
// undefined behaviour, and whatever reads as a project must save, read back and save again to
// the very same bytes (so a loaded project survives the operator's next save unchanged).

#include "ProjectFile.h"

#include <QByteArray>
#include <QtGlobal>

#include <cstdint>
#include <cstdlib>

namespace {

void quiet(QtMsgType, const QMessageLogContext &, const QString &) {}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    qInstallMessageHandler(quiet); // the reader's log lines would drown the fuzzer's own
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size));
    const ProjectFile::ReadResult first = ProjectFile::read(bytes);
    if (!first.ok)
        return 0;

    QByteArray written;
    if (!ProjectFile::write(first.document, &written))
        std::abort(); // every text the reader accepts must be storable again
    const ProjectFile::ReadResult second = ProjectFile::read(written);
    if (!second.ok)
        std::abort(); // the desk's own output must read
    QByteArray rewritten;
    if (!ProjectFile::write(second.document, &rewritten) || rewritten != written)
        std::abort(); // a save after a load must not change the project
    return 0;
}
