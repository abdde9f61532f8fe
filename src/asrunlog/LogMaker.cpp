/*
 * Shows the as-run log in a dialog with two tables, one of entries and one of counts per media,
 * switching between them. The central step is updateLog: it reads the file once, fills the entry
 * table, hides rows that are not play states unless asked otherwise, and hands the same entries to
 * the statistics. Opening the dialog, the Update button and the hovered-pads switch all lead
 * there, while changing the view only shows and hides widgets. Copying takes its text from the
 * chosen table, so it gives what was last read, not what the file holds by now.
 */
#include "LogMaker.h"

#include "AsRunLog.h"
#include "AsRunReader.h"

#include <QClipboard>
#include <QColor>
#include <QFile>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QMap>
#include <QMessageBox>
#include <QPushButton>
#include <QSpacerItem>
#include <QTableWidget>
#include <QTextStream>
#include <QVBoxLayout>

#include <optional>

namespace {

bool containsAny(const QString &text, std::initializer_list<const char *> needles)
{
    for (const char *needle : needles) {
        if (text.contains(QLatin1String(needle), Qt::CaseInsensitive))
            return true;
    }
    return false;
}

// The first matching rule wins, so "stop" inside a played file's path colours it as a stop.
std::optional<QColor> rowColour(const QString &type, const QString &action)
{
    // Hover is tested first, so a hover entry whose text also holds "stop" still comes out yellow.
    if (type.contains(QLatin1String("hover"), Qt::CaseInsensitive) ||
        action.contains(QLatin1String("hover"), Qt::CaseInsensitive))
        return QColor(QStringLiteral("#FFFF00"));
    // Must come before the play rule: "PLAYED" holds "PLAY", so these rows would otherwise turn
    // green.
    if (containsAny(action, {"TIME BEFORE BEING PLAYED"}))
        return QColor(QStringLiteral("#FFA500"));
    // An item passed over never played: it must not read as a play ("Playlist" holds "PLAY").
    if (containsAny(action, {"STOP", "Stopped"}) || action.startsWith(QLatin1String("SKIPPED |")))
        return QColor(QStringLiteral("#FF5555"));
    // Also ahead of the play rule, because "Finished playing" holds "PLAY" once case is ignored.
    if (containsAny(action, {"Finished playing", "ENDED"}))
        return QColor(QStringLiteral("#5599FF"));
    if (containsAny(action, {"Start playing", "PLAY"}))
        return QColor(QStringLiteral("#55DD55"));
    // No rule matched: the caller sets no colour and the cell keeps the table's normal one.
    return std::nullopt;
}

QString cellText(const QTableWidget *table, int row, int column)
{
    // A cell that was never set has no item; it is copied as empty text.
    const QTableWidgetItem *item = table->item(row, column);
    return item ? item->text() : QString();
}

QPushButton *makeButton(QWidget *parent, const char *objectName, const QString &text, QSize minimum,
                        bool checkable = false)
{
    auto *button = new QPushButton(text, parent);
    button->setObjectName(QLatin1String(objectName));
    button->setMinimumSize(minimum);
    button->setCheckable(checkable);
    // Push buttons in a QDialog are auto-default unless told otherwise, and Enter could then press
    // one of them, Clear included.
    button->setAutoDefault(false);
    return button;
}

} // namespace

LogMaker::LogMaker(QWidget *parent) : QDialog(parent)
{
    // Comes first, because the connections below need the button pointers it sets.
    buildWidgets();
    setWindowTitle(QStringLiteral("LogViewer"));

    connect(m_clearLogButton, &QPushButton::clicked, this, &LogMaker::clearLog);
    connect(m_updateLogButton, &QPushButton::clicked, this, &LogMaker::updateLog);
    connect(m_copyLogButton, &QPushButton::clicked, this, &LogMaker::copyLog);
    connect(m_closeButton, &QPushButton::clicked, this, &LogMaker::closeLog);
    connect(m_logViewButton, &QPushButton::clicked, this, &LogMaker::showLog);
    connect(m_statisticsViewButton, &QPushButton::clicked, this, &LogMaker::showStatistics);
    connect(m_showHoveredPadsButton, &QPushButton::toggled, this, &LogMaker::toggleHoveredPads);

    // The button is already off, so toggled is not sent and the file is not read an extra time.
    m_showHoveredPadsButton->setChecked(false);
    m_statisticsViewButton->setChecked(false);
    // setChecked sends toggled, not clicked, so showLog does not run here. It need not:
    // buildWidgets has already hidden the statistics table.
    m_logViewButton->setChecked(true);
    updateLog();
}

void LogMaker::buildWidgets()
{
    setObjectName(QStringLiteral("LogMaker"));
    resize(900, 500);

    auto *verticalLayout = new QVBoxLayout(this);
    verticalLayout->setObjectName(QStringLiteral("verticalLayout"));
    verticalLayout->setSpacing(8);
    verticalLayout->setContentsMargins(8, 8, 8, 8);

    auto *viewLayout = new QHBoxLayout;
    viewLayout->setObjectName(QStringLiteral("viewLayout"));
    m_logViewButton = makeButton(this, "logViewButton", tr("Log"), QSize(100, 32), true);
    m_statisticsViewButton = makeButton(this, "statisticsViewButton", tr("Statistics"), QSize(100, 32), true);
    m_showHoveredPadsButton =
        makeButton(this, "showHoveredPadsButton", tr("Show hovered pads"), QSize(150, 32), true);
    viewLayout->addWidget(m_logViewButton);
    viewLayout->addWidget(m_statisticsViewButton);
    viewLayout->addWidget(m_showHoveredPadsButton);
    viewLayout->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    verticalLayout->addLayout(viewLayout);

    m_logTable = new QTableWidget(0, 3, this);
    m_logTable->setObjectName(QStringLiteral("logTable"));
    m_logTable->setHorizontalHeaderLabels({tr("Timestamp"), tr("Type"), tr("Action")});
    setUpTable(m_logTable);
    m_logTable->horizontalHeader()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    m_logTable->horizontalHeader()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
    m_logTable->horizontalHeader()->setSectionResizeMode(2, QHeaderView::Stretch);
    QSizePolicy expanding(QSizePolicy::Expanding, QSizePolicy::Expanding);
    expanding.setHorizontalStretch(1);
    expanding.setVerticalStretch(1);
    m_logTable->setSizePolicy(expanding);
    verticalLayout->addWidget(m_logTable);

    m_statisticsTable = new QTableWidget(0, 3, this);
    m_statisticsTable->setObjectName(QStringLiteral("statisticsTable"));
    m_statisticsTable->setHorizontalHeaderLabels({tr("Media"), tr("Put in playback"), tr("Played through")});
    // Has to come before the header settings below: it turns on stretching of the last section,
    // which they turn off again. The other way round, the last count column would not keep its
    // width.
    setUpTable(m_statisticsTable);
    QHeaderView *statisticsHeader = m_statisticsTable->horizontalHeader();
    statisticsHeader->setStretchLastSection(false); // "Media" stretches, the counts keep 130 px
    statisticsHeader->setSectionResizeMode(0, QHeaderView::Stretch);
    statisticsHeader->setSectionResizeMode(1, QHeaderView::Fixed);
    statisticsHeader->setSectionResizeMode(2, QHeaderView::Fixed);
    m_statisticsTable->setColumnWidth(1, 130);
    m_statisticsTable->setColumnWidth(2, 130);
    // Set before sorting is enabled, because enabling it sorts at once by the header's current
    // indicator; the first order is therefore by media, ascending.
    statisticsHeader->setSortIndicator(0, Qt::AscendingOrder);
    m_statisticsTable->setSortingEnabled(true);
    // The dialog opens on the log view. A widget hidden explicitly stays hidden when its parent is
    // shown, and copyLog relies on this state to tell the views apart.
    m_statisticsTable->hide();
    verticalLayout->addWidget(m_statisticsTable);

    auto *buttonLayout = new QHBoxLayout;
    buttonLayout->setObjectName(QStringLiteral("buttonLayout"));
    m_clearLogButton = makeButton(this, "clearLogButton", tr("Clear"), QSize(90, 32));
    m_updateLogButton = makeButton(this, "updateLogButton", tr("Update"), QSize(90, 32));
    m_copyLogButton = makeButton(this, "copyLogButton", tr("Copy"), QSize(90, 32));
    m_closeButton = makeButton(this, "closeButton", tr("Close"), QSize(90, 32));
    buttonLayout->addWidget(m_clearLogButton);
    buttonLayout->addWidget(m_updateLogButton);
    buttonLayout->addWidget(m_copyLogButton);
    // Takes up the spare width, so Close sits alone at the right edge.
    buttonLayout->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    buttonLayout->addWidget(m_closeButton);
    verticalLayout->addLayout(buttonLayout);
}

void LogMaker::setUpTable(QTableWidget *table)
{
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    table->setAlternatingRowColors(true);
    table->horizontalHeader()->setStretchLastSection(true);
}

void LogMaker::updateLog()
{
    // Emptied before the read, so a missing or unreadable file leaves an empty log table instead
    // of old rows.
    m_logTable->setRowCount(0);

    const QString path = asRunLogFilePath();
    QList<AsRunEntry> entries;
    switch (readAsRunLog(path, &entries)) {
    case AsRunReadStatus::Missing:
        // A log that does not exist yet is no error here, so no message appears.
        return;
    case AsRunReadStatus::Unreadable:
        QMessageBox::warning(this, QStringLiteral("LogViewer"), tr("Unable to open log file:\n") + path);
        return;
    case AsRunReadStatus::Read:
        break;
    }

    // The rows must exist before setItem can place cells in them.
    m_logTable->setRowCount(int(entries.size()));
    for (int row = 0; row < entries.size(); ++row) {
        const AsRunEntry &entry = entries.at(row);
        const std::optional<QColor> colour = rowColour(entry.type, entry.action);
        const QString texts[] = {entry.timestamp, entry.type, entry.action};
        for (int column = 0; column < 3; ++column) {
            auto *item = new QTableWidgetItem(texts[column]);
            if (colour)
                item->setForeground(*colour);
            m_logTable->setItem(row, column, item);
        }
        // A hidden row keeps its cells, so copyLog has to test for it. With the switch off, a
        // "STOPPED |" line shows, while an "ASRUNLOG | 3 entries lost" line is hidden.
        m_logTable->setRowHidden(row, !m_showHoveredPads && !isPlayStateAction(entry.action));
    }
    // Gets all entries, those of hidden rows too, so the hovered-pads switch does not by itself
    // change the counts.
    fillStatistics(asRunStatistics(entries));
    // Rows are in file order, so the latest entry is at the bottom.
    if (m_logTable->rowCount() > 0)
        m_logTable->scrollToBottom();
}

void LogMaker::fillStatistics(const QList<AsRunMediaCount> &counts)
{
    // Filled unsorted, so rows keep their cells; the header's chosen order applies afterwards.
    m_statisticsTable->setSortingEnabled(false);
    m_statisticsTable->setRowCount(0);
    m_statisticsTable->setRowCount(int(counts.size()));
    for (int row = 0; row < counts.size(); ++row) {
        const AsRunMediaCount &count = counts.at(row);
        m_statisticsTable->setItem(row, 0, new QTableWidgetItem(count.media));
        auto *played = new QTableWidgetItem;
        played->setData(Qt::DisplayRole, count.putInPlayback); // numbers, so sorting is numeric
        m_statisticsTable->setItem(row, 1, played);
        auto *through = new QTableWidgetItem;
        through->setData(Qt::DisplayRole, count.playedThrough);
        m_statisticsTable->setItem(row, 2, through);
    }
    m_statisticsTable->setSortingEnabled(true);
}

void LogMaker::showLog()
{
    // The view buttons are checkable, and a click on the active one would switch it off. Setting
    // both states here keeps exactly one of them pressed.
    m_logViewButton->setChecked(true);
    m_statisticsViewButton->setChecked(false);
    m_logTable->show();
    m_clearLogButton->show();
    m_updateLogButton->show();
    m_showHoveredPadsButton->show();
    m_statisticsTable->hide();
}

void LogMaker::showStatistics()
{
    m_logViewButton->setChecked(false);
    m_statisticsViewButton->setChecked(true);
    m_statisticsTable->show();
    m_logTable->hide();
    // Update is hidden along with the log view, so the counts stay those of the last read until
    // the user goes back and reads again.
    m_clearLogButton->hide();
    m_updateLogButton->hide();
    m_showHoveredPadsButton->hide();
}

void LogMaker::toggleHoveredPads(bool show)
{
    // Stored before updateLog, which consults it for each row. The file is read again as well, so
    // entries added since then appear too.
    m_showHoveredPads = show;
    updateLog();
}

void LogMaker::copyLog()
{
    QString text;
    // isHidden, not isVisible: the view chosen counts, whether or not the dialog is on screen.
    if (!m_statisticsTable->isHidden()) {
        // The heading is a fixed text, not the translated table headers. The rows follow in the
        // order the table is sorted in at the moment.
        text = QStringLiteral("Media\tPut in playback\tPlayed through\n");
        for (int row = 0; row < m_statisticsTable->rowCount(); ++row) {
            text += cellText(m_statisticsTable, row, 0) + QLatin1Char('\t') +
                    cellText(m_statisticsTable, row, 1) + QLatin1Char('\t') +
                    cellText(m_statisticsTable, row, 2) + QLatin1Char('\n');
        }
    } else {
        // No heading in this view: each visible row becomes one line of time, type and action with
        // tabs between, the same field order as in the file.
        for (int row = 0; row < m_logTable->rowCount(); ++row) {
            if (m_logTable->isRowHidden(row))
                continue;
            text += cellText(m_logTable, row, 0) + QLatin1Char('\t') + cellText(m_logTable, row, 1) +
                    QLatin1Char('\t') + cellText(m_logTable, row, 2) + QLatin1Char('\n');
        }
    }
    // Replaces the clipboard's content even when no row was visible; the text is then empty.
    QGuiApplication::clipboard()->setText(text);
}

void LogMaker::clearLog()
{
    // No is the default button, so pressing Enter at once keeps the log.
    const QMessageBox::StandardButton answer =
        QMessageBox::question(this, tr("Clear Log"), tr("Do you really want to clear the entire log?"),
                              QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    if (answer != QMessageBox::Yes)
        return;
    QFile file(asRunLogFilePath());
    // Opening with Truncate is what empties the file; nothing is written. The file itself remains,
    // so the next read finds a log without entries, not a missing one.
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text)) {
        file.close();
        // The tables are emptied only once the file is; after a failure they go on showing what
        // was read.
        m_logTable->setRowCount(0);
        m_statisticsTable->setRowCount(0);
    } else {
        QMessageBox::warning(this, tr("Clear Log"), tr("Unable to clear the log."));
    }
}

void LogMaker::closeLog()
{
    close();
}
