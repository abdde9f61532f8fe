/*
 * Installs the custom tab bar and forwards its settings clicks and tab moves as signals.
 */
#include "TOVTabWidget.h"

#include "TOVTabBar.h"

TOVTabWidget::TOVTabWidget(QWidget *parent) : QTabWidget(parent), m_bar(new TOVTabBar(this))
{
    setTabBar(m_bar);
    connect(m_bar, &TOVTabBar::tabSettingsClicked, this, &TOVTabWidget::tabSettingsClicked);
    connect(m_bar, &QTabBar::tabMoved, this, &TOVTabWidget::tabMoved);
}
