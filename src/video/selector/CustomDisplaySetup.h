#pragma once
// The custom output of the broadcast selector: a size of the operator's own (the output
// format text) and the display that carries it. The output window still covers the whole of
// that display; the size only names the format.
//
// Thread: GUI thread. It keeps copies of the listed displays (their screens guarded), so a
// display that goes away leaves a record without screen, never a dangling one.

#include "OutputInfo.h"

#include <QList>
#include <QPointF>
#include <QWidget>

class QComboBox;
class QLabel;
class QSpinBox;

class CustomDisplaySetup : public QWidget
{
    Q_OBJECT
public:
    explicit CustomDisplaySetup(QWidget *parent = nullptr);

    int horizontalSize() const;
    int verticalSize() const;
    void setCustomSize(QSize size);
    QString aspectText() const;

    // The displays the chooser offers, in the selector's list order (item i carries index i).
    void setOutputs(const QList<OutputInfo> &outputs);
    // The index into that list of the chosen display, or -1 when there is none.
    int selectedOutputIndex() const;
    void setSelectedOutputIndex(int index);

    QSpinBox *horizontalSpinBox() const { return m_horizontal; }
    QSpinBox *verticalSpinBox() const { return m_vertical; }
    QLabel *aspectLabel() const { return m_aspect; }
    QComboBox *displayChooser() const { return m_display; }

    bool eventFilter(QObject *watched, QEvent *event) override;

signals:
    // Either size changed; the aspect label already shows the new ratio.
    void changed();
    // The operator pressed a mouse button on the widget or any part of it.
    void interacted();

private:
    void updateAspect();

    QSpinBox *m_horizontal = nullptr;
    QSpinBox *m_vertical = nullptr;
    QLabel *m_aspect = nullptr;
    QComboBox *m_display = nullptr;
    std::pair<quint64, QPointF> m_lastPress;
};
