#include "ui/settings/usb_audio_card.h"

#include "l10n/l10n.h"
#include "services/url_launcher.h"
#include "ui/settings/settings_cards.h"
#include "ui/theme_text.h"
#include "ui/widgets/buttons.h"
#include "ui/widgets/flow_layout.h"
#include "ui/widgets/message_host.h"
#include "ui/widgets/pane.h"
#include "ui/widgets/plain_text.h"

#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

UsbAudioCard::UsbAudioCard(QString model, WaveDevicesFactory devices, UrlLauncher *launcher, QWidget *parent)
    : QWidget(parent),
      m_model(std::move(model)),
      m_devices(std::move(devices)),
      m_launcher(launcher ? launcher : UrlLauncher::system()),
      m_rows(new QWidget),
      m_bar(new QProgressBar),
      m_lines(new QWidget),
      m_lineColumn(new QVBoxLayout(m_lines)),
      m_test(variantButton(QStringLiteral("usb-audio-test"), l10n::tr("Test USB audio"), QStringLiteral("text"),
                           QStringLiteral("headphones")))
{
    setObjectName(QStringLiteral("usb-audio-card"));
    auto *rows = new QVBoxLayout(m_rows);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(0);
    auto *note = plainLabel(
        l10n::tr("Connect the pedal by USB and choose its audio input and output in your recording software."));
    note->setWordWrap(true);
    applyTextStyle(note, TextStyles::bodySmall);
    setTextColor(note, TextColor::muted);
    note->setContentsMargins(16, 4, 16, 4);
    m_bar->setObjectName(QStringLiteral("usb-audio-searching"));
    m_bar->setRange(0, 0);
    m_bar->setTextVisible(false);
    m_lines->setObjectName(QStringLiteral("usb-audio-devices"));
    m_lineColumn->setContentsMargins(16, 0, 16, 0);
    m_lineColumn->setSpacing(2);
    auto *settings = variantButton(QStringLiteral("usb-audio-sound-settings"), l10n::tr("Windows sound settings"),
                                   QStringLiteral("text"));
    auto *buttons = new QWidget;
    auto *flow = new FlowLayout(buttons, 8);
    flow->setContentsMargins(8, 0, 16, 0);
    flow->addWidget(m_test);
    flow->addWidget(settings);
    auto *barBox = new QWidget;
    auto *barLine = new QVBoxLayout(barBox);
    barLine->setContentsMargins(16, 4, 16, 4);
    barLine->addWidget(m_bar);
    m_bar->setParent(barBox);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(settingsCard(l10n::tr("USB audio interface"), {m_rows, note, barBox, m_lines, buttons}));
    connect(m_test, &QPushButton::clicked, this, [this] { search(true); });
    connect(settings, &QPushButton::clicked, this, &UsbAudioCard::openSoundSettings);
    search(false);
}

void UsbAudioCard::search(bool test)
{
    _follow(test, ++m_generation);
}

QCoro::Task<> UsbAudioCard::_follow(bool test, int generation)
{
    QPointer<UsbAudioCard> self(this);
    m_searching = true;
    m_test->setEnabled(false);
    m_bar->parentWidget()->show();
    m_lines->hide();
    std::optional<QList<UsbAudioDevice>> devices;
    try {
        QCoro::Task<QList<UsbAudioDevice>> listing = pedalAudioDevices(m_model, test, m_devices);
        devices = co_await std::move(listing);
    } catch (...) {
        devices.reset();
    }
    if (!self || generation != m_generation)
        co_return;
    m_searching = false;
    m_test->setEnabled(true);
    m_bar->parentWidget()->hide();
    _showDevices(devices);
}

void UsbAudioCard::_showDevices(const std::optional<QList<UsbAudioDevice>> &devices)
{
    while (QLayoutItem *item = m_lineColumn->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    QStringList lines;
    if (!devices) {
        lines << l10n::tr("Windows audio devices could not be read.");
    } else {
        for (const bool input : {true, false}) {
            const auto ofDirection = [input](const UsbAudioDevice &device) { return device.input == input; };
            if (std::none_of(devices->cbegin(), devices->cend(), ofDirection))
                lines << (input ? l10n::tr("Pedal input not detected in Windows.")
                                : l10n::tr("Pedal output not detected in Windows."));
            for (const UsbAudioDevice &device : *devices) {
                if (!ofDirection(device))
                    continue;
                QString line = (input ? l10n::tr("Input") : l10n::tr("Output")) + QStringLiteral(" · ") + device.name;
                if (device.ready)
                    line += QStringLiteral(" · ")
                            + (*device.ready ? l10n::tr("Ready") : l10n::tr("Could not open at 48 kHz"));
                lines << line;
            }
        }
    }
    for (const QString &line : lines) {
        auto *label = plainLabel(line);
        label->setWordWrap(true);
        applyTextStyle(label, TextStyles::bodySmall);
        m_lineColumn->addWidget(label);
    }
    m_lines->show();
}

QStringList UsbAudioCard::deviceLines() const
{
    QStringList lines;
    if (m_lines->isHidden())
        return lines;
    for (int index = 0; index < m_lineColumn->count(); ++index)
        if (auto *label = qobject_cast<QLabel *>(m_lineColumn->itemAt(index)->widget()))
            lines << label->text();
    return lines;
}

void UsbAudioCard::openSoundSettings()
{
    const QUrl address(QStringLiteral("ms-settings:sound"));
    if (!address.isValid() || !m_launcher || !m_launcher->open(address))
        showMessage(this, l10n::tr("Open Sound in Windows Settings."));
}
