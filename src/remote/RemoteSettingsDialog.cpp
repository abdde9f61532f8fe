/*
 * Lets the operator edit a copy of the remote settings and shows the web address that results. The
 * widgets hold the edits: settings() reads them back into a value, webAddress() builds a link from
 * that value, and refresh() redraws what depends on them after a watched change. Nothing here
 * stores or applies the settings; a caller takes the outcome from settings().
 */
#include "RemoteSettingsDialog.h"

#include "RemoteToken.h"

#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHostAddress>
#include <QLabel>
#include <QLineEdit>
#include <QNetworkInterface>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace {

// Only front ends that are turned on get a line, so with both off the list is empty and the
// fallback line is used.
QString statusText(const RemoteNetworkStatus &status)
{
    QStringList lines;
    if (status.oscEnabled)
        lines << (status.oscListening
                      ? RemoteSettingsDialog::tr("OSC: listening on UDP port %1").arg(status.oscPort)
                      : RemoteSettingsDialog::tr("OSC: not listening (%1)").arg(status.oscError));
    if (status.httpEnabled)
        lines << (status.httpListening
                      ? RemoteSettingsDialog::tr("HTTP: listening on TCP port %1").arg(status.httpPort)
                      : RemoteSettingsDialog::tr("HTTP: not listening (%1)").arg(status.httpError));
    if (lines.isEmpty())
        lines << RemoteSettingsDialog::tr("Remote control is off.");
    return lines.join(QLatin1Char('\n'));
}

// The address a client types: an "any" address is no address to open, so the first address of
// this machine on a network stands in for it.
QString clientHost(const QString &listening)
{
    QHostAddress address(listening);
    if (address == QHostAddress::Any || address == QHostAddress::AnyIPv4 ||
        address == QHostAddress::AnyIPv6) {
        // Stays in place when the loop finds no other IPv4 address, as on a machine without a
        // network.
        address = QHostAddress(QHostAddress::LocalHost);
        for (const QHostAddress &candidate : QNetworkInterface::allAddresses()) {
            if (!candidate.isLoopback() && candidate.protocol() == QAbstractSocket::IPv4Protocol) {
                address = candidate;
                break;
            }
        }
    }
    const QString text = address.toString();
    // An IPv6 address needs brackets in a URL, or its colons would run into the port: ::1 becomes
    // [::1].
    return address.protocol() == QAbstractSocket::IPv6Protocol ? QLatin1Char('[') + text + QLatin1Char(']')
                                                               : text;
}

} // namespace

RemoteSettingsDialog::RemoteSettingsDialog(const RemoteSettings &settings, const RemoteNetworkStatus &status,
                                           QWidget *parent)
    : QDialog(parent), m_settings(settings), m_oscEnabled(new QCheckBox(tr("OSC over UDP"), this)),
      m_oscPort(new QSpinBox(this)), m_httpEnabled(new QCheckBox(tr("HTTP, WebSocket and web remote"), this)),
      m_httpPort(new QSpinBox(this)), m_address(new QComboBox(this)), m_token(new QLineEdit(this)),
      m_webAddress(new QLineEdit(this)), m_warning(new QLabel(this)), m_status(new QLabel(this))
{
    setObjectName(QStringLiteral("RemoteSettingsDialog"));
    setWindowTitle(tr("Remote Control"));
    setMinimumWidth(520);
    // A missing or short token is replaced in the dialog's copy only, so the link can be shown at
    // once. 22 base64url characters are enough for 128 bits, as 22 times 6 is 132.
    if (m_settings.token.size() < 22)
        m_settings.token = generateRemoteToken();

    m_oscEnabled->setChecked(m_settings.oscEnabled);
    m_oscPort->setRange(1, 65535);
    m_oscPort->setValue(m_settings.oscPort);
    m_httpEnabled->setChecked(m_settings.httpEnabled);
    m_httpPort->setRange(1, 65535);
    m_httpPort->setValue(m_settings.httpPort);

    // Each entry keeps the bare address as its data, because some labels carry extra words. The
    // box is editable so that an address not listed can still be entered.
    m_address->setEditable(true);
    m_address->addItem(tr("%1 (this computer only)").arg(QStringLiteral("127.0.0.1")),
                       QStringLiteral("127.0.0.1"));
    for (const QHostAddress &address : QNetworkInterface::allAddresses()) {
        if (address.isLoopback() || address.isLinkLocal())
            continue;
        m_address->addItem(address.toString(), address.toString());
    }
    m_address->addItem(tr("%1 (every network)").arg(QStringLiteral("0.0.0.0")), QStringLiteral("0.0.0.0"));
    const int current = m_address->findData(m_settings.address);
    // findData gives -1 for an address this machine does not list; it is then shown as typed text
    // instead of being swapped for another.
    if (current >= 0)
        m_address->setCurrentIndex(current);
    else
        m_address->setEditText(m_settings.address);

    m_token->setReadOnly(true);
    m_token->setObjectName(QStringLiteral("tokenEdit"));
    m_webAddress->setReadOnly(true);
    m_webAddress->setObjectName(QStringLiteral("webAddressEdit"));
    m_warning->setWordWrap(true);
    m_warning->setStyleSheet(QStringLiteral("color: #d08000;"));
    // A snapshot handed in when the dialog was made; refresh() does not touch it.
    m_status->setText(statusText(status));

    auto *newTokenButton = new QPushButton(tr("New Token"), this);
    auto *copyButton = new QPushButton(tr("Copy"), this);
    auto *tokenRow = new QHBoxLayout;
    tokenRow->addWidget(m_token, 1);
    tokenRow->addWidget(newTokenButton);
    auto *addressRow = new QHBoxLayout;
    addressRow->addWidget(m_webAddress, 1);
    addressRow->addWidget(copyButton);

    auto *form = new QFormLayout;
    auto *oscRow = new QHBoxLayout;
    oscRow->addWidget(m_oscEnabled, 1);
    oscRow->addWidget(new QLabel(tr("Port"), this));
    oscRow->addWidget(m_oscPort);
    auto *httpRow = new QHBoxLayout;
    httpRow->addWidget(m_httpEnabled, 1);
    httpRow->addWidget(new QLabel(tr("Port"), this));
    httpRow->addWidget(m_httpPort);
    form->addRow(oscRow);
    form->addRow(httpRow);
    form->addRow(tr("Listening address"), m_address);
    form->addRow(tr("Access token"), tokenRow);
    form->addRow(tr("Web remote"), addressRow);

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(m_warning);
    layout->addWidget(m_status);
    layout->addWidget(buttons);

    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(newTokenButton, &QPushButton::clicked, this, &RemoteSettingsDialog::newToken);
    connect(copyButton, &QPushButton::clicked, this,
            [this] { QGuiApplication::clipboard()->setText(m_webAddress->text()); });
    // Connected only after the widgets are filled, so setting them up does not call refresh() on a
    // half-built dialog; the last line then calls it once. The OSC port has no connection because
    // nothing refresh() shows depends on it.
    connect(m_oscEnabled, &QCheckBox::toggled, this, &RemoteSettingsDialog::refresh);
    connect(m_httpEnabled, &QCheckBox::toggled, this, &RemoteSettingsDialog::refresh);
    connect(m_httpPort, &QSpinBox::valueChanged, this, &RemoteSettingsDialog::refresh);
    connect(m_address, &QComboBox::currentTextChanged, this, &RemoteSettingsDialog::refresh);
    refresh();
}

RemoteSettings RemoteSettingsDialog::settings() const
{
    RemoteSettings values = m_settings;
    values.oscEnabled = m_oscEnabled->isChecked();
    values.oscPort = quint16(m_oscPort->value());
    values.httpEnabled = m_httpEnabled->isChecked();
    values.httpPort = quint16(m_httpPort->value());
    const QVariant data = m_address->currentData();
    const QString text = m_address->currentText().trimmed();
    const QString chosen =
        data.isValid() && m_address->itemText(m_address->currentIndex()) == text ? data.toString() : text;
    // Only an address literal is taken; anything else keeps the desk on loopback.
    values.address = QHostAddress(chosen).isNull() ? QStringLiteral("127.0.0.1") : chosen;
    return values;
}

QString RemoteSettingsDialog::webAddress() const
{
    const RemoteSettings values = settings();
    if (!values.httpEnabled)
        return {};
    // A browser does not send the part after # with its request, so the token stays out of the
    // request for the page.
    return QStringLiteral("http://%1:%2/#token=%3")
        .arg(clientHost(values.address))
        .arg(values.httpPort)
        .arg(values.token);
}

// Changes only the read-only fields, the warning and the enabled states. None of these emits a
// signal connected to this slot, so it does not call itself again.
void RemoteSettingsDialog::refresh()
{
    const RemoteSettings values = settings();
    m_token->setText(values.token);
    m_webAddress->setText(webAddress());
    m_oscPort->setEnabled(values.oscEnabled);
    m_httpPort->setEnabled(values.httpEnabled);
    if (!QHostAddress(values.address).isLoopback() && (values.oscEnabled || values.httpEnabled))
        m_warning->setText(tr("The desk listens beyond this computer. Plain HTTP and OSC are not encrypted: "
                              "anyone on that network can read the token and control the desk. Use it on a "
                              "network only the show's crew can reach."));
    else
        m_warning->clear();
}

void RemoteSettingsDialog::newToken()
{
    // The new token goes into the dialog's copy alone, and refresh() then puts it into the token
    // field and the link.
    m_settings.token = generateRemoteToken();
    refresh();
}
