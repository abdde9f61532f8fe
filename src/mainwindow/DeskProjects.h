#pragma once
// The desk's side of the projects: the toolbar's "ProjectSelector" list, the blank project
// written and loaded at start-up, loading on selection with its questions, save, save as, the
// project manager, and the set-up of every board's emergency and colour-bar pads.
//
// A load reads the whole file into values first (ProjectFile) and touches the desk only when it
// parsed; a file that does not read leaves every board, the loaded project and its name as they
// were, so a later save can never write a half-loaded desk over a good project. Applying a
// project runs to its end without spinning the event loop: no key, click or deferred request
// can reach a half-built desk. Saving is atomic (the previous file stays whole until the new one
// is complete on disk).
//
// Thread: GUI thread only. Owned by the main window; boxes and dialogs are parented to it.

#include "ProjectDocument.h"

#include <QDir>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>

class BoardSelector;
class Crossfader;
class MonitorBoard;
class OutputProvider;
class ProgramRouter;
class QComboBox;
class QWidget;
class SoundBoard;

class DeskProjects : public QObject
{
    Q_OBJECT
public:
    struct Desk
    {
        QWidget *window = nullptr; // parent of every box and dialog
        QComboBox *projectSelector = nullptr;
        BoardSelector *boardSelector = nullptr;
        MonitorBoard *monitorBoard = nullptr;
        Crossfader *crossfader = nullptr;
        ProgramRouter *router = nullptr;
        QString dataFolder;
        // The "PGM/fallbackContent" setting, read at each use.
        std::function<QString()> fallbackContent;
        // The displays a loaded project's output is looked for among; empty: this platform's.
        std::function<std::unique_ptr<OutputProvider>()> outputProvider;
    };

    DeskProjects(Desk desk, QObject *parent);

    // The file name (with extension) of the loaded project; empty before the first load.
    QString currentPreset() const { return m_currentPreset; }
    QDir presetDir() const { return m_presetDir; }

    // The last step of the main window's construction: writes "_BlankProject.tov" (with no
    // board) when it is missing and loads it.
    void startUp();
    void refreshPresetList();

    // The desk as a project, written atomically to `path`.
    bool writePresetFile(const QString &path);
    // Reads `path` completely and, only when it parsed, puts it on the desk. `tooLarge` tells
    // whether it failed because the file is over the size a project may have.
    bool readPresetFile(const QString &path, bool *tooLarge = nullptr);

    enum class LoadOutcome
    {
        Loaded,
        InvalidName, // not a bare file name of the project folder
        NotFound,
        OnAir,      // content other than the colour bars is on air: a load would take it off
        Unreadable, // the file does not read; the desk is as it was
    };
    // A load no operator stands behind (a remote command): asks nothing and shows no box, the
    // reason is logged and returned. `name` may come without ".tov".
    LoadOutcome loadProjectUnattended(const QString &name);
    // A project file named on the command line: imported into the project folder under its own
    // name when it lies elsewhere (never over another project of that name), then loaded. A
    // file that cannot be read or imported shows the load error; the desk stays as it was.
    void openProjectFile(const QString &path);
    // Content other than the colour bars is on air.
    bool isContentOnAir() const;

public slots:
    void loadPreset(const QString &p_presetName);
    // True only when the project is on disk (the blank project: saved under a new name).
    bool savePreset();
    bool savePresetAs(const QString &p_presetName);
    void applyFallbackContent(const QString &path);
    void openPresetManager();

signals:
    // Something the operator should know that asks nothing of them (shown without a box).
    void noticeRequested(const QString &text);

private:
    // Reads the project of the folder and puts it on the desk; false (the desk unchanged) when it
    // does not read, with the load error box when `showErrors`.
    bool finishLoad(const QString &p_presetName, bool showErrors);
    ProjectDocument deskDocument(const QString &path) const;
    void applyDocument(const ProjectDocument &document);
    void restoreOutput(const ProjectDocument &document);
    void setUpBoardPads(SoundBoard *board, const QString &emergencyContent);
    void setUpCurrentBoardPads();
    void showColorBarsLater();
    void selectCurrentPreset();

    Desk m_desk;
    QDir m_presetDir;
    QString m_currentPreset;
};
