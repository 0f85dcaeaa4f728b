#include "ui/update/firmware_update_page.h"

#include "app_state.h"
#include "l10n/l10n.h"
#include "services/async.h"
#include "services/backup_file.h"
#include "services/backup_file_io.h"
#include "services/errors.h"
#include "services/quintavellor_usb/quintavellor_firmware.h"
#include "services/quintavellor_usb/quintavellor_service.h"
#include "ui/app_frame.h"
#include "ui/app_scope.h"
#include "ui/responsive.h"
#include "ui/theme_icons.h"
#include "ui/theme_text.h"
#include "ui/widgets/brand.h"
#include "ui/widgets/message_host.h"
#include "ui/widgets/plain_text.h"
#include "ui/widgets/themed_icon.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>
#include <cmath>

namespace {

constexpr TextStyle kTitleStyle{22, 700};
constexpr TextStyle kNoteStyle{13, 400};
constexpr TextStyle kSendingStyle{14, 600};
constexpr TextStyle kSentStyle{18, 600};

// A card with a 1 px outline in the theme's outline variant and rounded corners.
class OutlinedCard : public QWidget
{
public:
    static constexpr double radius = 12;

    explicit OutlinedCard(QWidget *parent = nullptr) : QWidget(parent) { }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(argb(themeOf(this).colors.outlineVariant), 1));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
    }
};

QLabel *iconLabel(const QString &name, int size, QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setPixmap(materialIcon(name, argb(FirmwareUpdatePage::accent), size).pixmap(size, size));
    label->setFixedSize(size, size);
    return label;
}

QLabel *textLabel(const QString &text, const TextStyle &style, TextColor colour, QWidget *parent)
{
    auto *label = plainLabel(text, parent);
    label->setWordWrap(true);
    applyTextStyle(label, style);
    setTextColor(label, colour);
    return label;
}

QPushButton *button(const QString &objectName, const QString &variant, QWidget *parent)
{
    auto *made = new QPushButton(parent);
    made->setObjectName(objectName);
    if (!variant.isEmpty())
        made->setProperty("variant", variant);
    made->setCursor(Qt::PointingHandCursor);
    return made;
}

// The accent button of the page: the fixed amber with black text and icon.
QPushButton *accentButton(const QString &objectName, QWidget *parent)
{
    QPushButton *made = button(objectName, QString(), parent);
    made->setStyleSheet(QStringLiteral("QPushButton:enabled { background: #ff9900; color: #000000; }"));
    return made;
}

} // namespace

FirmwareUpdatePage::FirmwareUpdatePage(std::shared_ptr<QuintavellorUsbService> pedal, QWidget *parent)
    : QWidget(parent), m_pedal(std::move(pedal))
{
    setObjectName(QStringLiteral("firmware-update-page"));

    auto *scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(scroll);

    auto *content = new QWidget;
    content->setAutoFillBackground(false);
    scroll->setWidget(content);
    scroll->viewport()->setAutoFillBackground(false);
    auto *centring = new QHBoxLayout(content);
    centring->setContentsMargins(outerPadding, outerPadding, outerPadding, outerPadding);
    auto *column = new QWidget(content);
    column->setMaximumWidth(maxColumnWidth);
    column->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    centring->addStretch();
    centring->addWidget(column, 1);
    centring->addStretch();

    auto *rows = new QVBoxLayout(column);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(16);
    m_logoSlot = new QWidget(column);
    new QHBoxLayout(m_logoSlot);
    m_logoSlot->layout()->setContentsMargins(0, 0, 0, 0);
    rows->addWidget(m_logoSlot);
    rows->addWidget(_header());
    m_artSlot = new QWidget(column);
    new QHBoxLayout(m_artSlot);
    m_artSlot->layout()->setContentsMargins(0, 0, 0, 0);
    rows->addWidget(m_artSlot);
    const DeviceInfo info = m_pedal->info();
    rows->addWidget(textLabel(l10n::tr("{0} is in update mode. Only the firmware can be sent now; the rest of the app "
                                       "is blocked until you close this page.",
                                       info.name),
                              kNoteStyle, TextColor::muted, column));

    auto *card = new OutlinedCard(column);
    auto *cardRows = new QVBoxLayout(card);
    cardRows->setContentsMargins(cardPadding, cardPadding, cardPadding, cardPadding);
    m_bodies = {_chooseBody(), _sendingBody(), _doneBody()};
    for (QWidget *body : std::as_const(m_bodies))
        cardRows->addWidget(body);
    rows->addWidget(card);
    rows->addStretch();

    _placePictures();
    _render();
}

FirmwareUpdatePage::~FirmwareUpdatePage() = default;

QWidget *FirmwareUpdatePage::_header()
{
    auto *header = new QWidget;
    auto *row = new QHBoxLayout(header);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    row->addWidget(iconLabel(QStringLiteral("system_update_alt"), 28, header));
    auto *title = new QLabel(l10n::tr("Update mode"), header);
    applyTextStyle(title, kTitleStyle);
    row->addWidget(title, 1);
    m_close = button(QStringLiteral("firmware-close"), QStringLiteral("text"), header);
    m_close->setText(l10n::tr("Close"));
    connect(m_close, &QPushButton::clicked, this, &FirmwareUpdatePage::_closeUpdate);
    row->addWidget(m_close);
    return header;
}

QWidget *FirmwareUpdatePage::_chooseBody()
{
    auto *body = new QWidget;
    auto *rows = new QVBoxLayout(body);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(12);

    m_chooseButton = button(QStringLiteral("firmware-choose"), QStringLiteral("outlined"), body);
    setThemedIcon(m_chooseButton, QStringLiteral("folder_open"),
                  [](const Theme &theme) { return argb(theme.modeAccent); });
    connect(m_chooseButton, &QPushButton::clicked, this, [this] { _choose(); });
    rows->addWidget(m_chooseButton, 0, Qt::AlignLeft);

    m_fileRow = new QWidget(body);
    m_fileRow->setObjectName(QStringLiteral("firmware-file"));
    auto *fileRow = new QHBoxLayout(m_fileRow);
    fileRow->setContentsMargins(0, 4, 0, 4);
    fileRow->setSpacing(16);
    fileRow->addWidget(iconLabel(QStringLiteral("memory"), 24, m_fileRow), 0, Qt::AlignVCenter);
    auto *fileTexts = new QVBoxLayout;
    fileTexts->setSpacing(2);
    m_fileTitle = textLabel(QString(), TextStyles::bodyLarge, TextColor::normal, m_fileRow);
    m_fileSubtitle = textLabel(QString(), TextStyles::bodyMedium, TextColor::muted, m_fileRow);
    m_fileSubtitle->setObjectName(QStringLiteral("firmware-file-details"));
    fileTexts->addWidget(m_fileTitle);
    fileTexts->addWidget(m_fileSubtitle);
    fileRow->addLayout(fileTexts, 1);
    rows->addWidget(m_fileRow);

    m_password = new QLineEdit(body);
    m_password->setObjectName(QStringLiteral("firmware-password"));
    m_password->setEchoMode(QLineEdit::Password);
    m_password->setPlaceholderText(l10n::tr("Pedal password"));
    m_password->setAccessibleName(l10n::tr("Pedal password"));
    rows->addWidget(m_password);

    m_messageLabel = textLabel(QString(), TextStyles::bodyMedium, TextColor::normal, body);
    m_messageLabel->setObjectName(QStringLiteral("firmware-message"));
    rows->addWidget(m_messageLabel);

    m_sendButton = accentButton(QStringLiteral("firmware-send"), body);
    m_sendButton->setIcon(materialIcon(QStringLiteral("system_update_alt"), Qt::black, 18));
    connect(m_sendButton, &QPushButton::clicked, this, [this] { _send(); });
    rows->addWidget(m_sendButton, 0, Qt::AlignLeft);
    return body;
}

QWidget *FirmwareUpdatePage::_sendingBody()
{
    auto *body = new QWidget;
    auto *rows = new QVBoxLayout(body);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(12);
    m_sendingTitle = textLabel(QString(), kSendingStyle, TextColor::normal, body);
    rows->addWidget(m_sendingTitle);
    m_progress = new QProgressBar(body);
    m_progress->setObjectName(QStringLiteral("firmware-progress"));
    m_progress->setTextVisible(false);
    m_progress->setRange(0, 1000);
    m_progress->setStyleSheet(QStringLiteral("QProgressBar { min-height: 8px; max-height: 8px; border-radius: 4px; }\n"
                                             "QProgressBar::chunk { background: #ff9900; border-radius: 4px; }"));
    rows->addWidget(m_progress);
    m_progressText = textLabel(QString(), kNoteStyle, TextColor::muted, body);
    m_progressText->setObjectName(QStringLiteral("firmware-progress-text"));
    rows->addWidget(m_progressText);
    rows->addWidget(textLabel(l10n::tr("Keep the pedal connected and switched on. The new firmware is installed only "
                                       "when every byte has arrived: stopping now leaves the current firmware as it "
                                       "is."),
                              kNoteStyle, TextColor::muted, body));
    m_stop = button(QStringLiteral("firmware-stop"), QStringLiteral("outlined"), body);
    connect(m_stop, &QPushButton::clicked, this, [this] {
        m_stopRequested = true;
        _render();
    });
    rows->addWidget(m_stop, 0, Qt::AlignLeft);
    return body;
}

QWidget *FirmwareUpdatePage::_doneBody()
{
    auto *body = new QWidget;
    auto *rows = new QVBoxLayout(body);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(12);
    rows->addWidget(iconLabel(QStringLiteral("check_circle"), 48, body), 0, Qt::AlignHCenter);
    QLabel *sent = textLabel(l10n::tr("Firmware sent"), kSentStyle, TextColor::normal, body);
    sent->setAlignment(Qt::AlignHCenter);
    rows->addWidget(sent);
    QLabel *restart = textLabel(l10n::tr("Switch the pedal off and on again (without holding the footswitch) to start "
                                         "the new firmware. The app connects to it by itself."),
                                kNoteStyle, TextColor::muted, body);
    restart->setAlignment(Qt::AlignHCenter);
    rows->addWidget(restart);
    QPushButton *done = button(QStringLiteral("firmware-done"), QString(), body);
    done->setText(l10n::tr("Done"));
    connect(done, &QPushButton::clicked, this, &FirmwareUpdatePage::_closeUpdate);
    rows->addWidget(done, 0, Qt::AlignHCenter);
    return body;
}

void FirmwareUpdatePage::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    _placePictures();
}

void FirmwareUpdatePage::_placePictures()
{
    const double scale = Screen::size(this, 1);
    if (scale == m_pictureScale)
        return;
    m_pictureScale = scale;
    qDeleteAll(m_logoSlot->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly));
    qDeleteAll(m_artSlot->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly));
    auto *logo = new BrevadoLogo(Screen::size(this, 28), BrevadoMark::full, std::nullopt, m_logoSlot);
    static_cast<QHBoxLayout *>(m_logoSlot->layout())->addWidget(logo, 0, Qt::AlignLeft);
    if (PedalArt *art = PedalArt::of(m_pedal->info().model, Screen::size(this, 120), m_artSlot))
        static_cast<QHBoxLayout *>(m_artSlot->layout())->addWidget(art, 0, Qt::AlignHCenter);
    m_artSlot->setVisible(!m_artSlot->findChildren<PedalArt *>().isEmpty());
}

void FirmwareUpdatePage::_render()
{
    const bool sending = m_step == Step::sending;
    m_close->setVisible(!sending && m_step != Step::done);

    if (sending) {
        _showBody(1);
        m_sendingTitle->setText(l10n::tr("Sending {0}…", m_fileName.value_or(QString())));
        m_progress->setValue(m_total > 0 ? int(std::lround(1000.0 * double(m_sent) / double(m_total))) : 0);
        m_progressText->setText(progressLine(m_sent, m_total));
        m_stop->setText(m_stopRequested ? l10n::tr("Stopping…") : l10n::tr("Stop"));
        m_stop->setEnabled(!m_stopRequested);
        return;
    }
    if (m_step == Step::done) {
        _showBody(2);
        return;
    }
    _showBody(0);
    const QString extension = _extension();
    m_chooseButton->setText(m_fileName ? l10n::tr("Choose another file")
                                       : l10n::tr("Choose firmware file (.{0})", extension));
    m_fileRow->setVisible(m_fileBytes.has_value());
    if (m_fileBytes) {
        m_fileTitle->setText(m_fileName.value_or(QString()));
        m_fileSubtitle->setText(
            l10n::tr("{0} MB · checked: firmware for {1}", megabytes(m_fileBytes->size()), m_pedal->info().model));
    }
    m_password->setVisible(m_passwordNeeded);
    m_messageLabel->setVisible(m_message.has_value());
    m_messageLabel->setText(m_message.value_or(QString()));
    setTextColor(m_messageLabel, m_step == Step::failed || !m_fileBytes ? TextColor::error : TextColor::normal);
    m_sendButton->setText(m_step == Step::failed ? l10n::tr("Try again") : l10n::tr("Update pedal"));
    m_sendButton->setEnabled(m_fileBytes.has_value());
}

void FirmwareUpdatePage::_showBody(int index)
{
    for (qsizetype each = 0; each < m_bodies.size(); ++each)
        m_bodies.at(each)->setVisible(each == index);
}

QString FirmwareUpdatePage::_extension() const
{
    return m_pedal->updateExtension.value_or(QStringLiteral("upd"));
}

void FirmwareUpdatePage::_closeUpdate()
{
    AppScope::read(this).closeUpdate();
}

QCoro::Task<> FirmwareUpdatePage::_choose()
{
    const QPointer<FirmwareUpdatePage> self(this);
    const QString extension = _extension();
    try {
        const std::optional<QString> path =
            co_await BackupFileDialogs::installed().openPath({}, l10n::tr("Choose the firmware (.{0})", extension));
        if (!self || !path || path->isEmpty())
            co_return;
        // A file bigger than any firmware is not read whole: the check would refuse it anyway.
        auto read = [chosen = *path] { return readChosenFile(chosen, QuintavellorUsbService::maxFirmwareBytes); };
        const std::optional<QByteArray> bytes = co_await runOnWorker(std::move(read));
        if (!self)
            co_return;
        const QString name = QFileInfo(*path).fileName();
        std::optional<QString> problem;
        if (!name.toLower().endsWith(QLatin1Char('.') + extension.toLower()))
            problem = l10n::tr("Choose a {0} file (you chose {1}).", QLatin1Char('.') + extension, name);
        else if (!bytes)
            problem = l10n::tr("The file is too big to be a firmware.");
        else
            problem = m_pedal->firmwareProblem(*bytes);
        m_fileName = name;
        m_message = problem;
        if (problem) {
            m_fileBytes.reset();
            m_step = Step::choose;
        } else {
            m_fileBytes = *bytes;
            m_step = Step::ready;
        }
        _render();
    } catch (...) {
        // An unreadable file leaves the page as it was.
        if (self)
            showMessage(self, l10n::tr("The file could not be read."));
    }
}

QCoro::Task<> FirmwareUpdatePage::_send()
{
    if (!m_fileBytes || m_step == Step::sending)
        co_return;
    const QPointer<FirmwareUpdatePage> self(this);
    // Keeps the service alive until the send has ended, even when the page goes first.
    const std::shared_ptr<QuintavellorUsbService> pedal = m_pedal;
    const QByteArray image = *m_fileBytes;
    const QString password = m_passwordNeeded ? m_password->text() : QString();
    m_step = Step::sending;
    m_message.reset();
    m_stopRequested = false;
    m_sent = 0;
    m_total = image.size();
    _render();
    try {
        if (!password.isEmpty()) {
            const bool accepted = co_await pedal->unlock(password);
            if (!self)
                co_return;
            if (!accepted)
                throw StateError(l10n::tr("The pedal did not accept the password."));
        }
        // Nobody follows an update once the page has gone: it stops before the next piece.
        auto cancelled = [self] { return !self || self->m_stopRequested; };
        auto onProgress = [self](qint64 confirmed, qint64) {
            if (!self)
                return;
            self->m_sent = confirmed;
            self->_render();
        };
        co_await pedal->sendFirmware(image, cancelled, onProgress);
        if (!self)
            co_return;
        m_step = Step::done;
    } catch (const FirmwarePasswordNeeded &error) {
        if (!self)
            co_return;
        m_passwordNeeded = true;
        m_message = error.message();
        m_step = Step::failed;
    } catch (...) {
        if (!self)
            co_return;
        m_message = errorText(std::current_exception());
        m_step = Step::failed;
    }
    _render();
}

QString FirmwareUpdatePage::megabytes(qint64 bytes)
{
    return QString::number(double(bytes) / 1024.0 / 1024.0, 'f', 2);
}

QString FirmwareUpdatePage::progressLine(qint64 sent, qint64 total)
{
    const double share = total > 0 ? double(sent) / double(total) : 0;
    return l10n::tr("{0} % · {1} of {2} KB", std::lround(share * 100), std::lround(double(sent) / 1024.0),
                    std::lround(double(total) / 1024.0));
}
