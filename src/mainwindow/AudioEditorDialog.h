#pragma once
// "Manage Video Editor": the operator chooses the external program that "Edit file" opens a
// pad's media with. OK stores the choice; "Reset" removes it at once, even if then cancelled.

#include <QDialog>
#include <QString>

class QLabel;
class QLineEdit;
class QPushButton;

class AudioEditorDialog : public QDialog
{
    Q_OBJECT
public:
    explicit AudioEditorDialog(QWidget *parent = nullptr);

    QString editorPath() const { return m_editorPath; }
    void refreshDisplay();

public slots:
    void setNewEditor();
    void resetEditor();
    void saveEditor();

private:
    QString m_editorPath;
    QLineEdit *m_editorPathEdit = nullptr;
    QLabel *m_statusLabel = nullptr;
};
