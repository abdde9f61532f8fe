/*
 * Hands a media file to the configured editor as a separate process; a missing setting and a
 * failed start both end in a warning box and false.
 */
#include "VideoEditorLauncher.h"

#include "Settings.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QMessageBox>
#include <QProcess>

bool openInVideoEditor(QWidget *parent, const QString &mediaPath)
{
    const QString title = QCoreApplication::translate("pad", "Video Editor");
    const QString editor = readVideoEditor();
    if (editor.isEmpty()) {
        QMessageBox::warning(parent, title, QCoreApplication::translate("pad", "No editor configured"));
        return false;
    }
    // The existence of the file is not checked here: true means the process started, not that the
    // editor could open it.
    const QString file = QFileInfo(mediaPath).absoluteFilePath();
    if (!QProcess::startDetached(editor, {file}, QString())) {
        qWarning() << "VIDEO EDITOR: unable to start" << editor << "for" << file;
        QMessageBox::warning(
            parent, title,
            QCoreApplication::translate("pad", "Unable to start the video editor:\n%1").arg(editor));
        return false;
    }
    return true;
}
