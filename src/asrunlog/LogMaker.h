#pragma once
// The as-run log viewer: the log as a table (play-state lines only, or everything with
// "Show hovered pads"), per-media statistics, copy to the clipboard and clearing the file.
// Modal dialog, GUI thread. It reads the file only when opened and on "Update".

#include "AsRunReader.h"

#include <QDialog>
#include <QList>

class QPushButton;
class QTableWidget;

class LogMaker : public QDialog
{
    Q_OBJECT
public:
    explicit LogMaker(QWidget *parent = nullptr);

public slots:
    void clearLog();
    void updateLog();
    void copyLog();
    void closeLog();
    void showLog();
    void showStatistics();
    void toggleHoveredPads(bool show);

private:
    void buildWidgets();
    void setUpTable(QTableWidget *table);
    void fillStatistics(const QList<AsRunMediaCount> &counts);

    bool m_showHoveredPads = false;
    QTableWidget *m_logTable = nullptr;
    QTableWidget *m_statisticsTable = nullptr;
    QPushButton *m_logViewButton = nullptr;
    QPushButton *m_statisticsViewButton = nullptr;
    QPushButton *m_showHoveredPadsButton = nullptr;
    QPushButton *m_clearLogButton = nullptr;
    QPushButton *m_updateLogButton = nullptr;
    QPushButton *m_copyLogButton = nullptr;
    QPushButton *m_closeButton = nullptr;
};
