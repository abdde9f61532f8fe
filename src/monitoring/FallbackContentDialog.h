#pragma once
// The dialog in which the operator chooses the fallback content that the emergency pads carry,
// or goes back to the built-in emergency picture (":/content/emergency"). "OK" stores the
// choice in the setting "PGM/fallbackContent" and hands it on (fallbackContentApplied); "Cancel"
// changes nothing. The dialog does not test the file: loading it is the main window's work.
//
// Thread: GUI thread; created on the stack and run modally.

#include <QDialog>
#include <QString>

#include <functional>

class QLabel;
class QLineEdit;
class QPushButton;

class FallbackContentDialog : public QDialog
{
    Q_OBJECT
public:
    // Asks for a file to open: (parent, caption, filter) -> path, empty when cancelled. Tests
    // replace the file dialog with it.
    using FileChooser =
        std::function<QString(QWidget *parent, const QString &caption, const QString &filter)>;

    explicit FallbackContentDialog(QWidget *parent = nullptr);
    ~FallbackContentDialog() override;

    void setFileChooser(FileChooser chooser);

    // The content being edited; ":/content/emergency" stands for the built-in picture.
    QString currentPath() const { return m_currentPath; }
    // The "Set New..." dialog's filter: every suffix in lower and upper case (file names on
    // this system are case-sensitive) and "All files (*)".
    static QString fileFilter();

    QLineEdit *contentPathEdit() const { return m_contentPathEdit; }
    QLabel *statusLabel() const { return m_statusLabel; }

public slots:
    // "Set New...": a file chosen becomes the current content; cancelling changes nothing.
    void setNewFallback();
    // "Reset": back to the built-in picture.
    void resetFallback();
    // "OK": stores the setting, emits fallbackContentApplied and closes.
    void saveFallback();

signals:
    void fallbackContentApplied(QString path);

private:
    void refreshDisplay();

    QString m_currentPath;
    FileChooser m_fileChooser;
    QLineEdit *m_contentPathEdit = nullptr;
    QLabel *m_statusLabel = nullptr;
};
