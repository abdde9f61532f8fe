/*
 * Edits a working copy of the fallback path and stores it only on OK. Choosing a file or resetting
 * changes just m_currentPath and then calls refreshDisplay, which derives both text fields from
 * it. saveFallback is the one place that writes the setting and announces the path, so closing the
 * dialog any other way drops the edit.
 */
#include "FallbackContentDialog.h"

#include "DataFolder.h"
#include "MonitorLogging.h"
#include "Settings.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpacerItem>
#include <QVBoxLayout>

namespace {

// Gives each suffix twice: "png" and "jpg" become "*.png *.PNG *.jpg *.JPG". A mixed-case name
// such as "a.Png" matches neither pattern and is found only under "All files".
QString suffixPatterns(const QStringList &suffixes)
{
    QStringList patterns;
    for (const QString &suffix : suffixes)
        patterns << QStringLiteral("*.") + suffix << QStringLiteral("*.") + suffix.toUpper();
    return patterns.join(QLatin1Char(' '));
}

} // namespace

FallbackContentDialog::FallbackContentDialog(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("FallbackContentDialog"));
    setWindowTitle(tr("Fallback Content"));
    setMinimumWidth(500);

    auto *layout = new QVBoxLayout(this);
    layout->setObjectName(QStringLiteral("verticalLayout"));

    auto *title = new QLabel(tr("Current fallback content"), this);
    title->setObjectName(QStringLiteral("titleLabel"));
    title->setAlignment(Qt::AlignCenter);
    layout->addWidget(title);

    m_contentPathEdit = new QLineEdit(this);
    m_contentPathEdit->setObjectName(QStringLiteral("contentPathEdit"));
    // The path changes only through the two buttons, so the field never differs from what
    // refreshDisplay wrote.
    m_contentPathEdit->setReadOnly(true);
    layout->addWidget(m_contentPathEdit);

    m_statusLabel = new QLabel(this);
    m_statusLabel->setObjectName(QStringLiteral("statusLabel"));
    m_statusLabel->setAlignment(Qt::AlignCenter);
    layout->addWidget(m_statusLabel);

    auto *buttons = new QHBoxLayout;
    buttons->setObjectName(QStringLiteral("buttonLayout"));
    auto *setButton = new QPushButton(tr("Set New..."), this);
    setButton->setObjectName(QStringLiteral("setButton"));
    auto *resetButton = new QPushButton(tr("Reset"), this);
    resetButton->setObjectName(QStringLiteral("resetButton"));
    buttons->addWidget(setButton);
    buttons->addWidget(resetButton);
    layout->addLayout(buttons);

    layout->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding));

    auto *bottom = new QHBoxLayout;
    bottom->setObjectName(QStringLiteral("bottomLayout"));
    bottom->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    auto *okButton = new QPushButton(tr("OK"), this);
    okButton->setObjectName(QStringLiteral("okButton"));
    auto *cancelButton = new QPushButton(tr("Cancel"), this);
    cancelButton->setObjectName(QStringLiteral("cancelButton"));
    bottom->addWidget(okButton);
    bottom->addWidget(cancelButton);
    layout->addLayout(bottom);

    // The default chooser; it returns an empty string on cancel, which setNewFallback relies on.
    m_fileChooser = [](QWidget *chooserParent, const QString &caption, const QString &filter) {
        return QFileDialog::getOpenFileName(chooserParent, caption, QString(), filter);
    };

    // Both widgets must exist by now, since refreshDisplay writes to them without a null check.
    m_currentPath = readFallbackContent();
    refreshDisplay();

    connect(setButton, &QPushButton::clicked, this, &FallbackContentDialog::setNewFallback);
    connect(resetButton, &QPushButton::clicked, this, &FallbackContentDialog::resetFallback);
    connect(okButton, &QPushButton::clicked, this, &FallbackContentDialog::saveFallback);
    // Rejecting needs no undo: the stored setting has not been touched up to this point.
    connect(cancelButton, &QPushButton::clicked, this, &FallbackContentDialog::reject);
}

FallbackContentDialog::~FallbackContentDialog() = default;

// An empty chooser is ignored and the previous one stays, so setNewFallback can call m_fileChooser
// unchecked; calling an empty std::function would throw.
void FallbackContentDialog::setFileChooser(FileChooser chooser)
{
    if (chooser)
        m_fileChooser = std::move(chooser);
}

QString FallbackContentDialog::fileFilter()
{
    const QStringList images{QStringLiteral("png"), QStringLiteral("jpg"), QStringLiteral("jpeg"),
                             QStringLiteral("bmp"), QStringLiteral("gif"), QStringLiteral("webp")};
    const QStringList videos{QStringLiteral("mp4"), QStringLiteral("mov"), QStringLiteral("avi"),
                             QStringLiteral("mkv"), QStringLiteral("m4v")};
    // The three lists are filled in by a single arg call, and ";;" separates the entries of the
    // dialog's filter box.
    return QStringLiteral("Media files (%1);;Images (%2);;Videos (%3);;All files (*)")
        .arg(suffixPatterns(images + videos), suffixPatterns(images), suffixPatterns(videos));
}

// Tells three cases apart: no path, the built-in picture, and a chosen file. The order matters
// little to the user but the default must be tested before the last branch, which would show its
// internal path.
void FallbackContentDialog::refreshDisplay()
{
    if (m_currentPath.isEmpty()) {
        m_contentPathEdit->setText(tr("No fallback content configured"));
        m_statusLabel->clear();
    } else if (m_currentPath == defaultFallbackContent()) {
        // For display only: the field shows a file location in the data folder, while
        // m_currentPath keeps the built-in value that OK will store.
        m_contentPathEdit->setText(
            QDir::toNativeSeparators(QDir(dataFolderPath()).filePath(QStringLiteral("ZELT_Emergency.jpg"))));
        m_statusLabel->setText(tr("Default fallback content"));
    } else {
        // For "/media/off.png" the field shows the full path and the status line "off.png".
        m_contentPathEdit->setText(QDir::toNativeSeparators(m_currentPath));
        m_statusLabel->setText(QFileInfo(m_currentPath).fileName());
    }
}

void FallbackContentDialog::setNewFallback()
{
    const QString chosen = m_fileChooser(this, tr("Select Fallback Content"), fileFilter());
    if (chosen.isEmpty())
        return;
    m_currentPath = chosen;
    refreshDisplay();
}

void FallbackContentDialog::resetFallback()
{
    // Not stored yet; like a chosen file, the default takes effect with OK.
    m_currentPath = defaultFallbackContent();
    refreshDisplay();
}

// A failed write warns but does not stop the rest: the path is still announced, so the choice
// holds for the running session, and the dialog closes as accepted. The path goes out as it is,
// without a check that the file exists.
void FallbackContentDialog::saveFallback()
{
    if (!writeFallbackContent(m_currentPath))
        QMessageBox::warning(this, windowTitle(), tr("The setting could not be saved (is the disk full?): it applies until the desk is ended."));
    qCDebug(lcMonitoring) << "FALLBACK CONTENT SAVED:" << m_currentPath;
    // Emitted before accept, so directly connected receivers have handled the path by the time the
    // modal call returns.
    emit fallbackContentApplied(m_currentPath);
    accept();
}
