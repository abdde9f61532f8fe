#pragma once
// The "Screen Output" dialog: the operator chooses the display that carries the program output
// (or a custom output on a chosen display) and how pictures are adapted to it, sees whether the
// project's visual media agree in aspect ratio, and can take the output off the screen.
//
// The main window runs it modally: restoreSelection with the output on air, exec(), and on
// Apply it reads the choice back through the selection operations below. The project loader
// makes one without showing it, to find a saved display among those present now (findOutput).
//
// Thread: GUI thread. The dialog keeps copies of the listed displays with guarded screens: a
// display unplugged while it is open is no longer a valid choice, and "Refresh" lists the
// displays present then. It reads the boards (never changes them) and must not outlive the
// board selector it was given.

#include "OutputInfo.h"
#include "OutputProvider.h"

#include <QDialog>
#include <QList>
#include <QLoggingCategory>

#include <memory>

class BoardSelector;
class CustomDisplaySetup;
class QButtonGroup;
class QLabel;
class QPushButton;
class QRadioButton;
class QScrollArea;
class QVBoxLayout;

Q_DECLARE_LOGGING_CATEGORY(lcBroadcastSelector)

class BroadcastSelector : public QDialog
{
    Q_OBJECT
public:
    // Lists the displays of this platform's provider (createOutputProvider()).
    BroadcastSelector(BoardSelector *boardSelector, QWidget *parent);
    // Lists the displays of `provider`; without one, output detection shows as unavailable.
    BroadcastSelector(BoardSelector *boardSelector, std::unique_ptr<OutputProvider> provider,
                      QWidget *parent);
    ~BroadcastSelector() override;

    // Checks the listed display on the same screen as `output`, else the first with the same
    // connector and display name (none matching: the display buttons stay as they are), then the adaptation
    // button whose text is `adaptation` (any text but the four of the form leaves them as they are). `format`
    // is not used.
    void restoreSelection(const OutputInfo &output, const QString &format, const QString &adaptation);
    // The same for a custom output: checks "Custom display" on the matching display and takes
    // the size from `format` ("WxH"; anything else keeps the sizes shown).
    void restoreCustomSelection(const OutputInfo &output, const QString &format, const QString &adaptation);

    // The checked choice names a listed display that is connected and still has its screen
    // (for "Custom display", the display of its chooser). False when nothing is checked.
    bool hasValidSelection() const;
    // A copy of the chosen display's record, its position and size read again from its screen
    // when it still has one; an empty record when no listed display is chosen.
    OutputInfo selectedOutput() const;
    // "WxH": the chosen display's size, or the custom size; empty when nothing is chosen or the
    // display has no valid size.
    QString selectedFormat() const;
    // "Custom display" is the checked choice.
    bool isCustomOutput() const;
    // The text of the checked adaptation button; empty when none is checked.
    QString selectedAdaptation() const;
    // The first listed display with both texts equal, or an empty record.
    OutputInfo findOutput(const QString &connector, const QString &displayName) const;

    // The displays of the last refresh, in list order.
    QList<OutputInfo> outputs() const { return m_outputs; }

    // The display's radio button text, as listed.
    static QString outputButtonText(const OutputInfo &output);

public slots:
    // Reads the project's visual media again and lists the displays present now (the first
    // display is checked, or "Custom display" when there is none).
    void refresh();

signals:
    // Declared for the main window, which connects them; the choice itself is read back after
    // Apply, so the dialog does not emit these two.
    void outputChanged(OutputInfo output);
    void outputFormatChanged(QString format);
    // The operator checked an adaptation button; applied live while the dialog is open.
    void adaptationChanged(QString adaptation);
    // The operator confirmed "Close Output"; the dialog then closes as rejected.
    void disconnectOutputRequested();

private:
    void buildForm();
    void checkProjectMedia();
    void refreshOutputList();
    void confirmRemoveOutput();
    void checkCustom(bool on);
    void restoreAdaptation(const QString &adaptation);
    void markScreenRemoved(QScreen *screen);
    // The first checked of the display buttons then "Custom display"; null when none is.
    QRadioButton *checkedOutputButton() const;
    // The listed display restoreSelection checks for `output`; -1 when none.
    int listedIndexOf(const OutputInfo &output) const;
    // The listed display the checked choice stands for; -1 when none.
    int selectedIndex() const;

    BoardSelector *m_boardSelector = nullptr;
    std::unique_ptr<OutputProvider> m_provider;
    QList<OutputInfo> m_outputs;

    // The form's widgets, named as their object names.
    struct Form
    {
        QLabel *descriptionLabel = nullptr;
        QLabel *zeltResolutionLabel = nullptr;
        QLabel *zeltAspectLabel = nullptr;
        QLabel *zeltSourceLabel = nullptr;
        QPushButton *refreshButton = nullptr;
        QWidget *outputDisplayContainer = nullptr;
        QVBoxLayout *outputDisplayLayout = nullptr;
        QList<QRadioButton *> adaptationButtons;
        QPushButton *removeOutputButton = nullptr;
        QPushButton *cancelButton = nullptr;
        QPushButton *applyButton = nullptr;
    } m_form;

    // Rebuilt by each refresh.
    QButtonGroup *m_outputGroup = nullptr;
    QList<QRadioButton *> m_outputButtons;
    QRadioButton *m_customButton = nullptr;
    CustomDisplaySetup *m_customSetup = nullptr;
    QScrollArea *m_outputScroll = nullptr;
};
