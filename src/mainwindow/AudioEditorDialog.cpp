/*
 * Lets the user choose the program used as video editor. The path is read from the settings once,
 * then held in m_editorPath, which the file picker changes and the display is drawn from. A newly
 * picked path reaches the settings only through OK; Cancel drops it. Reset is different: it clears
 * the stored setting at once, so a later Cancel does not bring the old editor back.
 */
#include "AudioEditorDialog.h"

#include "Settings.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

AudioEditorDialog::AudioEditorDialog(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("AudioEditorDialog"));
    setMinimumWidth(500);
    setWindowTitle(tr("Manage Video Editor"));

    auto *layout = new QVBoxLayout(this);
    layout->setObjectName(QStringLiteral("verticalLayout"));
    auto *title = new QLabel(tr("Current Video Editor"), this);
    title->setObjectName(QStringLiteral("titleLabel"));
    title->setAlignment(Qt::AlignCenter);
    layout->addWidget(title);
    m_editorPathEdit = new QLineEdit(this);
    m_editorPathEdit->setObjectName(QStringLiteral("editorPathEdit"));
    m_editorPathEdit->setReadOnly(true);
    layout->addWidget(m_editorPathEdit);
    m_statusLabel = new QLabel(tr("No Video Editor configured"), this);
    m_statusLabel->setObjectName(QStringLiteral("statusLabel"));
    m_statusLabel->setAlignment(Qt::AlignCenter);
    layout->addWidget(m_statusLabel);

    const auto button = [this](QBoxLayout *row, const char *name, const QString &text) {
        auto *b = new QPushButton(text, this);
        b->setObjectName(QLatin1String(name));
        row->addWidget(b);
        return b;
    };
    auto *buttons = new QHBoxLayout;
    buttons->setObjectName(QStringLiteral("buttonLayout"));
    QPushButton *setButton = button(buttons, "setButton", tr("Set New..."));
    QPushButton *resetButton = button(buttons, "resetButton", tr("Reset"));
    layout->addLayout(buttons);
    layout->addStretch(1);
    auto *bottom = new QHBoxLayout;
    bottom->setObjectName(QStringLiteral("bottomLayout"));
    bottom->addStretch(1);
    QPushButton *okButton = button(bottom, "okButton", tr("OK"));
    QPushButton *cancelButton = button(bottom, "cancelButton", tr("Cancel"));
    layout->addLayout(bottom);

    // Comes after the widgets are built, since refreshDisplay() writes to both the path field and
    // the status label.
    m_editorPath = readVideoEditor();
    refreshDisplay();
    connect(setButton, &QPushButton::clicked, this, &AudioEditorDialog::setNewEditor);
    connect(resetButton, &QPushButton::clicked, this, &AudioEditorDialog::resetEditor);
    connect(okButton, &QPushButton::clicked, this, &AudioEditorDialog::saveEditor);
    connect(cancelButton, &QPushButton::clicked, this, &AudioEditorDialog::reject);
}

void AudioEditorDialog::refreshDisplay()
{
    // The placeholder goes into the field only; m_editorPath stays empty. Saving must therefore
    // use the member, never the field's text. For "/opt/cut/cutter" the field shows the whole path
    // and the label "cutter".
    if (m_editorPath.isEmpty()) {
        m_editorPathEdit->setText(tr("No editor configured"));
        m_statusLabel->clear();
    } else {
        m_editorPathEdit->setText(m_editorPath);
        m_statusLabel->setText(QFileInfo(m_editorPath).fileName());
    }
}

void AudioEditorDialog::setNewEditor()
{
    const QString chosen = QFileDialog::getOpenFileName(this, tr("Select Video Editor"));
    // A cancelled file picker returns an empty string; the earlier choice then stays.
    if (chosen.isEmpty())
        return;
    m_editorPath = chosen;
    refreshDisplay();
}

void AudioEditorDialog::resetEditor()
{
    // The stored setting is cleared first: if that fails, the path and its display stay as they
    // were.
    if (!clearVideoEditor()) {
        QMessageBox::warning(this, tr("Video Editor"), tr("The video editor could not be reset (is the disk full?)."));
        return;
    }
    m_editorPath.clear();
    refreshDisplay();
    QMessageBox::information(this, tr("Video Editor"), tr("Video editor reset done!"));
}

void AudioEditorDialog::saveEditor()
{
    // A failed write only warns, and the dialog still closes as accepted. An empty path is passed
    // on like any other.
    if (!writeVideoEditor(m_editorPath))
        QMessageBox::warning(this, tr("Video Editor"), tr("The setting could not be saved (is the disk full?): it applies until the desk is ended."));
    accept();
}
