#pragma once
// Reading the as-run log back: its lines as entries, and the per-media statistics the viewer
// shows ("Put in playback", "Played through"). Plain functions over plain values, so the
// viewer only shows what they give.
//
// Thread: any; each call reads or computes on its own data.

#include <QList>
#include <QString>

// One line of the log: "<timestamp>\t[<type>]\t<action>".
struct AsRunEntry
{
    QString timestamp; // trimmed
    QString type;      // trimmed, brackets kept: "[Info]"
    QString action;    // everything after the second tab (tabs kept), trimmed

    friend bool operator==(const AsRunEntry &, const AsRunEntry &) = default;
};

// Counts of one media text.
struct AsRunMediaCount
{
    QString media;
    int putInPlayback = 0;
    int playedThrough = 0;

    friend bool operator==(const AsRunMediaCount &, const AsRunMediaCount &) = default;
};

enum class AsRunReadStatus
{
    Read,      // the file was read (it may have held no entry)
    Missing,   // there is no log file yet
    Unreadable // the file exists but could not be opened
};

// The entry of one line; false for a line that is blank or has fewer than three tab-separated
// fields (such lines are skipped).
bool parseAsRunLine(const QString &line, AsRunEntry *entry);

// Every entry of the log file at `path`, in file order.
AsRunReadStatus readAsRunLog(const QString &path, QList<AsRunEntry> *entries);

// Whether the action is a play-state line ("PLAYING |", "ENDED |", "STOPPED |", any case), or
// the line of a playlist item that could not play and was passed over ("SKIPPED |").
bool isPlayStateAction(const QString &action);

// Per media text, ordered by case-sensitive comparison of the texts: `Start playing "<m>"` and
// "PLAYING | <label> | <m>" count one "Put in playback", `Finished playing "<m>"` and
// "ENDED | <label> | <m>" one "Played through"; nothing else counts, nor an empty media.
QList<AsRunMediaCount> asRunStatistics(const QList<AsRunEntry> &entries);
