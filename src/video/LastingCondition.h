#pragma once
// A trouble that repeats on every frame while it lasts (no adaptation chosen, a swap chain that
// cannot be made) is told once when it starts and once when it ends: a warning per frame would
// bury everything else in the diagnostic log, 25 lines a second.
//
// Thread: the caller's; a plain value.

#include <QString>

class LastingCondition
{
public:
    // True when `condition` is not the one in force already: the caller logs it now.
    bool starts(const QString &condition)
    {
        if (condition == m_current)
            return false;
        m_current = condition;
        return true;
    }
    // The condition that was in force, now over (empty when none was): the caller logs its end.
    QString ends()
    {
        QString over;
        over.swap(m_current);
        return over;
    }
    bool isActive() const { return !m_current.isEmpty(); }

private:
    QString m_current;
};
