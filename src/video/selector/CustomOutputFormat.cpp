/*
 * Lets the user type a width and a height, shows their reduced ratio and ends with OK or Cancel.
 * Both spin boxes feed updateAspectRatio(), which rewrites the label from their current values.
 * The buttons go straight to QDialog's accept() and reject(), and neither resets the boxes, so the
 * sizes can still be read after the dialog closes, whichever way it ended.
 */
#include "CustomOutputFormat.h"

#include "RatioText.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

CustomOutputFormat::CustomOutputFormat(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("CustomOutputFormat"));
    setWindowTitle(tr("Custom Output Format"));
    resize(420, 220);

    auto *layout = new QVBoxLayout(this);
    auto *grid = new QGridLayout;
    layout->addLayout(grid);

    m_horizontal = new QSpinBox(this);
    m_horizontal->setObjectName(QStringLiteral("horizontalSpinBox"));
    // The lower bound of 1, here and on the vertical box, keeps both sizes positive, so typing
    // never brings up the "-" text.
    m_horizontal->setRange(1, 16384);
    m_horizontal->setValue(1920);
    m_vertical = new QSpinBox(this);
    m_vertical->setObjectName(QStringLiteral("verticalSpinBox"));
    m_vertical->setRange(1, 16384);
    m_vertical->setValue(1080);
    m_aspect = new QLabel(QStringLiteral("16:9"), this);
    m_aspect->setObjectName(QStringLiteral("aspectRatioLabel"));
    m_aspect->setAlignment(Qt::AlignCenter);

    grid->addWidget(new QLabel(tr("Horizontal size:"), this), 0, 0);
    grid->addWidget(m_horizontal, 0, 1);
    grid->addWidget(new QLabel(tr("pixels"), this), 0, 2);
    grid->addWidget(new QLabel(tr("Vertical size:"), this), 1, 0);
    grid->addWidget(m_vertical, 1, 1);
    grid->addWidget(new QLabel(tr("pixels"), this), 1, 2);
    grid->addWidget(new QLabel(tr("Aspect ratio:"), this), 2, 0);
    grid->addWidget(m_aspect, 2, 1, 1, 2);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    auto *ok = new QPushButton(tr("OK"), this);
    ok->setObjectName(QStringLiteral("okButton"));
    // Enter in the dialog triggers this button.
    ok->setDefault(true);
    auto *cancel = new QPushButton(tr("Cancel"), this);
    cancel->setObjectName(QStringLiteral("cancelButton"));
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    layout->addLayout(buttons);

    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_horizontal, &QSpinBox::valueChanged, this, &CustomOutputFormat::updateAspectRatio);
    connect(m_vertical, &QSpinBox::valueChanged, this, &CustomOutputFormat::updateAspectRatio);
    // The boxes got their values before the connections existed, so the label is computed once by
    // hand: 1920 and 1080 share the divisor 120, which gives 16:9.
    updateAspectRatio();
}

int CustomOutputFormat::horizontalSize() const
{
    return m_horizontal->value();
}

int CustomOutputFormat::verticalSize() const
{
    return m_vertical->value();
}

QString CustomOutputFormat::aspectRatioText() const
{
    return m_aspect->text();
}

void CustomOutputFormat::updateAspectRatio()
{
    m_aspect->setText(RatioText::reduced(m_horizontal->value(), m_vertical->value(), QStringLiteral("-")));
}
