/*
 * Edits a StreamSettings value in a form and lets OK through only when the address parses and fits
 * the chosen destination. setValue() splits the stored address into a visible part and a masked
 * secret, and value() joins them again, so the rest of the program sees a single address string.
 * m_base holds the settings last set and carries the fields that have no widget. The destination
 * box steers the address and secret fields through updateForDestination().
 */
#include "StreamSettingsDialog.h"

#include "StreamAddress.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QUrl>
#include <QUrlQuery>
#include <QVBoxLayout>

namespace {

// The entry's index in this table is also its index in the size box, so both keep the same order.
// The invalid first entry means the program's own format.
const QSize kSizes[] = {QSize(), QSize(1920, 1080), QSize(1280, 720), QSize(960, 540), QSize(640, 360)};
const int kRates[] = {25, 30, 50, 60};

} // namespace

StreamSettingsDialog::StreamSettingsDialog(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("StreamSettingsDialog"));
    setWindowTitle(tr("Stream settings"));
    auto *layout = new QVBoxLayout(this);
    auto *form = new QFormLayout;
    layout->addLayout(form);

    m_destination = new QComboBox(this);
    m_destination->setObjectName(QStringLiteral("destinationBox"));
    // Each entry carries its Destination as item data, and the code looks entries up by that data,
    // so their order in the box can change freely.
    m_destination->addItem(tr("SRT"), Srt);
    m_destination->addItem(tr("RTMP / RTMPS"), Rtmp);
    m_destination->addItem(tr("UDP (MPEG-TS)"), Udp);
    m_destination->addItem(tr("Recording to file"), Recording);
    form->addRow(tr("Destination"), m_destination);

    auto *addressRow = new QHBoxLayout;
    m_address = new QLineEdit(this);
    m_address->setObjectName(QStringLiteral("addressEdit"));
    m_browse = new QPushButton(tr("Record to file..."), this);
    m_browse->setObjectName(QStringLiteral("recordButton"));
    addressRow->addWidget(m_address, 1);
    addressRow->addWidget(m_browse);
    form->addRow(tr("Address"), addressRow);

    m_secretLabel = new QLabel(tr("Stream key"), this);
    m_secret = new QLineEdit(this);
    m_secret->setObjectName(QStringLiteral("secretEdit"));
    m_secret->setEchoMode(QLineEdit::Password);
    m_secret->setAttribute(Qt::WA_InputMethodEnabled, false);
    form->addRow(m_secretLabel, m_secret);

    m_size = new QComboBox(this);
    m_size->setObjectName(QStringLiteral("sizeBox"));
    for (const QSize &size : kSizes)
        m_size->addItem(size.isValid() ? QStringLiteral("%1 x %2").arg(size.width()).arg(size.height())
                                       : tr("Program output format"));
    form->addRow(tr("Picture"), m_size);

    m_frameRate = new QComboBox(this);
    m_frameRate->setObjectName(QStringLiteral("frameRateBox"));
    for (int rate : kRates)
        m_frameRate->addItem(QString::number(rate), rate);
    form->addRow(tr("Frames per second"), m_frameRate);

    m_videoBitrate = new QSpinBox(this);
    m_videoBitrate->setObjectName(QStringLiteral("videoBitrateBox"));
    // The spin box limits match the ranges in StreamSettings::normalised(), so a normalised value
    // is shown unchanged. Change both together.
    m_videoBitrate->setRange(100, 100000);
    m_videoBitrate->setSingleStep(500);
    m_videoBitrate->setSuffix(tr(" kb/s"));
    form->addRow(tr("Video bit rate"), m_videoBitrate);

    m_keyframeInterval = new QSpinBox(this);
    m_keyframeInterval->setObjectName(QStringLiteral("keyframeIntervalBox"));
    m_keyframeInterval->setRange(100, 20000);
    m_keyframeInterval->setSingleStep(100);
    m_keyframeInterval->setSuffix(tr(" ms"));
    form->addRow(tr("Key frame every"), m_keyframeInterval);

    m_preset = new QComboBox(this);
    m_preset->setObjectName(QStringLiteral("presetBox"));
    m_preset->addItems(StreamSettings::presets());
    form->addRow(tr("Encoder preset"), m_preset);

    m_audioBitrate = new QSpinBox(this);
    m_audioBitrate->setObjectName(QStringLiteral("audioBitrateBox"));
    m_audioBitrate->setRange(32, 512);
    m_audioBitrate->setSingleStep(32);
    m_audioBitrate->setSuffix(tr(" kb/s"));
    form->addRow(tr("Sound bit rate"), m_audioBitrate);

    m_error = new QLabel(this);
    m_error->setObjectName(QStringLiteral("errorLabel"));
    m_error->setWordWrap(true);
    m_error->setStyleSheet(QStringLiteral("color: #ff5555;"));
    m_error->hide();
    layout->addWidget(m_error);

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &StreamSettingsDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &StreamSettingsDialog::reject);
    connect(m_browse, &QPushButton::clicked, this, &StreamSettingsDialog::chooseRecordingFile);
    connect(m_destination, &QComboBox::currentIndexChanged, this, &StreamSettingsDialog::updateForDestination);
    // Runs last because it fills every input widget and calls updateForDestination(), which sets
    // the label, placeholder and enabled state.
    setValue(StreamSettings());
}

QString StreamSettingsDialog::joinAddress(Destination destination, const QString &address, const QString &secret)
{
    const QString base = address.trimmed();
    if (secret.isEmpty() || destination == Recording || destination == Udp)
        return base;
    if (destination == Rtmp)
        return base.endsWith(QLatin1Char('/')) ? base + secret : base + QLatin1Char('/') + secret;
    // SRT: the passphrase is one more option.
    QUrl url(base);
    QUrlQuery query(url);
    // A passphrase typed into the address itself is removed first, so the one from the secret
    // field wins and the option appears once.
    query.removeAllQueryItems(QStringLiteral("passphrase"));
    // Encoded beforehand so that characters with a meaning in a query stay part of the passphrase:
    // "a&b" is added as "a%26b" and does not start a new option.
    query.addQueryItem(QStringLiteral("passphrase"), QString::fromLatin1(QUrl::toPercentEncoding(secret)));
    url.setQuery(query);
    return url.toString(QUrl::FullyEncoded);
}

// Sets both outputs in every case: an address without a recognised secret comes back whole, with
// an empty secret.
void StreamSettingsDialog::splitAddress(const QString &full, QString *address, QString *secret)
{
    *address = full;
    secret->clear();
    const QUrl url(full);
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("rtmp") || scheme == QLatin1String("rtmps")) {
        // rtmp://host/app/key: the key is everything after the application name.
        const QString path = url.path();
        // The search starts at 1 to skip the leading slash. For "/live/abc" it finds 5, so the key
        // is "abc" and the path left is "/live". "/live" and "/live/" hold no key and stay as they
        // are.
        const int appEnd = path.indexOf(QLatin1Char('/'), 1);
        if (appEnd > 0 && appEnd + 1 < path.size()) {
            *secret = path.mid(appEnd + 1);
            QUrl base = url;
            base.setPath(path.left(appEnd));
            *address = base.toString();
        }
    } else if (scheme == QLatin1String("srt")) {
        QUrlQuery query(url);
        if (query.hasQueryItem(QStringLiteral("passphrase"))) {
            *secret = query.queryItemValue(QStringLiteral("passphrase"), QUrl::FullyDecoded);
            query.removeAllQueryItems(QStringLiteral("passphrase"));
            QUrl base = url;
            base.setQuery(query);
            *address = base.toString(QUrl::FullyEncoded);
        }
    }
}

void StreamSettingsDialog::setValue(const StreamSettings &settings)
{
    m_base = settings.normalised();
    // An empty address, or one with a scheme not tested below, shows as SRT.
    Destination destination = Srt;
    if (m_base.recording) {
        destination = Recording;
    } else {
        const QString scheme = QUrl(m_base.address).scheme().toLower();
        // The prefix test covers both rtmp and rtmps, which share one entry.
        if (scheme.startsWith(QLatin1String("rtmp")))
            destination = Rtmp;
        else if (scheme == QLatin1String("udp"))
            destination = Udp;
    }
    m_destination->setCurrentIndex(m_destination->findData(destination));
    QString address, secret;
    splitAddress(m_base.address, &address, &secret);
    m_address->setText(address);
    m_secret->setText(secret);
    int sizeIndex = 0;
    for (int i = 0; i < int(std::size(kSizes)); ++i)
        if (kSizes[i] == m_base.size)
            sizeIndex = i;
    m_size->setCurrentIndex(sizeIndex);
    // A rate the box does not list, such as 24 from the settings file, is appended so that it can
    // be selected and is returned unchanged by value(). It stays in the box, so setting it again
    // adds no second entry.
    const int rateIndex = m_frameRate->findData(m_base.frameRate);
    if (rateIndex < 0)
        m_frameRate->addItem(QString::number(m_base.frameRate), m_base.frameRate);
    m_frameRate->setCurrentIndex(m_frameRate->findData(m_base.frameRate));
    m_videoBitrate->setValue(m_base.videoBitrateKbps);
    m_keyframeInterval->setValue(m_base.keyframeIntervalMs);
    // The box is not editable, so this selects an entry only when the text matches one;
    // normalised() has already replaced unknown presets.
    m_preset->setCurrentText(m_base.preset);
    m_audioBitrate->setValue(m_base.audioBitrateKbps);
    m_error->hide();
    // Called directly because currentIndexChanged is not emitted when the destination was already
    // the current one.
    updateForDestination();
}

StreamSettings StreamSettingsDialog::value() const
{
    // Starting from m_base keeps the tune, which this dialog does not show.
    StreamSettings s = m_base;
    const auto destination = Destination(m_destination->currentData().toInt());
    s.recording = destination == Recording;
    s.address = joinAddress(destination, m_address->text(), m_secret->text());
    // An empty selection has index -1; it is read as entry 0.
    s.size = kSizes[std::max(0, m_size->currentIndex())];
    s.frameRate = m_frameRate->currentData().toInt();
    s.videoBitrateKbps = m_videoBitrate->value();
    s.keyframeIntervalMs = m_keyframeInterval->value();
    s.preset = m_preset->currentText();
    s.audioBitrateKbps = m_audioBitrate->value();
    return s;
}

void StreamSettingsDialog::accept()
{
    const StreamSettings s = value();
    const auto destination = Destination(m_destination->currentData().toInt());
    QString error;
    // The parser is told where the address came from, and the Recording destination is what marks
    // it as a file dialog path.
    const StreamAddress address = StreamAddress::parse(
        s.address, s.recording ? StreamAddress::Origin::FileDialog : StreamAddress::Origin::Typed, &error);
    bool wrongKind = false;
    // The kind is compared only for an address that parsed, so the parser's own message is not
    // overwritten. Choosing RTMP accepts both rtmp and rtmps, while an srt address under UDP is
    // refused.
    if (address.isValid()) {
        const auto p = address.protocol();
        wrongKind = (destination == Srt && p != StreamAddress::Protocol::Srt)
                    || (destination == Rtmp && p != StreamAddress::Protocol::Rtmp && p != StreamAddress::Protocol::Rtmps)
                    || (destination == Udp && p != StreamAddress::Protocol::Udp);
        if (wrongKind)
            error = tr("The address does not match the destination chosen above.");
    }
    if (!address.isValid() || wrongKind) {
        m_error->setText(error);
        m_error->show();
        // Returning without QDialog::accept() keeps the dialog open with the input intact and the
        // reason shown.
        return;
    }
    m_error->hide();
    QDialog::accept();
}

void StreamSettingsDialog::chooseRecordingFile()
{
    const QString path = QFileDialog::getSaveFileName(this, tr("Record to file"), m_address->text(),
                                                      tr("MPEG-TS (*.ts);;Matroska (*.mkv)"));
    // An empty path means the file dialog was cancelled; destination and address stay as they
    // were.
    if (path.isEmpty())
        return;
    // Recording may be started from any destination, so the box is switched to match. That makes
    // the address field read-only, which stops typing but not setText().
    m_destination->setCurrentIndex(m_destination->findData(Recording));
    m_address->setText(path);
}

void StreamSettingsDialog::updateForDestination()
{
    const auto destination = Destination(m_destination->currentData().toInt());
    const bool recording = destination == Recording;
    // A recording path comes from the file dialog only, never typed.
    m_address->setReadOnly(recording);
    // Disabling keeps the text, so a key is still there after switching to UDP and back.
    m_secret->setEnabled(destination == Srt || destination == Rtmp);
    m_secretLabel->setText(destination == Srt ? tr("Passphrase") : tr("Stream key"));
    switch (destination) {
    case Srt:
        m_address->setPlaceholderText(QStringLiteral("srt://host:9000?latency=200000"));
        break;
    case Rtmp:
        m_address->setPlaceholderText(QStringLiteral("rtmp://host/live"));
        break;
    case Udp:
        m_address->setPlaceholderText(QStringLiteral("udp://239.0.0.1:5000?pkt_size=1316"));
        break;
    case Recording:
        m_address->setPlaceholderText(tr("Choose a file with \"Record to file...\""));
        break;
    }
}
