#pragma once
// One row of a playlist list in the playlist designer: the file name, the display time and a
// remove button. The row only reports what the operator did; the designer decides what it means
// (it parses edited durations and removes rows).
//
// Thread: GUI thread only.

#include <QWidget>

class QLabel;
class QLineEdit;
class QPushButton;

class PlaylistRowWidget : public QWidget
{
    Q_OBJECT

public:
    // `durationEditable` is true for still pictures, whose display time the operator chooses;
    // other media keep their own length and show it read-only.
    PlaylistRowWidget(const QString &fileName, const QString &duration, bool durationEditable,
                      QWidget *parent);

    QString fileName() const;
    QString durationText() const;
    bool isDurationEditable() const;

signals:
    // "×" was clicked. The row does nothing else by itself.
    void removeRequested();
    // Editing of an editable duration finished (Return or loss of focus), with the text as typed,
    // unchecked and even when unchanged.
    void durationChanged(QString duration);

protected:
    // The duration field's loss of focus (except to a pop-up) finishes an edit.
    bool eventFilter(QObject *watched, QEvent *event) override;
    // Return and Enter confirm an edited duration here: they must not travel on to the dialog,
    // where they would press its default button.
    void keyPressEvent(QKeyEvent *event) override;

private:
    QLabel *m_nameLabel = nullptr;
    QLineEdit *m_durationEdit = nullptr;
    QPushButton *m_removeButton = nullptr;
};
