#include "ui/widgets/value_slider.h"

#include "ui/theme_text.h"
#include "ui/widgets/fit_label.h"

#include <QAccessible>
#include <QAccessibleValueInterface>
#include <QAccessibleWidget>
#include <QHBoxLayout>
#include <QLabel>
#include <QSignalBlocker>
#include <algorithm>

namespace {

const char valueTextProperty[] = "valueText";

// The slider of a ValueSlider; its accessible value is the row's value text.
class ValueSliderTrack : public QSlider
{
    Q_OBJECT
public:
    using QSlider::QSlider;
};

class ValueSliderAccessible : public QAccessibleWidget, public QAccessibleValueInterface
{
public:
    explicit ValueSliderAccessible(QWidget *slider) : QAccessibleWidget(slider, QAccessible::Slider) { }

    void *interface_cast(QAccessible::InterfaceType type) override
    {
        if (type == QAccessible::ValueInterface)
            return static_cast<QAccessibleValueInterface *>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    QVariant currentValue() const override { return widget()->property(valueTextProperty); }
    void setCurrentValue(const QVariant &) override { }
    QVariant maximumValue() const override { return static_cast<const QSlider *>(widget())->maximum(); }
    QVariant minimumValue() const override { return static_cast<const QSlider *>(widget())->minimum(); }
    QVariant minimumStepSize() const override { return 1; }
};

QAccessibleInterface *accessibleFor(const QString &key, QObject *object)
{
    if (key == QLatin1String("ValueSliderTrack") && object->isWidgetType())
        return new ValueSliderAccessible(static_cast<QWidget *>(object));
    return nullptr;
}

} // namespace

ValueSlider::ValueSlider(const QString &label, double value, double minimum, double maximum, const QString &valueText,
                         QWidget *parent)
    : QWidget(parent),
      m_minimum(minimum),
      m_maximum(maximum),
      m_label(new FitLabel(label, TextStyles::bodyMedium, 2)),
      m_slider(new ValueSliderTrack(Qt::Horizontal)),
      m_valueText(new QLabel)
{
    static const bool installed = [] {
        QAccessible::installFactory(accessibleFor);
        return true;
    }();
    Q_UNUSED(installed);

    m_label->setFitting(false);
    m_label->setTextColor(TextColor::muted);
    m_label->setFixedWidth(labelWidth);
    m_slider->setRange(0, steps);
    m_slider->setAccessibleName(label);
    m_valueText->setTextFormat(Qt::PlainText);
    m_valueText->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_valueText->setFixedWidth(valueWidth);
    applyTextStyle(m_valueText, TextStyles::bodyMedium.withWeight(600));

    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(16, 0, 16, 0);
    row->setSpacing(8);
    row->addWidget(m_label);
    row->addWidget(m_slider, 1);
    row->addWidget(m_valueText);
    setValue(value, valueText);

    connect(m_slider, &QSlider::valueChanged, this,
            [this](int step) { Q_EMIT changed(m_minimum + (m_maximum - m_minimum) * step / steps); });
}

void ValueSlider::setValue(double value, const QString &valueText)
{
    const QSignalBlocker blocker(m_slider);
    const double span = m_maximum - m_minimum;
    const double share = span > 0 ? (std::clamp(value, m_minimum, m_maximum) - m_minimum) / span : 0;
    m_slider->setValue(int(std::lround(share * steps)));
    m_slider->setProperty(valueTextProperty, valueText);
    m_valueText->setText(valueText);
    if (QAccessible::isActive()) {
        QAccessibleValueChangeEvent event(m_slider, valueText);
        QAccessible::updateAccessibility(&event);
    }
}

double ValueSlider::value() const
{
    return m_minimum + (m_maximum - m_minimum) * m_slider->value() / steps;
}

void ValueSlider::setColumnWidths(int label, int valueText)
{
    m_label->setFixedWidth(label);
    m_valueText->setFixedWidth(valueText);
    m_valueText->setVisible(valueText > 0);
}

#include "value_slider.moc"
