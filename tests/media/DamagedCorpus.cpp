/*
 * Builds clean media with ffmpeg, then writes damaged copies of it. generate() encodes the plain
 * fixtures first, then has makeDerived() build three more partly from those results, and finally
 * goes round all of them in turn, passing a fresh copy to damage(). One random generator runs
 * through the whole damage stage, so the order of fixtures and of random draws is part of the
 * result: adding a fixture or a draw changes the files that follow. Failures travel up as a false
 * or empty result with the text in *error.
 */
#include "DamagedCorpus.h"

#include "fixtures.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <random>

namespace DamagedCorpus {
namespace {

using Rng = std::mt19937;

// A recipe for one fixture. The name is also ffmpeg's output file, so its extension selects the
// container.
struct Clean
{
    QString name;
    QStringList args; // ffmpeg arguments before the output file
};

// An input of 25 frames a second: 1.0 gives 25 frames, 0.4 gives 10.
QStringList video(double seconds, const QString &extra = {})
{
    return {"-f", "lavfi", "-i",
            QStringLiteral("testsrc2=size=160x120:rate=25:duration=%1%2").arg(seconds).arg(extra)};
}

QStringList sound(double seconds)
{
    return {"-f", "lavfi", "-i", QStringLiteral("sine=frequency=440:duration=%1").arg(seconds)};
}

// The order here fixes which source each numbered output uses. In the variable-rate entry, setpts
// puts frames 0 to 19 at 20 ms steps and later ones at 120 ms steps: frame 20 lands at 0.4 s and
// frame 49, the last, at 3.88 s.
QList<Clean> cleanFixtures()
{
    const QStringList av = video(1.0) + sound(1.0);
    const QStringList yuv{"-pix_fmt", "yuv420p"};
    return {
        {"h264-aac.mp4", av + yuv + QStringList{"-c:v", "libx264", "-c:a", "aac"}},
        {"h264-faststart.mp4",
         av + yuv + QStringList{"-c:v", "libx264", "-c:a", "aac", "-movflags", "+faststart"}},
        {"hevc.mkv", video(1.0) + yuv + QStringList{"-c:v", "libx265", "-x265-params", "log-level=error"}},
        {"vp9-opus.webm", av + QStringList{"-c:v", "libvpx-vp9", "-deadline", "realtime", "-cpu-used", "8",
                                           "-c:a", "libopus"}},
        {"h264-mp2.ts", av + yuv + QStringList{"-c:v", "libx264", "-c:a", "mp2"}},
        {"mpeg2.ts", video(1.0) + QStringList{"-c:v", "mpeg2video"}},
        {"prores.mov", av + QStringList{"-c:v", "prores_ks", "-c:a", "pcm_s16le"}},
        {"mjpeg.avi", av + QStringList{"-c:v", "mjpeg", "-c:a", "pcm_s16le"}},
        {"raw-bgra.avi", video(0.4) + QStringList{"-c:v", "rawvideo", "-pix_fmt", "bgra"}},
        {"theora-vorbis.ogv", av + QStringList{"-c:v", "libtheora", "-c:a", "libvorbis"}},
        {"mpeg2.mxf", video(1.0) + QStringList{"-c:v", "mpeg2video"}},
        {"ffv1.mkv", video(0.6) + QStringList{"-c:v", "ffv1"}},
        {"tone.wav", sound(1.0)},
        {"tone.mp3", sound(1.0) + QStringList{"-c:a", "libmp3lame"}},
        {"tone.m4a", sound(1.0) + QStringList{"-c:a", "aac"}},
        {"tone.flac", sound(1.0) + QStringList{"-c:a", "flac"}},
        {"tone.ogg", sound(1.0) + QStringList{"-c:a", "libvorbis"}},
        // The awkward ones.
        {"no-frames.mp4", video(1.0) + yuv + QStringList{"-c:v", "libx264", "-frames:v", "0"}},
        {"one-frame.mp4", video(1.0) + yuv + QStringList{"-c:v", "libx264", "-frames:v", "1"}},
        {"variable-rate.mkv", video(2.0) + yuv +
                                  QStringList{"-vf", "setpts='if(lt(N,20),N*0.02,0.4+(N-20)*0.12)/TB'",
                                              "-fps_mode", "vfr", "-c:v", "libx264"}},
    };
}

// Gives an empty array when the file cannot be opened, which generate() takes as a source to skip.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool writeAll(const QString &path, const QByteArray &data)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(data) == data.size();
}

// Writes v with its highest byte first, so 0x10000 becomes 00 01 00 00. An offset that does not
// leave room for four bytes is ignored; damage() relies on this, since a tag at offset 0 leads it
// to ask for offset -4.
void putBe32(QByteArray &d, qsizetype at, quint32 v)
{
    if (at < 0 || at + 4 > d.size())
        return;
    for (int i = 0; i < 4; ++i)
        d[at + i] = char((v >> (24 - 8 * i)) & 0xff);
}

// The lowest byte goes first, so 120 becomes 78 00 00 00. Offsets are bounded as in putBe32().
void putLe32(QByteArray &d, qsizetype at, quint32 v)
{
    if (at < 0 || at + 4 > d.size())
        return;
    for (int i = 0; i < 4; ++i)
        d[at + i] = char((v >> (8 * i)) & 0xff);
}

// Fixtures made by patching a clean one: cover art, rotation, timestamps that jump back.
bool makeDerived(const QString &dir, QString *error)
{
    auto run = [&](const QStringList &args) {
        QString text;
        if (KvpTest::runFfmpeg(args, &text))
            return true;
        *error = text;
        return false;
    };
    const QString cover = dir + "/cover.png";
    // The picture must exist before the second command reads it as an input. It stays in the clean
    // folder but is not itself a source for damage.
    if (!run({"-f", "lavfi", "-i", "testsrc2=size=160x120:rate=1", "-frames:v", "1", cover}) ||
        !run(sound(1.0) + QStringList{"-i", cover, "-map", "0", "-map", "1", "-c:a", "libmp3lame", "-c:v",
                                      "png", "-disposition:v", "attached_pic", dir + "/cover-art.mp3"}))
        return false;
    // A phone's upright video: the track header's matrix turns it a quarter.
    QByteArray turned = readAll(dir + "/h264-aac.mp4");
    const qsizetype tkhd = turned.indexOf("tkhd");
    if (tkhd < 0) {
        *error = QStringLiteral("no tkhd box");
        return false;
    }
    // Offsets count from the tag in a version 0 box, where the matrix starts at 44. Its entries
    // are 16.16 fixed point, so 0x10000 is 1.0. The four writes turn the identity (1, 0, 0, 1)
    // into (0, 1, -1, 0), a quarter turn, without touching the encoded pictures.
    putBe32(turned, tkhd + 44, 0);
    putBe32(turned, tkhd + 48, 0x10000);
    putBe32(turned, tkhd + 56, quint32(-0x10000));
    putBe32(turned, tkhd + 60, 0);
    if (!writeAll(dir + "/rotated.mp4", turned))
        return false;
    // Two TS segments end to end, the second one's clock behind the first.
    if (!run(video(1.0) + QStringList{"-c:v", "mpeg2video", "-output_ts_offset", "20", dir + "/part1.ts"}) ||
        !run(video(1.0) + QStringList{"-c:v", "mpeg2video", "-output_ts_offset", "5", dir + "/part2.ts"}))
        return false;
    return writeAll(dir + "/time-jumps-back.ts", readAll(dir + "/part1.ts") + readAll(dir + "/part2.ts"));
}

// Box and chunk names worth breaking: ISO/QuickTime boxes, RIFF chunks, Matroska's and Ogg's
// markers.
const QList<QByteArray> &structureTags()
{
    // Each tag is four bytes long. damage() depends on that when it looks for a size field 4 bytes
    // before or 4 bytes after the tag's start.
    static const QList<QByteArray> tags{"moov",
                                        "trak",
                                        "mdia",
                                        "minf",
                                        "stbl",
                                        "stsd",
                                        "stsz",
                                        "stco",
                                        "stts",
                                        "ctts",
                                        "stss",
                                        "mdat",
                                        "ftyp",
                                        "avcC",
                                        "hvcC",
                                        "esds",
                                        "tkhd",
                                        "mvhd",
                                        "RIFF",
                                        "LIST",
                                        "strh",
                                        "strf",
                                        "avih",
                                        "idx1",
                                        "movi",
                                        "fmt ",
                                        "data",
                                        "OggS",
                                        "fLaC",
                                        QByteArray("\x1a\x45\xdf\xa3", 4),
                                        QByteArray("\x18\x53\x80\x67", 4),
                                        QByteArray("\x1f\x43\xb6\x75", 4)};
    return tags;
}

// Changes d in place by one of seven kinds of damage and returns a description with the chosen
// numbers. d must not be empty; generate() skips empty sources for that reason.
QString damage(QByteArray &d, Rng &rng)
{
    // A range with hi at or below lo gives lo and draws nothing from the generator.
    auto pick = [&](qsizetype lo, qsizetype hi) { // inclusive
        return hi <= lo ? lo : std::uniform_int_distribution<qsizetype>(lo, hi)(rng);
    };
    // Starts lie in [from, to), but a burst is clipped only at the end of the data: with to =
    // 2048, one that starts at 2047 with length 64 reaches byte 2110. Bursts may overlap.
    auto burst = [&](int count, qsizetype from, qsizetype to) {
        for (int i = 0; i < count && to > from; ++i) {
            const qsizetype at = pick(from, to - 1);
            const qsizetype len = std::min<qsizetype>(pick(1, 64), d.size() - at);
            for (qsizetype j = 0; j < len; ++j)
                d[at + j] = char(rng() & 0xff);
        }
    };
    switch (pick(0, 6)) {
    case 0: {
        const int n = int(pick(1, 20));
        burst(n, 0, d.size());
        return QStringLiteral("%1 bursts").arg(n);
    }
    case 1: {
        // At least the last byte is lost, and a cut at 0 leaves an empty file.
        const qsizetype at = pick(0, d.size() - 1);
        d.truncate(at);
        return QStringLiteral("cut at %1").arg(at);
    }
    case 2: {
        const qsizetype head = std::min<qsizetype>(4096, d.size());
        const qsizetype at = pick(0, head - 1);
        // Only the start is confined to the first 4096 bytes; the zeroed run may go past them but
        // not past the data's end.
        const qsizetype len = std::min<qsizetype>(pick(4, 512), d.size() - at);
        std::fill(d.begin() + at, d.begin() + at + len, 0);
        return QStringLiteral("header zeroed at %1 for %2").arg(at).arg(len);
    }
    case 3: {
        const qsizetype head = std::min<qsizetype>(16384, d.size());
        const qsizetype len = pick(32, 256);
        // Leaves room for two separate blocks: a length of 200 needs 400 bytes.
        if (head < 2 * len)
            return QStringLiteral("unchanged (too small to shuffle)");
        const qsizetype a = pick(0, head - len);
        const qsizetype b = pick(0, head - len);
        // The first block is saved before it is overwritten. Equal lengths keep the file size
        // unchanged. The blocks may overlap, and then the second replacement wins in the shared
        // bytes.
        const QByteArray block = d.mid(a, len);
        d.replace(a, len, d.mid(b, len));
        d.replace(b, len, block);
        return QStringLiteral("header blocks %1 and %2 swapped").arg(a).arg(b);
    }
    case 4: {
        QList<qsizetype> found;
        for (const QByteArray &tag : structureTags()) {
            // The limit of 256 is shared by all tags, in list order. Each occurrence counts
            // separately, so a tag that occurs often is chosen more often.
            for (qsizetype at = d.indexOf(tag); at >= 0 && found.size() < 256; at = d.indexOf(tag, at + 1))
                found << at;
        }
        if (found.isEmpty()) {
            burst(4, 0, d.size());
            return QStringLiteral("4 bursts (no structure found)");
        }
        const qsizetype at = found.at(int(pick(0, found.size() - 1)));
        // The random entry is drawn even when another is picked, so this step uses the generator
        // the same way whichever value wins.
        const quint32 values[] = {0, 1, 8, 0xffffffffu, 0x7fffffffu, quint32(rng())};
        const quint32 v = values[pick(0, 5)];
        // ISO boxes keep their size before the name, RIFF chunks after it.
        if (pick(0, 1))
            putBe32(d, at - 4, v);
        else
            putLe32(d, at + 4, v);
        return QStringLiteral("structure size at %1 set to %2").arg(at).arg(v);
    }
    case 5: {
        const quint32 w = quint32(pick(8193, 100000));
        const quint32 h = quint32(pick(8193, 100000));
        // The picture size sits 44 bytes after the tag as two 16-bit fields, written directly, so
        // all 48 bytes must be there. Only the low 16 bits fit: 70000 is stored, and reported, as
        // 4464.
        if (const qsizetype stsd = d.indexOf("stsd"); stsd >= 0 && stsd + 48 <= d.size()) {
            d[stsd + 44] = char((w >> 8) & 0xff);
            d[stsd + 45] = char(w & 0xff);
            d[stsd + 46] = char((h >> 8) & 0xff);
            d[stsd + 47] = char(h & 0xff);
            return QStringLiteral("sample description says %1 x %2").arg(w & 0xffff).arg(h & 0xffff);
        }
        if (const qsizetype strf = d.indexOf("strf"); strf >= 0) {
            putLe32(d, strf + 12, w);
            putLe32(d, strf + 16, h);
            // The main header repeats the stream's picture size, so both get the same numbers and
            // agree with each other.
            if (const qsizetype avih = d.indexOf("avih"); avih >= 0) {
                putLe32(d, avih + 40, w);
                putLe32(d, avih + 44, h);
            }
            return QStringLiteral("AVI headers say %1 x %2").arg(w).arg(h);
        }
        burst(8, 0, std::min<qsizetype>(d.size(), 2048));
        return QStringLiteral("8 bursts in the header");
    }
    default: {
        // Keeps at least a quarter: 1000 bytes are cut somewhere from 250 to 999. The bursts
        // follow the cut, so they fall in what is left.
        const qsizetype at = pick(d.size() / 4, d.size() - 1);
        d.truncate(at);
        const int n = int(pick(1, 10));
        burst(n, 0, d.size());
        return QStringLiteral("cut at %1 and %2 bursts").arg(at).arg(n);
    }
    }
}

} // namespace

QList<Entry> generate(const QString &folder, int count, quint32 seed, QString *error)
{
    QDir().mkpath(folder + "/clean");
    QDir().mkpath(folder + "/damaged");
    const QString cleanDir = folder + "/clean";
    QStringList origins;
    for (const Clean &c : cleanFixtures()) {
        QString text;
        if (!KvpTest::runFfmpeg(c.args + QStringList{cleanDir + "/" + c.name}, &text)) {
            *error = QStringLiteral("%1: %2").arg(c.name, text);
            return {};
        }
        origins << c.name;
    }
    // ffmpeg writes raw AVI top-down; common Windows tools write it bottom-up.
    QByteArray raw = readAll(cleanDir + "/raw-bgra.avi");
    // The height field of the stream format is 16 bytes after the tag. A positive height means
    // bottom-up rows, and 120 is the fixture's real height.
    if (const qsizetype strf = raw.indexOf("strf"); strf > 0)
        putLe32(raw, strf + 16, 120);
    writeAll(cleanDir + "/raw-bgra.avi", raw);
    // Has to follow the loop above, because it patches the finished h264-aac.mp4.
    if (!makeDerived(cleanDir, error))
        return {};
    origins << "cover-art.mp3"
            << "rotated.mp4"
            << "time-jumps-back.ts";

    // Seeded once for the run and used in file order, so a smaller count gives the first files of
    // a larger one.
    Rng rng(seed);
    QList<QByteArray> sources;
    for (const QString &origin : origins)
        sources << readAll(cleanDir + "/" + origin);
    QList<Entry> entries;
    // i counts attempts while entries counts files written, so a skipped source leaves a gap in
    // the numbering. With 23 origins, i = 23 returns to the first and is written as
    // "0023-h264-aac.mp4".
    for (int i = 0; entries.size() < count; ++i) {
        const int which = i % int(origins.size());
        if (sources[which].isEmpty())
            continue;
        // A copy of its own, so damage never builds up in the source used again on the next round.
        QByteArray data = sources[which];
        Entry e;
        e.origin = origins[which];
        e.damage = damage(data, rng);
        e.path = QStringLiteral("%1/damaged/%2-%3")
                     .arg(folder)
                     .arg(i, 4, 10, QLatin1Char('0'))
                     .arg(origins[which]);
        if (!writeAll(e.path, data)) {
            *error = QStringLiteral("cannot write %1").arg(e.path);
            return {};
        }
        entries << e;
    }
    return entries;
}

} // namespace DamagedCorpus
