#pragma once
// The project manager: adds (from the blank project), renames, duplicates, deletes, exports
// and imports the files of the project folder, and tells its owner which project to switch to
// when it closes (the last one added, renamed, duplicated or imported).
//
// Every name it creates (typed by the operator or taken from an imported file) must be a bare
// file name (ProjectNames::isValidFileName), and a name that exists ignoring case is taken.
// Files are only ever created by atomic copies, so no operation leaves a torn project behind.
//
// Thread: GUI thread; created on the stack and run modally by the main window.

#include "ProjectFolder.h"

#include <QDialog>
#include <QDir>
#include <QString>

class QListWidget;
class QPushButton;

class ProjectManagerDialog : public QDialog
{
    Q_OBJECT
public:
    // `dataFolder` is the desk's data folder; the project folder below it is created if missing.
    explicit ProjectManagerDialog(const QString &dataFolder, QWidget *parent = nullptr);

    // The file name (with extension) to switch to; empty when nothing was added, renamed,
    // duplicated or imported during this run.
    QString selectedProject() const { return m_selectedProject; }

public slots:
    void addProject();
    void renameProject();
    void duplicateProject();
    void deleteProject();
    void exportProject();
    void importProject();
    void initializeProjectFolder();
    void refreshProjectList();

private:
    void setupForm();
    QString currentName() const;
    void selectName(const QString &fileName);
    // Shows "Invalid project name." under `title` and returns true when `fileName` is refused.
    bool refuseInvalidName(const QString &title, const QString &fileName);

    QString m_dataFolder;
    ProjectFolder m_folder;
    QDir m_projectDir;
    QString m_selectedProject;

    QListWidget *m_projectList = nullptr;
    QPushButton *m_addProjectButton = nullptr;
    QPushButton *m_renameProjectButton = nullptr;
    QPushButton *m_duplicateProjectButton = nullptr;
    QPushButton *m_deleteProjectButton = nullptr;
    QPushButton *m_exportProjectButton = nullptr;
    QPushButton *m_importProjectButton = nullptr;
    QPushButton *m_closeButton = nullptr;
};
