/*
 * Builds the project list with its buttons and carries out the operator's file operations in the
 * project folder. Each action slot takes the list's current row, or a name or path the operator
 * supplies, checks it, touches the disk and, where the folder has changed, reads it again instead
 * of patching the list. The disk is therefore the one source of what is shown, and a row's text is
 * the project's file name, extension included. A failed step returns early, so m_selectedProject
 * changes only after the disk has.
 */
#include "ProjectManagerDialog.h"

#include "AtomicFile.h"
#include "ProjectFile.h"
#include "ProjectLogging.h"
#include "ProjectNames.h"

#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QSpacerItem>
#include <QVBoxLayout>

namespace {

// The string is built on the first call and shared by the export and import dialogs, so both offer
// the same file type.
const QString &projectFilter()
{
    static const QString filter = QStringLiteral("ZELT Project (*.tov)");
    return filter;
}

} // namespace

// The order matters: setupForm() creates the buttons that the connections need and the list that
// refreshProjectList() fills, and the folder must be created before the first refresh, which shows
// nothing while it is missing.
ProjectManagerDialog::ProjectManagerDialog(const QString &dataFolder, QWidget *parent)
    : QDialog(parent), m_dataFolder(dataFolder), m_folder(dataFolder)
{
    setupForm();
    m_selectedProject.clear();
    initializeProjectFolder();
    connect(m_addProjectButton, &QPushButton::clicked, this, &ProjectManagerDialog::addProject);
    connect(m_renameProjectButton, &QPushButton::clicked, this, &ProjectManagerDialog::renameProject);
    connect(m_duplicateProjectButton, &QPushButton::clicked, this, &ProjectManagerDialog::duplicateProject);
    connect(m_deleteProjectButton, &QPushButton::clicked, this, &ProjectManagerDialog::deleteProject);
    connect(m_exportProjectButton, &QPushButton::clicked, this, &ProjectManagerDialog::exportProject);
    connect(m_importProjectButton, &QPushButton::clicked, this, &ProjectManagerDialog::importProject);
    connect(m_closeButton, &QPushButton::clicked, this, &QDialog::accept);
    refreshProjectList();
}

void ProjectManagerDialog::setupForm()
{
    setWindowTitle(tr("Project Manager"));
    setMinimumSize(500, 350);

    auto *mainLayout = new QVBoxLayout(this);
    mainLayout->setObjectName(QStringLiteral("mainLayout"));

    auto *contentLayout = new QHBoxLayout();
    contentLayout->setObjectName(QStringLiteral("contentLayout"));
    contentLayout->setSpacing(12);
    m_projectList = new QListWidget(this);
    m_projectList->setObjectName(QStringLiteral("projectList"));
    m_projectList->setMinimumSize(250, 250);
    // Equal minimum and maximum widths fix the list at 250 pixels, so widening the dialog gives
    // the extra room to the button column while the list can still grow in height.
    m_projectList->setMaximumWidth(250);
    contentLayout->addWidget(m_projectList);

    auto *actionLayout = new QVBoxLayout();
    actionLayout->setObjectName(QStringLiteral("actionLayout"));
    actionLayout->setSpacing(6);
    // Each call appends to the button column, so the order of the calls below is the order on
    // screen. The object name stays the same in every language, unlike the translated text.
    const auto makeButton = [this, actionLayout](const char *name, const QString &text, const char *icon) {
        auto *button = new QPushButton(QIcon(QLatin1String(icon)), text, this);
        button->setObjectName(QLatin1String(name));
        button->setIconSize(QSize(24, 24));
        actionLayout->addWidget(button);
        return button;
    };
    m_addProjectButton = makeButton("addProjectButton", tr("Add Project"), ":/icon/plus");
    m_renameProjectButton = makeButton("renameProjectButton", tr("Rename Project"), ":/icon/rename");
    m_duplicateProjectButton =
        makeButton("duplicateProjectButton", tr("Duplicate Project"), ":/icon/duplicate");
    m_deleteProjectButton = makeButton("deleteProjectButton", tr("Delete Project"), ":/icon/delete");
    m_exportProjectButton = makeButton("exportProjectButton", tr("Export"), ":/icon/export");
    m_importProjectButton = makeButton("importProjectButton", tr("Import"), ":/icon/import");
    // The expanding spacer takes up the spare height, which keeps the buttons together at the top;
    // the one in the bottom row pushes Close to the right in the same way.
    actionLayout->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding));
    contentLayout->addLayout(actionLayout);
    mainLayout->addLayout(contentLayout);

    auto *bottomLayout = new QHBoxLayout();
    bottomLayout->setObjectName(QStringLiteral("bottomLayout"));
    bottomLayout->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    m_closeButton = new QPushButton(QIcon(QStringLiteral(":/icon/x")), tr("Close"), this);
    m_closeButton->setObjectName(QStringLiteral("closeButton"));
    bottomLayout->addWidget(m_closeButton);
    mainLayout->addLayout(bottomLayout);
}

// A folder that cannot be created is only logged. The dialog still opens, and refreshProjectList()
// then meets the missing folder and leaves the list empty.
void ProjectManagerDialog::initializeProjectFolder()
{
    m_projectDir = m_folder.dir();
    if (!m_folder.ensureExists())
        qCWarning(lcProjects).noquote() << "Unable to create the project folder:" << m_folder.path();
    qCDebug(lcProjects).noquote() << ">>> initializeProjectFolder END:" << m_projectDir.absolutePath();
}

void ProjectManagerDialog::refreshProjectList()
{
    // Clearing comes before the folder check so that a folder that has vanished shows as an empty
    // list, not as stale rows. It also drops the current item, which is why callers that want a
    // row selected call selectName() afterwards.
    m_projectList->clear();
    if (!m_folder.exists()) {
        qCWarning(lcProjects).noquote() << "Preset folder does not exist:" << m_projectDir.absolutePath();
        return;
    }
    const QStringList names = m_folder.projectFiles();
    qCDebug(lcProjects) << "Projects found:" << names;
    m_projectList->addItems(names);
    qCDebug(lcProjects) << "List count:" << m_projectList->count();
}

// Returns an empty string when no row is current, which the slots treat as nothing to do. The text
// is returned by value, so it stays valid after a refresh has deleted the item.
QString ProjectManagerDialog::currentName() const
{
    const QListWidgetItem *item = m_projectList->currentItem();
    return item ? item->text() : QString();
}

// Compares the exact spelling, so the name must be passed as it stands on disk. When no row
// matches, the current row is left alone.
void ProjectManagerDialog::selectName(const QString &fileName)
{
    for (int row = 0; row < m_projectList->count(); ++row) {
        if (m_projectList->item(row)->text() == fileName) {
            m_projectList->setCurrentRow(row);
            return;
        }
    }
}

// The result reads the opposite way from a validity check: true means the operator has been warned
// and the caller must stop. Pass the name with its suffix, since the length limit applies to the
// whole file name.
bool ProjectManagerDialog::refuseInvalidName(const QString &title, const QString &fileName)
{
    if (ProjectNames::isValidFileName(fileName))
        return false;
    qCWarning(lcProjects) << "Invalid project name refused:" << fileName;
    QMessageBox::warning(this, title, tr("Invalid project name."));
    return true;
}

void ProjectManagerDialog::addProject()
{
    const QString title = tr("Add Project");
    bool ok = false;
    const QString text =
        QInputDialog::getText(this, title, tr("Project name:"), QLineEdit::Normal, QString(), &ok);
    if (!ok || text.trimmed().isEmpty())
        return;
    // Trimming comes first so that the suffix lands directly after the name: " Show " becomes
    // "Show.tov", while "Show.tov" stays as it is.
    const QString name = ProjectNames::withSuffix(text.trimmed());
    if (refuseInvalidName(title, name))
        return;
    if (m_folder.containsIgnoringCase(name)) {
        QMessageBox::warning(this, title, tr("This project already exists."));
        return;
    }
    // New projects start as a copy of the blank project in the same folder. Testing for it first
    // gives the operator a message that names the missing template instead of a general copy
    // failure.
    const QString templatePath = m_folder.filePath(QLatin1String(ProjectNames::BlankProject));
    if (!QFileInfo(templatePath).isFile()) {
        QMessageBox::critical(this, title, tr("The blank project template is missing:\n\n") + templatePath);
        return;
    }
    const QString path = m_folder.filePath(name);
    QString error;
    // The name check above and this copy are separate steps, so Existing::Keep covers a file that
    // turns up under the same name in between.
    if (!AtomicFile::copy(templatePath, path, AtomicFile::Existing::Keep, &error)) {
        qCWarning(lcProjects).noquote() << "Unable to create the project:" << path << "-" << error;
        QMessageBox::critical(this, title, tr("Unable to create the project:\n\n") + path);
        return;
    }
    // Set only once the file exists, so a failed attempt leaves the earlier choice for the
    // dialog's owner in place.
    m_selectedProject = name;
    qCDebug(lcProjects).noquote() << ">>> Project created:" << path;
    refreshProjectList();
    selectName(name);
}

void ProjectManagerDialog::renameProject()
{
    const QString current = currentName();
    if (current.isEmpty())
        return;
    qCDebug(lcProjects).noquote() << ">>> Rename current item:" << current;
    const QString title = tr("Rename Project");
    bool ok = false;
    const QString text = QInputDialog::getText(this, title, tr("New name:"), QLineEdit::Normal, current, &ok);
    if (!ok || text.trimmed().isEmpty())
        return;
    // The input is prefilled with the current name including its suffix, and withSuffix() does not
    // add a second one. Confirming it unchanged ends quietly at the next test.
    const QString name = ProjectNames::withSuffix(text.trimmed());
    if (name == current || refuseInvalidName(title, name))
        return;
    // A change of case alone renames the file onto itself; any other match is another project.
    const QString taken = m_folder.existingEntry(name);
    // With "show.tov" current, typing "Show" finds the entry "show.tov", which is the project
    // itself, and goes on; typing "Other" when "other.tov" exists finds a different entry and
    // stops.
    if (!taken.isEmpty() && taken != current) {
        qCWarning(lcProjects).noquote() << "Rename refused, the name is taken:" << current << "->" << taken;
        return;
    }
    // QFile::rename() does not overwrite an existing file but returns false, so a target that
    // appears after the check above is not lost.
    if (!QFile::rename(m_folder.filePath(current), m_folder.filePath(name))) {
        qCWarning(lcProjects).noquote() << "Unable to rename the project:" << current << "->" << name;
        return;
    }
    m_selectedProject = name;
    refreshProjectList();
    selectName(name);
}

void ProjectManagerDialog::duplicateProject()
{
    const QString current = currentName();
    if (current.isEmpty())
        return;
    // The prefix can make a valid name too long, so the result is checked again: a name of 253
    // bytes grows to 258, over the limit of 255. Duplicating a copy stacks the prefix, as in
    // "Copy_Copy_Show.tov".
    const QString name = QStringLiteral("Copy_") + current;
    if (refuseInvalidName(tr("Duplicate Project"), name))
        return;
    if (m_folder.containsIgnoringCase(name)) {
        qCWarning(lcProjects).noquote() << "Duplicate refused, the name is taken:" << name;
        return;
    }
    QString error;
    if (!AtomicFile::copy(m_folder.filePath(current), m_folder.filePath(name), AtomicFile::Existing::Keep,
                          &error)) {
        qCWarning(lcProjects).noquote() << "Unable to duplicate the project:" << current << "-" << error;
        return;
    }
    m_selectedProject = name;
    refreshProjectList();
    selectName(name);
}

void ProjectManagerDialog::deleteProject()
{
    const QString current = currentName();
    if (current.isEmpty())
        return;
    // No is the default button, so pressing Enter by reflex deletes nothing. The removal below is
    // final: QFile::remove() does not use the recycle bin.
    const auto answer = QMessageBox::question(this, tr("Delete Project"), tr("Delete selected project?"),
                                              QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    if (answer != QMessageBox::Yes)
        return;
    if (!QFile::remove(m_folder.filePath(current))) {
        qCWarning(lcProjects).noquote() << "Unable to delete the project:" << m_folder.filePath(current);
        return;
    }
    refreshProjectList();
}

void ProjectManagerDialog::exportProject()
{
    const QString current = currentName();
    if (current.isEmpty())
        return;
    const QString title = tr("Export Project");
    QFileDialog dialog(this, title, current, projectFilter());
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    // Makes a typed "Show" come back as "Show.tov". It has to be set before exec(), because the
    // dialog applies it to the name it returns.
    dialog.setDefaultSuffix(QStringLiteral("tov"));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    const QString target = dialog.selectedFiles().constFirst();
    if (target.isEmpty())
        return;
    // The file dialog has already asked before replacing an existing file.
    QString error;
    if (!AtomicFile::copy(m_folder.filePath(current), target, AtomicFile::Existing::Replace, &error)) {
        qCWarning(lcProjects).noquote()
            << "Unable to export the project:" << current << "to" << target << "-" << error;
        QMessageBox::warning(this, title, tr("Unable to export the project:\n\n") + target);
        return;
    }
    qCDebug(lcProjects).noquote() << ">>> Project exported:" << target;
}

void ProjectManagerDialog::importProject()
{
    const QString title = tr("Import Project");
    const QString source = QFileDialog::getOpenFileName(this, title, QString(), projectFilter());
    if (source.isEmpty())
        return;
    // The project keeps the source's file name, without its directory. A file picked from the
    // project folder itself is therefore found by the taken-name check below and is never copied
    // onto itself.
    const QString name = QFileInfo(source).fileName();
    if (refuseInvalidName(title, name))
        return;
    if (m_folder.containsIgnoringCase(name)) {
        QMessageBox::warning(this, title, tr("This project already exists."));
        return;
    }
    // A project the desk would refuse to load is not copied in (nor read for that).
    if (QFileInfo(source).size() > ProjectFile::MaxFileBytes) {
        // Only a file above the limit ends here; one of exactly MaxFileBytes still goes on to the
        // copy.
        qCWarning(lcProjects).noquote()
            << "Unable to import the project:" << source << "- the file is too large";
        QMessageBox::warning(this, title,
                             tr("Unable to import the project: the file is too large\n\n") + source);
        return;
    }
    const QString target = m_folder.filePath(name);
    QString error;
    if (!AtomicFile::copy(source, target, AtomicFile::Existing::Keep, &error)) {
        qCWarning(lcProjects).noquote() << "Unable to import the project:" << source << "-" << error;
        QMessageBox::warning(this, title, tr("Unable to import the project:\n\n") + source);
        return;
    }
    // An imported project becomes the one to switch to, just like an added one, and is then
    // selected in the refreshed list.
    m_selectedProject = name;
    qCDebug(lcProjects).noquote() << ">>> Project imported:" << target;
    refreshProjectList();
    selectName(name);
}
