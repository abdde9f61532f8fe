/*
 * Runs the dialog that picks a screen output, its size and how pictures are adapted to it. The
 * constructor builds the fixed form once, then fills the two parts that change: a check of the
 * aspect ratios used by the project's pads, and the list of outputs from the provider. Refresh
 * runs both again. The output list, its buttons and the custom setup share one numbering, the
 * position in m_outputs, and the selection getters go through the checked button to that position.
 * The restore methods check buttons in the current list, so the list has to be filled before they
 * are called.
 */
#include "BroadcastSelector.h"

#include "BoardSelector.h"
#include "CustomDisplaySetup.h"
#include "pad.h"
#include "RatioText.h"
#include "SoundBoard.h"

#include <QButtonGroup>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScreen>
#include <QScrollArea>
#include <QSet>
#include <QSpacerItem>
#include <QTimer>
#include <QVBoxLayout>

Q_LOGGING_CATEGORY(lcBroadcastSelector, "kvp.video.selector", QtDebugMsg)

namespace {
// Every output button gets exactly this height, and the scroll area's height is worked out from
// it, so the two have to change together.
constexpr int kOutputRowHeight = 48;
constexpr int kVisibleOutputRows = 3;

// The connector stands in when the display reports no name of its own.
QString outputName(const OutputInfo &output)
{
    return output.displayName.isEmpty() ? output.connector : output.displayName;
}

// Only the text after the last dot counts, in any case: "Photo.JPG" is a picture.
// checkProjectMedia() files everything else that has a size under video.
bool isPictureFile(const QString &path)
{
    static const QStringList suffixes = {
        QStringLiteral("jpg"), QStringLiteral("jpeg"), QStringLiteral("png"), QStringLiteral("bmp"),
        QStringLiteral("gif"), QStringLiteral("webp"), QStringLiteral("tif"), QStringLiteral("tiff")};
    return suffixes.contains(QFileInfo(path).suffix().toLower());
}

// One kind of media in the project check: its entries in board, row and column order.
struct MediaSection
{
    QStringList entries;
    QSet<QString> aspects;

    // Counts distinct aspects, not entries: three videos of one aspect are not mixed, and neither
    // is an empty section.
    bool mixed() const { return aspects.size() > 1; }
};

// Both values go into a single arg() call, so a percent sign followed by a digit in the text is
// not taken for a place marker.
QString coloured(const QString &colour, const QString &boldText)
{
    return QStringLiteral("<span style=\"color:%1;\"><b>%2</b></span>").arg(colour, boldText);
}
} // namespace

BroadcastSelector::BroadcastSelector(BoardSelector *boardSelector, QWidget *parent)
    : BroadcastSelector(boardSelector, createOutputProvider(), parent)
{
}

BroadcastSelector::BroadcastSelector(BoardSelector *boardSelector, std::unique_ptr<OutputProvider> provider,
                                     QWidget *parent)
    : QDialog(parent), m_boardSelector(boardSelector), m_provider(std::move(provider))
{
    // Comes first because the media check and the output list write into widgets it makes.
    buildForm();
    // Bound to the dialog: one that is made and dropped at once (a project load) leaves no
    // pending move behind.
    QTimer::singleShot(0, this, [this] {
        // Never above the top of the usable screen area, where its title bar could not be reached.
        const int top = screen() ? screen()->availableGeometry().top() : y() - 100;
        // With a usable area starting at 25, a dialog at y = 300 moves to 200, and one at y = 60
        // stops at 25 instead of -40. Without a screen the limit equals the target, so it has no
        // effect.
        move(x(), std::max(y() - 100, top));
    });

    checkProjectMedia();
    refreshOutputList();

    connect(m_form.refreshButton, &QPushButton::clicked, this, &BroadcastSelector::refresh);
    // Connected after buildForm() has checked the first button, so that default is not logged as a
    // change.
    for (QRadioButton *button : std::as_const(m_form.adaptationButtons)) {
        connect(button, &QRadioButton::toggled, this, [this, button](bool on) {
            // A change toggles two buttons, the one left and the one chosen; only the chosen one
            // reports.
            if (!on)
                return;
            qCDebug(lcBroadcastSelector).noquote() << "BROADCAST ADAPTATION:" << button->text();
            emit adaptationChanged(selectedAdaptation());
        });
    }
    connect(m_form.removeOutputButton, &QPushButton::clicked, this, &BroadcastSelector::confirmRemoveOutput);
    connect(m_form.cancelButton, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_form.applyButton, &QPushButton::clicked, this, &QDialog::accept);
    // The provider may be null; refreshOutputList() then shows a notice in place of the list.
    if (m_provider)
        connect(m_provider.get(), &OutputProvider::screenRemoved, this,
                &BroadcastSelector::markScreenRemoved);
}

BroadcastSelector::~BroadcastSelector() = default;

// Makes the parts that live as long as the dialog. The output container is left empty here, since
// refreshOutputList() fills and clears it.
void BroadcastSelector::buildForm()
{
    setObjectName(QStringLiteral("BroadcastSelector"));
    resize(400, 400);
    setMinimumWidth(450);
    setWindowTitle(tr("Screen Output"));

    auto *verticalLayout = new QVBoxLayout(this);
    verticalLayout->setObjectName(QStringLiteral("verticalLayout"));

    m_form.descriptionLabel = new QLabel(tr("Set up your video output display and options"), this);
    m_form.descriptionLabel->setObjectName(QStringLiteral("descriptionLabel"));
    verticalLayout->addWidget(m_form.descriptionLabel);

    auto *formatGroup = new QGroupBox(tr("ZELT media files format"), this);
    formatGroup->setObjectName(QStringLiteral("zeltFormatGroup"));
    auto *formatLayout = new QVBoxLayout(formatGroup);
    formatLayout->setObjectName(QStringLiteral("zeltFormatLayout"));
    auto centredLabel = [formatGroup, formatLayout](const QString &name, const QString &text) {
        auto *label = new QLabel(text, formatGroup);
        label->setObjectName(name);
        label->setAlignment(Qt::AlignCenter);
        formatLayout->addWidget(label);
        return label;
    };
    m_form.zeltResolutionLabel =
        centredLabel(QStringLiteral("zeltResolutionLabel"), tr("Resolution: 1920 × 1080"));
    m_form.zeltAspectLabel = centredLabel(QStringLiteral("zeltAspectLabel"), tr("Format ZELT: 16:9"));
    m_form.zeltSourceLabel = centredLabel(QStringLiteral("zeltSourceLabel"), tr("Source / Thumbnail"));
    // The text lists every pad with a picture on one line per section, so it can grow much wider
    // than the dialog.
    m_form.zeltSourceLabel->setWordWrap(true);
    m_form.refreshButton = new QPushButton(tr("Refresh"), formatGroup);
    m_form.refreshButton->setObjectName(QStringLiteral("refreshButton"));
    formatLayout->addWidget(m_form.refreshButton);
    verticalLayout->addWidget(formatGroup);

    auto *screenGroup = new QGroupBox(tr("Select output"), this);
    screenGroup->setObjectName(QStringLiteral("outputScreenGroup"));
    auto *screenLayout = new QVBoxLayout(screenGroup);
    screenLayout->setObjectName(QStringLiteral("outputScreenLayout"));
    m_form.outputDisplayContainer = new QWidget(screenGroup);
    m_form.outputDisplayContainer->setObjectName(QStringLiteral("outputDisplayContainer"));
    m_form.outputDisplayContainer->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    m_form.outputDisplayLayout = new QVBoxLayout(m_form.outputDisplayContainer);
    m_form.outputDisplayLayout->setObjectName(QStringLiteral("outputDisplayLayout"));
    m_form.outputDisplayLayout->setContentsMargins(0, 0, 0, 0);
    screenLayout->addWidget(m_form.outputDisplayContainer);
    verticalLayout->addWidget(screenGroup);

    auto *adaptationGroup = new QGroupBox(tr("Display adaptation"), this);
    adaptationGroup->setObjectName(QStringLiteral("adaptationGroup"));
    auto *adaptationLayout = new QVBoxLayout(adaptationGroup);
    adaptationLayout->setObjectName(QStringLiteral("adaptationLayout"));
    // The button text doubles as the stored value: selectedAdaptation() returns it and
    // restoreAdaptation() compares against it. A value taken under another wording or translation
    // finds no button and leaves the choice as it was.
    const std::pair<const char *, QString> adaptations[] = {
        {"ioEqualRadioButton", tr("Direct I/O — no sizing or framing")},
        {"fitToOutputRadioButton", tr("Fit to Output")},
        {"adaptHorizontalRadioButton", tr("Adapt horizontally")},
        {"adaptVerticalRadioButton", tr("Adapt vertically")},
    };
    for (const auto &[name, text] : adaptations) {
        auto *button = new QRadioButton(text, adaptationGroup);
        button->setObjectName(QLatin1String(name));
        adaptationLayout->addWidget(button);
        m_form.adaptationButtons.append(button);
    }
    m_form.adaptationButtons.first()->setChecked(true);
    verticalLayout->addWidget(adaptationGroup);

    // Takes up the spare height, which keeps the button row at the bottom edge.
    verticalLayout->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding));

    auto *buttonLayout = new QHBoxLayout;
    buttonLayout->setObjectName(QStringLiteral("buttonLayout"));
    buttonLayout->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    m_form.removeOutputButton = new QPushButton(tr("Close Output"), this);
    m_form.removeOutputButton->setObjectName(QStringLiteral("removeOutputButton"));
    m_form.cancelButton = new QPushButton(tr("Cancel"), this);
    m_form.cancelButton->setObjectName(QStringLiteral("cancelButton"));
    m_form.applyButton = new QPushButton(tr("Apply"), this);
    m_form.applyButton->setObjectName(QStringLiteral("applyButton"));
    buttonLayout->addWidget(m_form.removeOutputButton);
    buttonLayout->addWidget(m_form.cancelButton);
    buttonLayout->addWidget(m_form.applyButton);
    verticalLayout->addLayout(buttonLayout);
}

// The output buttons are made anew, so the selection goes back to the first output, or to the
// custom display when none is listed. The adaptation choice is kept.
void BroadcastSelector::refresh()
{
    checkProjectMedia();
    refreshOutputList();
}

// Sorts the size of every pad's content into videos and pictures and reports whether each kind
// keeps to one aspect. Without a board selector there are no boards to visit, and the labels say
// that nothing visual was found.
void BroadcastSelector::checkProjectMedia()
{
    MediaSection videos, pictures;
    const int boards = m_boardSelector ? m_boardSelector->boardCount() : 0;
    for (int b = 0; b < boards; ++b) {
        const SoundBoard *board = m_boardSelector->boardAt(b);
        if (!board)
            continue;
        for (int row = 0; row < board->rows(); ++row) {
            for (int column = 0; column < board->columns(); ++column) {
                const pad *p = board->padAt(row, column);
                if (!p)
                    continue;
                const QSize size = p->contentSize();
                // Leaves out pads whose content has no picture area, such as a size of 0 x 0 or -1
                // x -1.
                if (!size.isValid() || size.isEmpty())
                    continue;
                const QString aspect = RatioText::forMedia(size);
                const QString resolution = QStringLiteral("%1 x %2").arg(size.width()).arg(size.height());
                MediaSection &section = isPictureFile(p->filePath()) ? pictures : videos;
                section.entries.append(QStringLiteral("%1 (%2)").arg(aspect, resolution));
                // The set compares the ratio texts, so different resolutions that RatioText gives
                // the same text count as one aspect.
                section.aspects.insert(aspect);
            }
        }
    }

    if (videos.entries.isEmpty() && pictures.entries.isEmpty()) {
        m_form.zeltResolutionLabel->setText(tr("Resolution: —"));
        m_form.zeltAspectLabel->setText(tr("Format ZELT: —"));
        m_form.zeltSourceLabel->setText(tr("Source: No visual content detected"));
        return;
    }
    // An empty section is not mixed, so it gets the green heading with "None" below it.
    auto sectionText = [](const MediaSection &section, const QString &mixedHeading, const QString &heading) {
        const QString head = section.mixed() ? coloured(QStringLiteral("orange"), mixedHeading)
                                             : coloured(QStringLiteral("green"), heading);
        const QString body =
            section.entries.isEmpty() ? QStringLiteral("None") : section.entries.join(QStringLiteral(" - "));
        return head + QStringLiteral("<br>&nbsp;&nbsp;") + body;
    };
    QString source = sectionText(videos, tr("⚠ Video:"), tr("✓ Video:")) + QStringLiteral("<br><br>") +
                     sectionText(pictures, tr("⚠ Image:"), tr("✓ Image:"));
    // Each kind is judged on its own. Videos that are all 16:9 beside pictures that are all 4:3
    // still count as compatible; one 4:3 video among the 16:9 ones makes the project mixed.
    const bool mixed = videos.mixed() || pictures.mixed();
    if (mixed) {
        m_form.zeltAspectLabel->setText(coloured(QStringLiteral("orange"), tr("Format ZELT: MIXED")));
        source += QStringLiteral("<br><br>") +
                  coloured(QStringLiteral("red"), tr("⚠ Some visual content may require crop or resize."));
    } else {
        m_form.zeltAspectLabel->setText(coloured(QStringLiteral("green"), tr("Format ZELT: COMPATIBLE")));
    }
    m_form.zeltSourceLabel->setText(source);
}

// The line break separates the description from the state. markScreenRemoved() keeps the part
// before it and replaces the rest, so the first part has to stay a single line.
QString BroadcastSelector::outputButtonText(const OutputInfo &output)
{
    const QString name = outputName(output);
    const QString first = output.size.isValid() ? tr("%1 - %2 × %3 | %4")
                                                      .arg(name)
                                                      .arg(output.size.width())
                                                      .arg(output.size.height())
                                                      .arg(RatioText::forDisplay(output.size))
                                                : tr("%1 | —").arg(name);
    return first + QLatin1Char('\n') + tr("Connected: can be selected as output");
}

// Throws the old list away and builds a new one from the provider. The order matters: old widgets
// and pointers go first, then the buttons, the custom button and its setup are made, and a default
// is checked last.
void BroadcastSelector::refreshOutputList()
{
    QVBoxLayout *layout = m_form.outputDisplayLayout;
    QWidget *container = m_form.outputDisplayContainer;
    while (QLayoutItem *item = layout->takeAt(0)) {
        if (QWidget *widget = item->widget()) {
            // takeAt() only removes the widget from the layout; it stays a visible child of the
            // container until the event loop deletes it. Hiding it keeps old and new rows from
            // showing together.
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
    // The old buttons wait for their deletion: the selection is read from these lists only.
    m_outputButtons.clear();
    m_customButton = nullptr;
    m_customSetup = nullptr;
    m_outputScroll = nullptr;
    // The group's parent is the dialog, so it does not go away with the container's widgets.
    // Deleting it leaves its buttons alone, as a button group does not own them.
    delete m_outputGroup;
    m_outputGroup = nullptr;

    // In this state there are no buttons at all, not even the custom one, so selectedIndex() gives
    // -1 and the selected format is empty.
    if (!m_provider) {
        m_outputs.clear();
        auto *label = new QLabel(tr("⚠ Output detection is not available"), container);
        layout->addWidget(label);
        return;
    }
    m_outputs = m_provider->availableOutputs();

    layout->addWidget(new QLabel(tr("Available outputs detected on device"), container));
    m_outputScroll = new QScrollArea(container);
    m_outputScroll->setObjectName(QStringLiteral("outputScrollArea"));
    m_outputScroll->setFrameShape(QFrame::NoFrame);
    m_outputScroll->setWidgetResizable(true);
    m_outputScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_outputScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    auto *content = new QWidget(m_outputScroll);
    auto *contentLayout = new QVBoxLayout(content);
    contentLayout->setContentsMargins(0, 0, 0, 0);
    contentLayout->setSpacing(2);
    m_outputGroup = new QButtonGroup(this);
    m_outputGroup->setExclusive(true);
    for (int i = 0; i < m_outputs.size(); ++i) {
        const OutputInfo &output = m_outputs.at(i);
        auto *button = new QRadioButton(outputButtonText(output), content);
        button->setMinimumHeight(kOutputRowHeight);
        button->setMaximumHeight(kOutputRowHeight);
        // The same i is the button's place in m_outputButtons, its id in the group and its
        // output's place in m_outputs. selectedIndex() and markScreenRemoved() depend on these
        // staying equal, so an output must not be skipped or sorted here alone.
        button->setProperty("outputIndex", i);
        button->setToolTip(tr("Connector: %1").arg(output.connector));
        m_outputGroup->addButton(button, i);
        contentLayout->addWidget(button);
        m_outputButtons.append(button);
        // Copied for the handler below, which runs long after this loop and so must not hold the
        // reference into m_outputs.
        const QString name = outputName(output);
        const QSize size = output.size;
        connect(button, &QRadioButton::toggled, this, [this, name, size](bool on) {
            if (!on)
                return;
            qCDebug(lcBroadcastSelector).noquote() << "BROADCAST OUTPUT CHANGED:" << name << size;
            // This calls checkCustom(false). The group already knows its new checked button by
            // then, so the custom button is not checked again.
            if (m_customButton)
                m_customButton->setChecked(false);
        });
    }
    m_outputScroll->setWidget(content);
    // Two outputs give a height of 48 * 2 + 4 = 100, five give 48 * 3 + 4 = 148, and none leaves a
    // strip of 4.
    const int rows = int(m_outputs.size());
    // Three rows show; a fourth display scrolls.
    m_outputScroll->setFixedHeight(kOutputRowHeight * std::min(rows, kVisibleOutputRows) + 4);
    layout->addWidget(m_outputScroll);

    // Outside the display buttons' exclusive group: checking either side unchecks the other
    // here, so neither choice can hide behind the other.
    m_customButton = new QRadioButton(tr("Custom display"), container);
    m_customButton->setObjectName(QStringLiteral("customDisplayRadioButton"));
    m_customButton->setProperty("customOutput", true);
    // Radio buttons under one parent exclude each other by default. With that off, this button can
    // be unchecked from code, and also by a click on itself, which checkCustom() answers by
    // checking it again.
    m_customButton->setAutoExclusive(false);
    connect(m_customButton, &QRadioButton::toggled, this, &BroadcastSelector::checkCustom);
    layout->addWidget(m_customButton);

    m_customSetup = new CustomDisplaySetup(container);
    // Uses the same list in the same order, since the index the setup returns is looked up in
    // m_outputs. It is filled before its signal is connected, so filling it cannot select the
    // custom side.
    m_customSetup->setOutputs(m_outputs);
    connect(m_customSetup, &CustomDisplaySetup::interacted, this, [this] {
        if (m_customButton)
            m_customButton->setChecked(true);
    });
    layout->addWidget(m_customSetup);

    // Stays last, because checking a button runs the handlers above, and they use the custom
    // button and the group. From here on one choice is checked, even when no output was found.
    if (!m_outputButtons.isEmpty())
        m_outputButtons.first()->setChecked(true);
    else
        m_customButton->setChecked(true);
}

// Keeps the custom button and the group of outputs exclusive of each other. Turning custom on
// clears the checked output; turning it off is accepted only if an output is checked, otherwise
// custom is switched on again.
void BroadcastSelector::checkCustom(bool on)
{
    if (on) {
        if (QAbstractButton *checked = m_outputGroup ? m_outputGroup->checkedButton() : nullptr) {
            // An exclusive group refuses to uncheck its checked button, so the rule is lifted for
            // this one call. The output's handler ignores the uncheck, so nothing comes back here.
            m_outputGroup->setExclusive(false);
            checked->setChecked(false);
            m_outputGroup->setExclusive(true);
        }
        return;
    }
    // Unchecked by a click on itself: one choice always stays checked.
    if (m_outputGroup && !m_outputGroup->checkedButton() && m_customButton)
        m_customButton->setChecked(true);
}

// Called when the provider reports that a screen has gone. The entry stays in the list,
// disconnected, so the positions of the others do not shift and a checked button stays checked.
void BroadcastSelector::markScreenRemoved(QScreen *screen)
{
    for (int i = 0; i < m_outputs.size(); ++i) {
        // A null argument is ruled out first, as it would otherwise match entries whose screen was
        // already cleared. There is no break, so every entry on the screen is marked.
        if (!screen || m_outputs.at(i).screen != screen)
            continue;
        // From here hasValidSelection() refuses this entry, and selectedOutput() no longer reads
        // the geometry of a screen that is gone.
        m_outputs[i].screen = nullptr;
        qCDebug(lcBroadcastSelector).noquote() << "BROADCAST OUTPUT REMOVED:" << outputName(m_outputs.at(i));
        if (i < m_outputButtons.size()) {
            QRadioButton *button = m_outputButtons.at(i);
            // Section 0 is the text before the first line break, the name and size, so a removal
            // changes only the state below it.
            button->setText(button->text().section(QLatin1Char('\n'), 0, 0) + QLatin1Char('\n') +
                            tr("Disconnected: press Refresh to list the displays again"));
        }
    }
}

// Null only when the list was built without a provider. Otherwise the result is one of the output
// buttons or the custom button.
QRadioButton *BroadcastSelector::checkedOutputButton() const
{
    for (QRadioButton *button : m_outputButtons) {
        if (button->isChecked())
            return button;
    }
    return m_customButton && m_customButton->isChecked() ? m_customButton : nullptr;
}

// Gives the position in m_outputs for both kinds of choice, or -1. With the custom button checked,
// the output comes from the custom setup, which exists whenever that button does.
int BroadcastSelector::selectedIndex() const
{
    const QRadioButton *button = checkedOutputButton();
    if (!button)
        return -1;
    const int index = button->property("customOutput").toBool() ? m_customSetup->selectedOutputIndex()
                                                                : button->property("outputIndex").toInt();
    // Covers a custom setup with no output chosen as well as an index beyond the list.
    return index >= 0 && index < m_outputs.size() ? index : -1;
}

// Needs more than a checked button: the output must have been connected when it was listed and its
// screen must not have been removed since.
bool BroadcastSelector::hasValidSelection() const
{
    const int index = selectedIndex();
    return index >= 0 && m_outputs.at(index).connected && m_outputs.at(index).screen;
}

OutputInfo BroadcastSelector::selectedOutput() const
{
    const int index = selectedIndex();
    if (index < 0)
        return OutputInfo{};
    OutputInfo output = m_outputs.at(index);
    // Position and size are read from the live screen, so a change of resolution or arrangement
    // since the last refresh is picked up. Without a screen the listed values are returned.
    if (output.screen) {
        const QRect geometry = output.screen->geometry();
        output.position = geometry.topLeft();
        output.size = geometry.size();
    }
    return output;
}

// Gives "1920x1080", without spaces, which is the form restoreCustomSelection() reads back. The
// custom choice gives the size typed into its setup, not that of the output it goes to.
QString BroadcastSelector::selectedFormat() const
{
    const QRadioButton *button = checkedOutputButton();
    if (!button)
        return QString();
    if (button->property("customOutput").toBool())
        return QStringLiteral("%1x%2")
            .arg(m_customSetup->horizontalSize())
            .arg(m_customSetup->verticalSize());
    const int index = button->property("outputIndex").toInt();
    if (index < 0 || index >= m_outputs.size() || !m_outputs.at(index).size.isValid())
        return QString();
    // This is the size from the last refresh, whereas selectedOutput() reads the current one.
    const QSize size = m_outputs.at(index).size;
    return QStringLiteral("%1x%2").arg(size.width()).arg(size.height());
}

bool BroadcastSelector::isCustomOutput() const
{
    const QRadioButton *button = checkedOutputButton();
    return button && button->property("customOutput").toBool();
}

QString BroadcastSelector::selectedAdaptation() const
{
    for (const QRadioButton *button : m_form.adaptationButtons) {
        if (button->isChecked())
            return button->text();
    }
    return QString();
}

// Both texts must match exactly. Among identical monitors the first one listed is returned, and a
// default OutputInfo when none matches.
OutputInfo BroadcastSelector::findOutput(const QString &connector, const QString &displayName) const
{
    for (const OutputInfo &output : m_outputs) {
        if (output.connector == connector && output.displayName == displayName)
            return output;
    }
    return OutputInfo{};
}

// With identical monitors at 0 and 1 and the output's screen being the second, entry 0 is only
// remembered and entry 1 is returned. If the output has no screen, or its screen is no longer
// listed, the answer is 0. No match at all gives -1.
int BroadcastSelector::listedIndexOf(const OutputInfo &output) const
{
    // Identical monitors share connector and name: the display itself comes first.
    int sameName = -1;
    for (int i = 0; i < m_outputs.size(); ++i) {
        const OutputInfo &listed = m_outputs.at(i);
        if (listed.connector != output.connector || listed.displayName != output.displayName)
            continue;
        if (output.screen && listed.screen == output.screen)
            return i;
        if (sameName < 0)
            sameName = i;
    }
    return sameName;
}

// An output that is no longer listed leaves the current choice in place, but the adaptation is
// restored all the same. The format is not needed, since a listed output brings its own size.
void BroadcastSelector::restoreSelection(const OutputInfo &output, const QString &format,
                                         const QString &adaptation)
{
    Q_UNUSED(format)
    const int index = listedIndexOf(output);
    if (index >= 0 && index < m_outputButtons.size())
        m_outputButtons.at(index)->setChecked(true);
    restoreAdaptation(adaptation);
}

// A text that fits no button changes nothing. Checking a different button emits adaptationChanged
// just as a click does.
void BroadcastSelector::restoreAdaptation(const QString &adaptation)
{
    for (QRadioButton *button : std::as_const(m_form.adaptationButtons)) {
        if (button->text() == adaptation) {
            button->setChecked(true);
            break;
        }
    }
}

// Restores the custom side piece by piece: an output that is not listed or a format that cannot be
// read is passed over, and the other parts are still applied. Without a provider there is no
// custom button, and nothing is restored, the adaptation included.
void BroadcastSelector::restoreCustomSelection(const OutputInfo &output, const QString &format,
                                               const QString &adaptation)
{
    if (!m_customButton)
        return;
    m_customButton->setChecked(true);
    if (const int index = listedIndexOf(output); index >= 0)
        m_customSetup->setSelectedOutputIndex(index);
    // "1920x1080" gives 1920 and 1080; an empty text or "1920 x 1080" does not match and leaves
    // the size alone. Five digits at most keep each number within an int.
    static const QRegularExpression sizeText(QStringLiteral("^(\\d{1,5})x(\\d{1,5})$"));
    const QRegularExpressionMatch match = sizeText.match(format);
    if (match.hasMatch())
        m_customSetup->setCustomSize(QSize(match.captured(1).toInt(), match.captured(2).toInt()));
    restoreAdaptation(adaptation);
}

// Cancel is the default button, so Enter does not close the output. After a Yes the request is
// emitted first and the dialog then ends as rejected, so the caller does not take it for an
// applied selection.
void BroadcastSelector::confirmRemoveOutput()
{
    const QMessageBox::StandardButton answer =
        QMessageBox::question(this, tr("Remove Output"), tr("Are you sure to close the screen output ?"),
                              QMessageBox::Yes | QMessageBox::Cancel, QMessageBox::Cancel);
    if (answer != QMessageBox::Yes)
        return;
    emit disconnectOutputRequested();
    reject();
}
