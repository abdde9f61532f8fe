#pragma once
// Asks for the name under which the blank project's desk is saved. "Save" checks the name
// (not blank, a bare file name, not taken ignoring case) and emits savePresetAs with it,
// ".tov" added when missing; any refusal keeps the dialog open with a warning.
//
// Thread: GUI thread; created on the stack and run modally by the main window.

#include <QDialog>
#include <QStringList>

class QDialogButtonBox;
class QLineEdit;

class SavePresetDialog : public QDialog
{
    Q_OBJECT
public:
    // `existingNames`: the project file names already in use (the toolbar's selector).
    explicit SavePresetDialog(const QStringList &existingNames, QWidget *parent = nullptr);

public slots:
    void validatePresetName();

signals:
    void savePresetAs(QString name);

private:
    QStringList m_existingNames;
    QLineEdit *m_lineEdit = nullptr;
    QDialogButtonBox *m_buttonBox = nullptr;
};
