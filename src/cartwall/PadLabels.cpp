/*
 * Turns a pad's state into what the operator reads on it: the button text, the info line, the
 * shortcut and playlist badges, and the entries of its menu. The static helpers build plain
 * strings, and the refresh methods read the pad and its board anew and write straight into the
 * pad's widgets. Nothing is cached here, so a refresh has to be called after the state it shows
 * has changed. refreshTimecode does more than display: while playing it stores the elapsed time in
 * the pad and emits the pad's timecodeChanged.
 */
#include "PadLabels.h"

#include "pad.h"

#include "MediaExamination.h"
#include "PadPainter.h"
#include "ShortcutDialog.h"
#include "SoundBoard.h"
#include "VideoEditorLauncher.h"

#include <QAction>
#include <QKeySequence>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QStyle>

#include <algorithm>

QString PadLabels::onAirText(int padWidth, int durationSeconds, int elapsedSeconds, int remainingSeconds)
{
    // The qint64 factor makes the multiplication 64-bit, so a large number of seconds does not
    // overflow int when turned into milliseconds.
    const QString d = pad::formatTime(durationSeconds * qint64(1000));
    const QString i = pad::formatTime(elapsedSeconds * qint64(1000));
    const QString o = pad::formatTime(remainingSeconds * qint64(1000));
    // The layout changes at pad widths of 325 and 265: 325 - 95 = 230 gives the long captions, 265
    // - 95 = 170 the one-letter ones, and 264 the bare times.
    const int w = padWidth - 95;
    if (w >= 230)
        return QStringLiteral("Dur.: %1 | In: %2 | Out: %3").arg(d, i, o);
    if (w >= 170)
        return QStringLiteral("D: %1 | I: %2 | O: %3").arg(d, i, o);
    return QStringLiteral("%1 | %2 | %3").arg(d, i, o);
}

// Playlist 3, position 7 gives "P3/07"; the position is padded to two digits and grows beyond them
// when needed. A zero or negative number gives an empty text, which refreshPlaylistBadge takes as
// the sign to hide the badge.
QString PadLabels::playlistBadgeText(int playlistNumber, int position)
{
    if (playlistNumber <= 0 || position <= 0)
        return QString();
    return QStringLiteral("P%1/%2").arg(playlistNumber).arg(position, 2, 10, QLatin1Char('0'));
}

QString PadLabels::keyText(int key)
{
    if (key == Qt::Key_unknown)
        return QString();
    // PortableText gives the same key names whatever the platform or interface language.
    return QKeySequence(key).toString(QKeySequence::PortableText);
}

// The tests run from the most basic obstacle to the least, and the first match decides. A pad
// without a file therefore never reports an error, and a play error hides the missing or
// undecodable state.
void PadLabels::refreshButtonText() const
{
    QPushButton *button = m_pad->m_button;
    // Just the audio branch sets an icon, so the old one is cleared first or it would stay when
    // the content changes.
    button->setIcon(QIcon());
    if (m_pad->m_content.filePath.isEmpty()) {
        button->setText(pad::tr("No Content"));
        return;
    }
    if (!m_pad->m_playError.isEmpty()) {
        button->setText(m_pad->m_playError);
        return;
    }
    // A pad that can never show a picture must not promise one.
    if (!m_pad->m_content.media.hasMedia) {
        button->setText(pad::tr("File Missing"));
        return;
    }
    if (m_pad->m_content.media.undecodable) {
        button->setText(pad::tr("Cannot Decode File"));
        return;
    }
    if (m_pad->m_content.media.mediaType == pad::Audio) {
        button->setIcon(m_pad->style()->standardIcon(QStyle::SP_MediaVolume));
        button->setIconSize(QSize(18, 18));
        button->setText(pad::tr("AUDIO FILE"));
        return;
    }
    // With a thumbnail present the text is emptied. An image without one reads "No Preview" once
    // the probe is idle, and counts as loading until then.
    if (m_pad->m_content.hasThumbnail() || m_pad->m_content.media.mediaType == pad::Unknown)
        button->setText(QString());
    else if (m_pad->m_content.media.mediaType == pad::Image && !m_pad->m_probe->isBusy())
        button->setText(pad::tr("No Preview"));
    else
        button->setText(pad::tr("Loading Thumbnail..."));
}

QString PadLabels::idleText() const
{
    const QString duration = pad::formatTime(m_pad->m_play.durationSeconds * qint64(1000));
    switch (m_pad->m_content.media.mediaType) {
    case pad::Video:
        return pad::tr("Video - Dur.: %1").arg(duration);
    case pad::Audio:
        return pad::tr("Audio - Dur.: %1").arg(duration);
    case pad::Image:
        return pad::tr("Still Picture");
    case pad::Unknown:
        break;
    }
    // Reached for the Unknown type alone, where the media flag separates a file of unrecognised
    // format from no media at all.
    return m_pad->m_content.media.hasMedia ? pad::tr("Unknown Format") : pad::tr("No Media");
}

void PadLabels::refreshTimecode() const
{
    pad *p = m_pad;
    QLabel *label = p->m_infoLabel;
    if (!p->isPlaying()) {
        p->setInfoText(idleText());
        label->show();
        return;
    }
    // While playing without usable media the label keeps its last text and no timecode is emitted.
    if (!p->m_content.media.hasMedia || p->m_content.media.mediaType == pad::Unknown)
        return;

    // The base is added to the running clock: a base of 10000 ms with 4200 ms on the clock makes
    // 14200 ms, shown as 14 s since the division drops the rest. A clock that is not valid
    // contributes nothing.
    const qint64 onAirMs = (p->m_playClock.isValid() ? p->m_playClock.elapsed() : 0) + p->m_playClockBase;
    p->m_play.elapsedSeconds = static_cast<int>(onAirMs / 1000);
    if (p->m_content.media.mediaType == pad::Image) {
        p->setInfoText(pad::tr("In: %1").arg(pad::formatTime(p->m_play.elapsedSeconds * qint64(1000))));
    } else {
        // Held at zero when playback runs past the stored duration, for example 31 s into a 30 s
        // file.
        p->m_play.remainingSeconds = std::max(0, p->m_play.durationSeconds - p->m_play.elapsedSeconds);
        p->setInfoText(onAirText(p->width(), p->m_play.durationSeconds, p->m_play.elapsedSeconds,
                                 p->m_play.remainingSeconds));
        label->show();
    }
    // A still picture has no countdown, so remainingSeconds goes out here with whatever value it
    // held before.
    emit p->timecodeChanged(p->m_play.durationSeconds, p->m_play.elapsedSeconds, p->m_play.remainingSeconds);
}

void PadLabels::refreshShortcutBadge() const
{
    QLabel *badge = m_pad->m_shortcutBadge;
    const int key = m_pad->effectiveShortcut();
    if (key == Qt::Key_unknown) {
        badge->clear();
        badge->hide();
    } else {
        badge->setText(keyText(key));
        QFont f = badge->font();
        f.setBold(true);
        f.setPointSize(12);
        badge->setFont(f);
        badge->show();
    }
    // Runs after the text, font and visibility are settled, so the badges are laid out from their
    // new state.
    m_pad->layoutBadges();
    m_pad->update();
}

void PadLabels::refreshPlaylistBadge() const
{
    QLabel *badge = m_pad->m_playlistBadge;
    const SoundBoard *board = m_pad->board();
    const QString text =
        board ? playlistBadgeText(board->playlistOf(m_pad), board->positionOf(m_pad)) : QString();
    if (text.isEmpty()) {
        badge->clear();
        badge->hide();
    } else {
        badge->setText(text);
        QFont f = badge->font();
        f.setBold(true);
        f.setPointSize(10);
        badge->setFont(f);
        badge->show();
    }
    m_pad->layoutBadges();
    m_pad->update();
}

void PadLabels::populateMenu(QMenu *menu) const
{
    pad *p = m_pad;
    SoundBoard *board = p->board();
    // True implies that board is not null, and the later board calls that depend on member rely on
    // this.
    const bool member = board && board->playlistOf(p) > 0;

    QAction *preview = menu->addAction(p->m_icons.previewSwitch(p->m_content.previewMode),
                                       p->m_content.previewMode ? pad::tr("Discard preview content")
                                                                : pad::tr("Preview content"));
    QObject::connect(preview, &QAction::triggered, p, [p] { p->togglePreviewMode(); });

    menu->addSeparator();

    QAction *colour = menu->addAction(QIcon(QStringLiteral(":/icon/color-picker")), pad::tr("Color"));
    QObject::connect(colour, &QAction::triggered, p, [p] { p->m_painter->pickColor(); });

    // A playlist member shows the key and loop setting its board keeps for the playlist, other
    // pads those in their own content.
    const int currentKey = member ? board->playlistKeyOf(p) : p->m_content.shortcut;
    if (currentKey == Qt::Key_unknown) {
        QAction *assign =
            menu->addAction(QIcon(QStringLiteral(":/icon/shortcut")), pad::tr("Assign shortcut"));
        QObject::connect(assign, &QAction::triggered, p, [p] {
            QPointer<pad> guard(p);
            auto *dialog = new ShortcutDialog(p);
            const int result = dialog->exec();
            const int key = dialog->capturedKey();
            if (!guard)
                return;
            delete dialog;
            // Cancelling, or accepting without having pressed a key, leaves the shortcut as it
            // was.
            if (result == QDialog::Accepted && key != Qt::Key_unknown)
                p->setShortcut(key);
        });
    } else {
        QAction *remove =
            menu->addAction(QIcon(QStringLiteral(":/icon/shortcut")), pad::tr("Remove shortcut"));
        QObject::connect(remove, &QAction::triggered, p, [p] { p->setShortcut(Qt::Key_unknown); });
    }

    menu->addSeparator();

    QAction *designer =
        menu->addAction(QIcon(QStringLiteral(":/icon/playlist-add")), pad::tr("Playlist designer"));
    QObject::connect(designer, &QAction::triggered, p, [p] {
        SoundBoard *b = p->board();
        if (!b)
            return;
        // Tested when the action fires, not when the menu is built, because a session may start
        // while the menu is open.
        if (b->isSessionActive()) {
            QMessageBox::information(
                p, pad::tr("Playlist"),
                pad::tr("Playlist settings are not available while a playlist is playing."));
            return;
        }
        emit p->playlistDesignerRequested(p);
    });

    QAction *edit = menu->addAction(QIcon(QStringLiteral(":/icon/edit-Video")), pad::tr("Edit file"));
    QObject::connect(edit, &QAction::triggered, p, [p] { openInVideoEditor(p, p->m_content.filePath); });

    const bool looping = member ? board->playlistLoopOf(p) : p->m_content.loopEnabled;
    QAction *loop = menu->addAction(QIcon(QStringLiteral(":/icon/loop-white")),
                                    looping ? pad::tr("Unloop") : pad::tr("Loop"));
    // The value captured with the label is used, so a click does what the entry said even if the
    // loop setting changed in the meantime.
    QObject::connect(loop, &QAction::triggered, p, [p, looping] { p->setLoopEnabled(!looping); });

    menu->addSeparator();

    QAction *remove = menu->addAction(QIcon(QStringLiteral(":/icon/delete")), pad::tr("Delete"));
    QObject::connect(remove, &QAction::triggered, p, [p] { p->deleteAfterConfirmation(); });

    menu->addSeparator();

    QAction *close = menu->addAction(pad::tr("Close menu"));
    QObject::connect(close, &QAction::triggered, menu, &QMenu::close);
}
