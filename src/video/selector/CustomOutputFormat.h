#pragma once
// A small dialog for an output size of the operator's own, with its aspect ratio shown as it
// is typed. Nothing in the desk opens it yet; it is kept for a custom format workflow.

#include <QDialog>

class QLabel;
class QSpinBox;

class CustomOutputFormat : public QDialog
{
    Q_OBJECT
public:
    explicit CustomOutputFormat(QWidget *parent = nullptr);

    int horizontalSize() const;
    int verticalSize() const;
    QString aspectRatioText() const;

    QSpinBox *horizontalSpinBox() const { return m_horizontal; }
    QSpinBox *verticalSpinBox() const { return m_vertical; }

public slots:
    // "-" while either size is not positive, else the reduced ratio.
    void updateAspectRatio();

private:
    QSpinBox *m_horizontal = nullptr;
    QSpinBox *m_vertical = nullptr;
    QLabel *m_aspect = nullptr;
};
