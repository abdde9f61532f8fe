#pragma once
// Opening a media file in the operator's external video editor ("Video/editor").

#include <QString>

class QWidget;

// Starts the configured editor detached, with the file's absolute path as its one argument (no
// shell, and a name starting with "-" cannot pass for an option). Tells the operator in a
// warning box (parent `parent`) when no editor is configured or it cannot be started. Returns
// whether the editor started. GUI thread.
bool openInVideoEditor(QWidget *parent, const QString &mediaPath);
