/*
 * Asks for a preset name and checks it when Save is pressed. The accepted signal leads to
 * validatePresetName instead of straight to accept(), so Save closes the dialog only after the
 * name has passed the checks. The name leaves through savePresetAs, and Cancel emits nothing.
 */
#include "SavePresetDialog.h"

#include "ProjectLogging.h"
#include "ProjectNames.h"

#include <QDialogButtonBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QVBoxLayout>

SavePresetDialog::SavePresetDialog(const QStringList &existingNames, QWidget *parent)
    : QDialog(parent), m_existingNames(existingNames)
{
    setObjectName(QStringLiteral("SavePresetDialog"));
    setWindowModality(Qt::ApplicationModal);
    resize(281, 100);
    setWindowTitle(tr("Save Preset"));

    auto *verticalLayout = new QVBoxLayout(this);
    verticalLayout->setObjectName(QStringLiteral("verticalLayout"));
    m_lineEdit = new QLineEdit(this);
    m_lineEdit->setObjectName(QStringLiteral("lineEdit"));
    verticalLayout->addWidget(m_lineEdit);
    m_buttonBox =
        new QDialogButtonBox(QDialogButtonBox::Save | QDialogButtonBox::Cancel, Qt::Horizontal, this);
    m_buttonBox->setObjectName(QStringLiteral("buttonBox"));
    verticalLayout->addWidget(m_buttonBox);

    connect(m_buttonBox, &QDialogButtonBox::accepted, this, &SavePresetDialog::validatePresetName);
    connect(m_buttonBox, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

void SavePresetDialog::validatePresetName()
{
    const QString title = tr("Save Preset");
    const QString trimmed = m_lineEdit->text().trimmed();
    if (trimmed.isEmpty()) {
        QMessageBox::warning(this, title, tr("Please enter a preset name."));
        return;
    }
    // The suffix goes on before both checks below: the length limit then counts it, and typing
    // "Show" is caught as a duplicate of an existing "show.tov".
    const QString name = ProjectNames::withSuffix(trimmed);
    if (!ProjectNames::isValidFileName(name)) {
        qCWarning(lcProjects) << "Invalid project name refused:" << name;
        QMessageBox::warning(this, title, tr("Invalid project name."));
        return;
    }
    if (m_existingNames.contains(name, Qt::CaseInsensitive)) {
        QMessageBox::warning(this, title, tr("This project already exists."));
        return;
    }
    // Emitted before accept(), so directly connected slots have already run when the modal call
    // returns.
    emit savePresetAs(name);
    accept();
}
