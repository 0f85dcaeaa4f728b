#include "ui/widgets/labeled_field.h"

#include "ui/theme_text.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QStyle>

LabeledField::LabeledField(const QString &label, QWidget *parent)
    : QWidget(parent), m_label(new QLabel(label)), m_field(new QLineEdit), m_row(new QHBoxLayout), m_under(new QLabel)
{
    setTextColor(m_label, TextColor::muted);
    applyTextStyle(m_label, TextStyles::bodySmall);
    applyTextStyle(m_field, TextStyles::bodyLarge);
    m_under->setTextFormat(Qt::PlainText);
    m_under->setWordWrap(true);
    applyTextStyle(m_under, TextStyles::bodySmall);
    m_under->hide();

    m_row->setContentsMargins(0, 0, 0, 0);
    m_row->setSpacing(4);
    m_row->addWidget(m_field, 1);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    column->addWidget(m_label);
    column->addLayout(m_row);
    column->addWidget(m_under);
}

QString LabeledField::label() const
{
    return m_label->text();
}

void LabeledField::setLabel(const QString &label)
{
    m_label->setText(label);
}

void LabeledField::setHelper(const QString &text)
{
    m_helper = text;
    showUnder();
}

void LabeledField::setError(const std::optional<QString> &error)
{
    if (error == m_error)
        return;
    m_error = error;
    m_field->setProperty("error", bool(error));
    m_field->style()->unpolish(m_field);
    m_field->style()->polish(m_field);
    showUnder();
}

void LabeledField::addTrailing(QWidget *button)
{
    m_row->addWidget(button, 0, Qt::AlignVCenter);
}

void LabeledField::showUnder()
{
    m_under->setText(m_error.value_or(m_helper));
    setTextColor(m_under, m_error ? TextColor::error : TextColor::muted);
    m_under->setVisible(!m_under->text().isEmpty());
}
