#pragma once
// The board tab bar: paints each board tab in the board's colour with a settings icon, turns a
// press on the leading "+" tab into a request for a new board, and lets the operator drag
// board tabs into a new order (never in front of "+", never while the tab swap lock is on).
//
// Thread: GUI thread only.

#include <QPoint>
#include <QTabBar>

class TOVTabBar : public QTabBar
{
    Q_OBJECT
public:
    explicit TOVTabBar(QWidget *parent = nullptr);

    void setTabSwapLocked(bool locked);
    bool isTabSwapLocked() const { return tabSwapLocked; }

    // The settings icon of tab `index`, in bar coordinates.
    QRect settingsIconRect(int index) const;
    // Text colour that stays readable on `background`: white on dark colours, black on light ones.
    static QColor textColorFor(const QColor &background);
    // Whether the white settings icon goes on `background` (the dark icon otherwise).
    static bool usesWhiteIcon(const QColor &background);

signals:
    void addBoardRequested();
    // `position` is the global position of the top-right corner of the tab's settings icon.
    void tabSettingsClicked(int index, QPoint position);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    QSize tabSizeHint(int index) const override;

private:
    int dragIndex = -1;
    QPoint pressPosition{0, 0};
    bool tabSwapLocked = false;
};
