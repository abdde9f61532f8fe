#pragma once
// Answers the modal dialogs a slot opens, one scripted step per dialog, in order. Each dialog
// opens inside a nested event loop, so the script polls for it. A dialog the script did not
// expect is recorded and closed, so a wrong path fails the test instead of hanging it.

#include <QAbstractButton>
#include <QApplication>
#include <QFileDialog>
#include <QInputDialog>
#include <QMessageBox>
#include <QPointer>
#include <QStringList>
#include <QTimer>

#include <functional>

class ModalScript : public QObject
{
public:
    ModalScript()
    {
        m_poll.setInterval(5);
        QObject::connect(&m_poll, &QTimer::timeout, this, [this] { poll(); });
        m_poll.start();
    }

    // An input box: type `text` and press OK (or Cancel).
    void typeText(const QString &text) { m_steps << Step{Kind::Input, text, QMessageBox::NoButton, true}; }
    void cancelInput() { m_steps << Step{Kind::Input, {}, QMessageBox::NoButton, false}; }
    // A message box: record "title: text", then press `button`.
    void answerBox(QMessageBox::StandardButton button = QMessageBox::Ok)
    {
        m_steps << Step{Kind::Box, {}, button, true};
    }
    // A file dialog: choose `path` (or cancel).
    void chooseFile(const QString &path) { m_steps << Step{Kind::File, path, QMessageBox::NoButton, true}; }
    void cancelFile() { m_steps << Step{Kind::File, {}, QMessageBox::NoButton, false}; }
    // Any other dialog (named by its class): `handle` answers it.
    void handleDialog(const char *className, std::function<void(QDialog *)> handle)
    {
        m_steps << Step{Kind::Other, QString::fromLatin1(className), QMessageBox::NoButton, true,
                        std::move(handle)};
    }

    // "title: text" of every message box answered, in order.
    QStringList boxes;
    // Dialogs that opened without a step for them, and steps left unused.
    QStringList problems() const
    {
        QStringList all = m_unexpected;
        for (int i = 0; i < m_steps.size(); ++i)
            all << QStringLiteral("step %1 never used").arg(m_used + i);
        return all;
    }

private:
    enum class Kind
    {
        Input,
        Box,
        File,
        Other
    };
    struct Step
    {
        Kind kind;
        QString text;
        QMessageBox::StandardButton button;
        bool accept;
        std::function<void(QDialog *)> handle = {};
    };

    void poll()
    {
        QWidget *modal = QApplication::activeModalWidget();
        if (!modal || modal == m_handled || !modal->isVisible())
            return;
        m_handled = modal;
        const Step step =
            m_steps.isEmpty() ? Step{Kind::Box, {}, QMessageBox::NoButton, false} : m_steps.first();
        auto *box = qobject_cast<QMessageBox *>(modal);
        auto *input = qobject_cast<QInputDialog *>(modal);
        auto *files = qobject_cast<QFileDialog *>(modal);
        if (box && box->text().isEmpty() == false)
            boxes << box->windowTitle() + QStringLiteral(": ") + box->text();
        auto *other = qobject_cast<QDialog *>(modal);
        const bool matches =
            !m_steps.isEmpty() && ((step.kind == Kind::Box && box) || (step.kind == Kind::Input && input) ||
                                   (step.kind == Kind::File && files) ||
                                   (step.kind == Kind::Other && other &&
                                    step.text == QLatin1String(modal->metaObject()->className())));
        if (!matches) {
            m_unexpected << QStringLiteral("unexpected %1 \"%2\"")
                                .arg(QLatin1String(modal->metaObject()->className()), modal->windowTitle());
            if (auto *dialog = qobject_cast<QDialog *>(modal))
                dialog->reject();
            else
                modal->close();
            return;
        }
        m_steps.removeFirst();
        ++m_used;
        if (step.kind == Kind::Other) {
            step.handle(other);
        } else if (box) {
            box->button(step.button)->click();
        } else if (input) {
            if (step.accept) {
                input->setTextValue(step.text);
                input->accept();
            } else {
                input->reject();
            }
        } else if (files) {
            if (step.accept) {
                files->selectFile(step.text);
                static_cast<QDialog *>(files)->accept(); // protected in QFileDialog, public in QDialog
            } else {
                files->reject();
            }
        }
    }

    QTimer m_poll;
    QList<Step> m_steps;
    int m_used = 0;
    QStringList m_unexpected;
    QPointer<QWidget> m_handled;
};
