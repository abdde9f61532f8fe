#pragma once
// Makes the damaged-media corpus: small clean files of every container and codec the media
// tests use, plus the awkward cases (no frames, one frame, sound with cover art, variable frame
// rate, rotation, timestamps that jump back), each copied many times with damage chosen by a
// fixed seed: random byte bursts, truncation, zeroed or shuffled headers, broken box and chunk
// sizes, huge declared picture sizes. The same seed gives the same corpus on every machine
// (given the same ffmpeg).

#include <QString>
#include <QStringList>

namespace DamagedCorpus {

struct Entry
{
    QString path;
    QString origin; // the clean file it came from
    QString damage; // what was done to it, for the report
};

// Writes the clean fixtures and at least `count` damaged files into folder. Returns the
// damaged files in a fixed order; empty (with *error) when a fixture could not be made.
QList<Entry> generate(const QString &folder, int count, quint32 seed, QString *error);

} // namespace DamagedCorpus
