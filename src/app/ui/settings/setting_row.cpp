#include "ui/settings/setting_row.h"

#include "l10n/l10n.h"
#include "services/decimal_number.h"
#include "ui/app_frame.h"
#include "ui/theme_text.h"
#include "ui/widgets/buttons.h"
#include "ui/widgets/labeled_field.h"
#include "ui/widgets/plain_text.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <cmath>

namespace {

std::optional<double> numberOf(const std::optional<Json> &value)
{
    if (value && value->is_number())
        return value->get<double>();
    return std::nullopt;
}

QString unitSuffix(const ZarvoNode &node)
{
    return node.unit().isEmpty() ? QString() : QLatin1Char(' ') + node.unit();
}

QString textOf(const std::optional<Json> &value)
{
    return value ? json::valueText(*value) : QString();
}

double textScaleOf(const QWidget *widget)
{
    const AppFrame *frame = AppFrame::of(widget);
    return frame ? frame->textScaler().factor : 1.0;
}

} // namespace

SettingRow::SettingRow(const ZarvoNode &node, bool writable, QWidget *parent)
    : QWidget(parent), m_node(node), m_kind(kindOf(node, writable)), m_grid(new QGridLayout(this))
{
    setObjectName(QStringLiteral("setting-") + node.path());
    m_grid->setContentsMargins(16, 4, 16, 4);
    m_grid->setHorizontalSpacing(16);
    m_grid->setVerticalSpacing(6);
    switch (m_kind) {
    case Kind::choice:
        buildChoice();
        break;
    case Kind::slider:
        buildSlider();
        break;
    case Kind::text:
        buildText();
        break;
    case Kind::readOnly:
        buildReadOnly();
        break;
    }
    if (m_name)
        m_name->setWordWrap(true);
    showValue();
    place(true);
}

SettingRow::Kind SettingRow::kindOf(const ZarvoNode &node, bool writable)
{
    if (!writable)
        return Kind::readOnly;
    if (node.type() == QLatin1String("enum"))
        return Kind::choice;
    if (node.isFloat())
        return Kind::slider;
    return Kind::text;
}

bool SettingRow::oneLine(double width, double textScale)
{
    return width >= oneLineWidth * textScale;
}

QString SettingRow::valueText(const ZarvoNode &node, const Json &value)
{
    if (!value.is_number())
        return json::valueText(value);
    const double number = value.get<double>();
    if (node.switchLabels().size() >= 2)
        return node.switchLabel(number);
    return QString::number(node.toDisplay(number), 'f', node.decimals()) + unitSuffix(node);
}

void SettingRow::buildChoice()
{
    m_name = plainLabel(m_node.name(), this);
    m_choice = new QComboBox(this);
    m_choice->setObjectName(QStringLiteral("setting-choice"));
    m_choice->addItems(m_node.options());
    m_choice->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(m_choice, &QComboBox::activated, this, [this](int index) {
        const QString option = m_choice->itemText(index);
        if (textOf(m_node.value()) != option || !m_node.value())
            Q_EMIT writeRequested(m_node.path(), Json(json::toStd(option)));
    });
    m_control = m_choice;
}

void SettingRow::buildSlider()
{
    m_name = plainLabel(m_node.name(), this);
    m_value = plainLabel(QString(), this);
    m_value->setObjectName(QStringLiteral("setting-value"));
    m_value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    applyTextStyle(m_value, TextStyles::bodySmall);
    m_slider = new QSlider(Qt::Horizontal, this);
    m_slider->setObjectName(QStringLiteral("setting-slider"));
    const qsizetype labels = m_node.switchLabels().size();
    m_slider->setRange(0, labels >= 2 ? int(labels - 1) : sliderSteps);
    connect(m_slider, &QSlider::valueChanged, this, [this](int position) {
        m_pending = sliderValue(position);
        showValue();
        if (!m_slider->isSliderDown())
            Q_EMIT writeRequested(m_node.path(), Json(*m_pending));
    });
    connect(m_slider, &QSlider::sliderReleased, this, [this] {
        if (m_pending)
            Q_EMIT writeRequested(m_node.path(), Json(*m_pending));
    });
    m_control = m_slider;
}

void SettingRow::buildText()
{
    m_field = new LabeledField(m_node.name(), this);
    m_field->field()->setObjectName(QStringLiteral("setting-text"));
    m_save = variantButton(QStringLiteral("setting-save"), l10n::tr("Save"), QStringLiteral("outlined"));
    const auto save = [this] { Q_EMIT writeRequested(m_node.path(), Json(json::toStd(m_field->field()->text()))); };
    connect(m_field->field(), &QLineEdit::returnPressed, this, save);
    connect(m_save, &QPushButton::clicked, this, save);
    auto *line = new QWidget(this);
    auto *row = new QHBoxLayout(line);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    row->addWidget(m_field, 1);
    row->addWidget(m_save, 0, Qt::AlignBottom);
    m_control = line;
    m_field->field()->setText(textOf(m_node.value()));
}

void SettingRow::buildReadOnly()
{
    m_name = plainLabel(m_node.name(), this);
    m_value = plainLabel(QString(), this);
    m_value->setObjectName(QStringLiteral("setting-value"));
    m_value->setTextInteractionFlags(Qt::TextSelectableByMouse);
    applyTextStyle(m_value, TextStyles::bodySmall);
    setTextColor(m_value, TextColor::muted);
}

void SettingRow::setNode(const ZarvoNode &node)
{
    const bool valueChanged = node.value() != m_node.value();
    m_node = node;
    if (m_field && valueChanged)
        m_field->field()->setText(textOf(m_node.value()));
    showValue();
}

void SettingRow::setBusy(bool busy)
{
    for (QWidget *control : {static_cast<QWidget *>(m_choice), static_cast<QWidget *>(m_slider),
                             static_cast<QWidget *>(m_field), static_cast<QWidget *>(m_save)})
        if (control)
            control->setEnabled(!busy);
}

void SettingRow::clearPending()
{
    m_pending.reset();
    showValue();
}

void SettingRow::showValue()
{
    if (m_choice) {
        const QSignalBlocker quiet(m_choice);
        m_choice->setCurrentIndex(int(m_node.options().indexOf(textOf(m_node.value()))));
    }
    if (m_slider) {
        const double low = m_node.min().value_or(0);
        const double high = m_node.max().value_or(1);
        const double value = std::clamp(m_pending.value_or(numberOf(m_node.value()).value_or(low)), low, high);
        if (!m_slider->isSliderDown()) {
            const QSignalBlocker quiet(m_slider);
            m_slider->setValue(sliderPosition(value));
        }
        m_value->setText(valueText(m_node, Json(value)));
    } else if (m_value) {
        m_value->setText(m_node.value() ? valueText(m_node, *m_node.value()) : QString());
    }
}

double SettingRow::sliderValue(int position) const
{
    const double low = m_node.min().value_or(0);
    const double high = m_node.max().value_or(1);
    const double value = low + (high - low) * double(position) / double(std::max(1, m_slider->maximum()));
    if (m_node.switchLabels().size() >= 2)
        return value;
    // A continuous slider's value in decimal, two digits finer than its step: -2.976, never
    // -2.9760000000000004.
    return roundDecimal(value, decimalsFor((high - low) / double(std::max(1, m_slider->maximum()))) + 2);
}

int SettingRow::sliderPosition(double value) const
{
    const double low = m_node.min().value_or(0);
    const double high = m_node.max().value_or(1);
    if (high <= low)
        return 0;
    return int(std::lround((value - low) / (high - low) * m_slider->maximum()));
}

void SettingRow::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    place(oneLine(width(), textScaleOf(this)));
}

void SettingRow::place(bool wide)
{
    if (wide && m_name) {
        // The name's box is 28 % of the row, whatever the control beside it.
        const QMargins margins = m_grid->contentsMargins();
        const int inner = width() - margins.left() - margins.right();
        m_grid->setColumnMinimumWidth(0, int(nameShare * inner) - m_grid->horizontalSpacing());
    }
    if (m_wide == wide)
        return;
    m_wide = wide;
    for (QWidget *part : {static_cast<QWidget *>(m_name), static_cast<QWidget *>(m_value), m_control})
        if (part)
            m_grid->removeWidget(part);
    for (int column = 0; column < 3; ++column) {
        m_grid->setColumnStretch(column, 0);
        if (!wide || column > 0)
            m_grid->setColumnMinimumWidth(column, 0);
    }
    if (m_kind == Kind::text) {
        m_grid->addWidget(m_control, 0, 0);
        return;
    }
    if (m_kind == Kind::readOnly) {
        m_grid->addWidget(m_name, 0, 0);
        m_grid->addWidget(m_value, 1, 0);
        return;
    }
    if (wide) {
        m_grid->addWidget(m_name, 0, 0);
        m_grid->addWidget(m_control, 0, 1);
        m_grid->setColumnStretch(1, 1);
        if (m_value) {
            m_grid->addWidget(m_value, 0, 2);
            m_grid->setColumnMinimumWidth(2, valueBoxWidth);
        }
        return;
    }
    m_grid->addWidget(m_name, 0, 0);
    if (m_value)
        m_grid->addWidget(m_value, 0, 1);
    m_grid->addWidget(m_control, 1, 0, 1, 2);
    m_grid->setColumnStretch(0, 1);
}
