#pragma once
// The board tab widget: a QTabWidget with a TOVTabBar, whose settings clicks and tab moves it
// passes on as its own signals.
//
// Thread: GUI thread only.

#include <QPoint>
#include <QTabWidget>

class TOVTabBar;

class TOVTabWidget : public QTabWidget
{
    Q_OBJECT
public:
    explicit TOVTabWidget(QWidget *parent = nullptr);

    TOVTabBar *tovTabBar() const { return m_bar; }

signals:
    void tabSettingsClicked(int index, QPoint position);
    void tabMoved(int from, int to);

private:
    TOVTabBar *m_bar = nullptr;
};
