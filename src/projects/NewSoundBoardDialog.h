#pragma once
// Asks for the name of a new board. "OK" accepts and emits addSoundBoardAs with the text as
// typed (a board name is only a tab text, so any text will do, an empty one included).
//
// Thread: GUI thread; created on the stack and run modally.

#include <QDialog>

class QDialogButtonBox;
class QLineEdit;

class NewSoundBoardDialog : public QDialog
{
    Q_OBJECT
public:
    explicit NewSoundBoardDialog(QWidget *parent = nullptr);

public slots:
    void validateSoundBoardName();

signals:
    void addSoundBoardAs(QString name);

protected:
    void changeEvent(QEvent *event) override;

private:
    void retranslateForm();

    QLineEdit *m_lineEdit = nullptr;
    QDialogButtonBox *m_buttonBox = nullptr;
};
