#include "ui/widgets/led_color_dialog.h"

#include "l10n/l10n.h"
#include "ui/app_frame.h"
#include "ui/theme_text.h"
#include "ui/widgets/dialogs.h"
#include "ui/widgets/modal_host.h"
#include "ui/widgets/value_slider.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace {

constexpr int contentWidth = 360;
constexpr int rowLabelWidth = 92;

} // namespace

ModalLayer *openLedColorDialog(QWidget *context, const QColor &current)
{
    auto *panel = new LedColorPanel(current);
    DialogOptions dialog;
    dialog.title = l10n::tr("LED color");
    dialog.body = panel;
    dialog.actions = {{QStringLiteral("cancel"), l10n::tr("Cancel")},
                      {QStringLiteral("use"), l10n::tr("Use this color"), ButtonVariant::filled}};
    dialog.objectName = QStringLiteral("led-color-dialog");
    auto *card = new DialogCard(std::move(dialog));
    // The colour closes the layer before the card would close it with the action's key.
    QObject::connect(card, &DialogCard::chosen, card, [card, panel](const QString &key) {
        if (key == QStringLiteral("use"))
            if (ModalLayer *layer = ModalLayer::of(card))
                layer->done(panel->colour());
    });
    return ModalHost::of(context).open(card, {.objectName = QStringLiteral("led-color-layer")});
}

QString hexOf(const QColor &colour)
{
    return QStringLiteral("%1").arg(colour.rgb() & 0xFFFFFFu, 6, 16, QLatin1Char('0')).toUpper();
}

LedColorPanel::LedColorPanel(const QColor &current, QWidget *parent)
    : QWidget(parent),
      m_preview(new QWidget),
      m_hueRow(new ValueSlider(l10n::tr("Hue"), 0, 0, 360, QString())),
      m_saturationRow(new ValueSlider(l10n::tr("Saturation"), 0, 0, 1, QString())),
      m_valueRow(new ValueSlider(l10n::tr("Brightness"), 0, 0, 1, QString())),
      m_hex(new QLineEdit)
{
    setObjectName(QStringLiteral("led-color"));
    setFixedWidth(contentWidth);
    m_preview->setObjectName(QStringLiteral("led-color-preview"));
    m_preview->setFixedHeight(44);
    m_preview->installEventFilter(this);
    m_hueRow->setObjectName(QStringLiteral("led-color-hue"));
    m_saturationRow->setObjectName(QStringLiteral("led-color-saturation"));
    m_valueRow->setObjectName(QStringLiteral("led-color-brightness"));
    m_hex->setObjectName(QStringLiteral("led-color-hex"));
    m_hex->setMaxLength(6);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    column->addWidget(m_preview);
    for (ValueSlider *row : {m_hueRow, m_saturationRow, m_valueRow}) {
        row->setColumnWidths(rowLabelWidth, 0);
        row->layout()->setContentsMargins(0, 0, 0, 0);
        column->addWidget(row);
    }
    auto *hexLabel = new QLabel(l10n::tr("Code (hex)"));
    setTextColor(hexLabel, TextColor::muted);
    applyTextStyle(hexLabel, TextStyles::bodySmall);
    auto *prefix = new QLabel(QStringLiteral("#"));
    applyTextStyle(prefix, TextStyles::bodyLarge);
    auto *field = new QHBoxLayout;
    field->setSpacing(6);
    field->addWidget(prefix);
    field->addWidget(m_hex, 1);
    column->addSpacing(4);
    column->addWidget(hexLabel);
    column->addLayout(field);

    float h = 0, s = 0, v = 0;
    current.toHsv().getHsvF(&h, &s, &v);
    _setHsv(h < 0 ? 0 : h * 360.0, s, v);
    m_hex->setText(hexOf(colour()));

    connect(m_hueRow, &ValueSlider::changed, this, [this](double hue) { _setHsv(hue, m_saturation, m_value); });
    connect(m_saturationRow, &ValueSlider::changed, this,
            [this](double saturation) { _setHsv(m_hue, saturation, m_value); });
    connect(m_valueRow, &ValueSlider::changed, this, [this](double value) { _setHsv(m_hue, m_saturation, value); });
    for (ValueSlider *row : {m_hueRow, m_saturationRow, m_valueRow})
        connect(row, &ValueSlider::changed, this, [this] {
            const QSignalBlocker blocker(m_hex);
            m_hex->setText(hexOf(colour()));
        });
    connect(m_hex, &QLineEdit::textEdited, this, [this](const QString &text) {
        bool ok = false;
        const uint n = text.toUInt(&ok, 16);
        if (text.size() != 6 || !ok)
            return;
        float h = 0, s = 0, v = 0;
        QColor::fromRgb(int((n >> 16) & 255), int((n >> 8) & 255), int(n & 255)).getHsvF(&h, &s, &v);
        _setHsv(h < 0 ? 0 : h * 360.0, s, v);
        _showSliders();
    });
    _showSliders();
}

QColor LedColorPanel::colour() const
{
    return QColor::fromHsvF(float(std::clamp(m_hue, 0.0, 359.999) / 360.0), float(m_saturation), float(m_value));
}

void LedColorPanel::_setHsv(double hue, double saturation, double value)
{
    m_hue = hue;
    m_saturation = saturation;
    m_value = value;
    m_preview->update();
}

void LedColorPanel::_showSliders()
{
    m_hueRow->setValue(m_hue, QString());
    m_saturationRow->setValue(m_saturation, QString());
    m_valueRow->setValue(m_value, QString());
}

bool LedColorPanel::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_preview && event->type() == QEvent::Paint) {
        QPainter painter(m_preview);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(colour());
        painter.drawRoundedRect(m_preview->rect(), 6, 6);
        return true;
    }
    return false;
}

QCoro::Task<std::optional<QColor>> showLedColorPicker(QWidget *context, QColor current)
{
    QPointer<ModalLayer> layer = openLedColorDialog(context, current);
    const QVariant result = co_await layer->result();
    if (result.typeId() == QMetaType::QColor)
        co_return result.value<QColor>();
    co_return std::nullopt;
}
