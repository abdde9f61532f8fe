/*
 * A small modal form with one line edit and an OK/Cancel pair, built in code. OK closes the dialog
 * and then hands the typed text to whoever is connected to addSoundBoardAs; Cancel closes it
 * without that signal.
 */
#include "NewSoundBoardDialog.h"

#include <QDialogButtonBox>
#include <QEvent>
#include <QLineEdit>
#include <QVBoxLayout>

NewSoundBoardDialog::NewSoundBoardDialog(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("NewSoundBoardDialog"));
    setWindowModality(Qt::ApplicationModal);
    resize(249, 75);

    auto *verticalLayout = new QVBoxLayout(this);
    verticalLayout->setObjectName(QStringLiteral("verticalLayout"));
    m_lineEdit = new QLineEdit(this);
    m_lineEdit->setObjectName(QStringLiteral("lineEdit"));
    verticalLayout->addWidget(m_lineEdit);
    m_buttonBox = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, Qt::Horizontal, this);
    m_buttonBox->setObjectName(QStringLiteral("buttonBox"));
    verticalLayout->addWidget(m_buttonBox);

    // Slots run in the order they were connected, so the dialog is already accepted and hidden
    // when the name is emitted from the second one.
    connect(m_buttonBox, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(m_buttonBox, &QDialogButtonBox::accepted, this, &NewSoundBoardDialog::validateSoundBoardName);
    connect(m_buttonBox, &QDialogButtonBox::rejected, this, &QDialog::reject);
    retranslateForm();
}

void NewSoundBoardDialog::validateSoundBoardName()
{
    emit addSoundBoardAs(m_lineEdit->text());
}

void NewSoundBoardDialog::changeEvent(QEvent *event)
{
    // The title is set again in the new language; the base class still gets the event.
    if (event->type() == QEvent::LanguageChange)
        retranslateForm();
    QDialog::changeEvent(event);
}

void NewSoundBoardDialog::retranslateForm()
{
    setWindowTitle(tr("Set Sound Board Name"));
}
