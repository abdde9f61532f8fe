/*
 * Builds a form with two size boxes, a ratio label and a display chooser, and keeps them in step.
 * An edit of either box runs updateAspect() before changed() goes out. The chooser stores each
 * output's list position as item data, and the selection methods work with that number, not with
 * the text shown. One event filter on the form and its children turns mouse presses into
 * interacted().
 */
#include "CustomDisplaySetup.h"

#include "RatioText.h"

#include <QComboBox>
#include <QEvent>
#include <QGridLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QSpinBox>

namespace {
QSpinBox *sizeSpinBox(QWidget *parent, const QString &name, int value)
{
    auto *box = new QSpinBox(parent);
    box->setObjectName(name);
    box->setRange(1, 16384);
    box->setValue(value);
    return box;
}
} // namespace

CustomDisplaySetup::CustomDisplaySetup(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("CustomDisplaySetup"));
    auto *grid = new QGridLayout(this);
    grid->setContentsMargins(8, 6, 8, 6);
    grid->setHorizontalSpacing(6);
    grid->setVerticalSpacing(4);

    m_horizontal = sizeSpinBox(this, QStringLiteral("horizontalSizeSpinBox"), 1920);
    m_vertical = sizeSpinBox(this, QStringLiteral("verticalSizeSpinBox"), 1080);
    m_aspect = new QLabel(QStringLiteral("16:9"), this);
    m_aspect->setObjectName(QStringLiteral("aspectRatioLabel"));
    m_display = new QComboBox(this);
    m_display->setObjectName(QStringLiteral("displayComboBox"));

    grid->addWidget(new QLabel(tr("Horizontal size"), this), 0, 0);
    grid->addWidget(m_horizontal, 0, 1);
    grid->addWidget(new QLabel(tr("pixels"), this), 0, 2);
    grid->addWidget(new QLabel(tr("Vertical size"), this), 1, 0);
    grid->addWidget(m_vertical, 1, 1);
    grid->addWidget(new QLabel(tr("pixels"), this), 1, 2);
    grid->addWidget(new QLabel(tr("Aspect ratio"), this), 2, 0);
    grid->addWidget(m_aspect, 2, 1, 1, 2);
    grid->addWidget(new QLabel(tr("Display"), this), 3, 0);
    grid->addWidget(m_display, 3, 1, 1, 2);

    // Connected after the starting values are set, so construction emits no changed().
    for (QSpinBox *box : {m_horizontal, m_vertical}) {
        connect(box, &QSpinBox::valueChanged, this, [this] {
            updateAspect();
            emit changed();
        });
    }

    // Must come after all children are made: findChildren() is recursive, so it also reaches the
    // line edits inside the spin boxes, but a widget added later would go unwatched.
    installEventFilter(this);
    for (QWidget *child : findChildren<QWidget *>())
        child->installEventFilter(this);
}

int CustomDisplaySetup::horizontalSize() const
{
    return m_horizontal->value();
}

int CustomDisplaySetup::verticalSize() const
{
    return m_vertical->value();
}

void CustomDisplaySetup::setCustomSize(QSize size)
{
    // Values are clamped to 1..16384. When both sizes differ, changed() is emitted twice, the
    // first time with the new width and the old height.
    m_horizontal->setValue(size.width());
    m_vertical->setValue(size.height());
}

QString CustomDisplaySetup::aspectText() const
{
    return m_aspect->text();
}

void CustomDisplaySetup::setOutputs(const QList<OutputInfo> &outputs)
{
    // Clearing drops the old choice; the first item added to the empty box then becomes the
    // current one.
    m_display->clear();
    for (int i = 0; i < outputs.size(); ++i) {
        const OutputInfo &output = outputs.at(i);
        const QString name = output.displayName.isEmpty() ? output.connector : output.displayName;
        const QString text =
            output.size.isValid()
                ? tr("%1 - %2 × %3").arg(name).arg(output.size.width()).arg(output.size.height())
                : name;
        m_display->addItem(text, i);
    }
}

int CustomDisplaySetup::selectedOutputIndex() const
{
    const QVariant index = m_display->currentData();
    return index.isValid() ? index.toInt() : -1;
}

void CustomDisplaySetup::setSelectedOutputIndex(int index)
{
    // An index that no item carries leaves the present choice as it is.
    const int item = m_display->findData(index);
    if (item >= 0)
        m_display->setCurrentIndex(item);
}

bool CustomDisplaySetup::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::MouseButtonPress) {
        // A press a child ignores travels on to its parents here: it is still one press.
        const auto *press = static_cast<const QMouseEvent *>(event);
        // The time and the screen position stay the same while one press climbs from child to
        // parent, whereas a position local to each widget would differ.
        const std::pair<quint64, QPointF> key(press->timestamp(), press->globalPosition());
        if (key != m_lastPress) {
            m_lastPress = key;
            emit interacted();
        }
    }
    return QWidget::eventFilter(watched, event);
}

void CustomDisplaySetup::updateAspect()
{
    m_aspect->setText(RatioText::reduced(m_horizontal->value(), m_vertical->value(), QStringLiteral("—")));
}
