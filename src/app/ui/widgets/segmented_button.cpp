#include "ui/widgets/segmented_button.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QSignalBlocker>

SegmentedButton::SegmentedButton(const QStringList &labels, QWidget *parent) : QWidget(parent)
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    for (int i = 0; i < labels.size(); ++i) {
        auto *button = new QPushButton(labels.at(i), this);
        button->setCheckable(true);
        button->setProperty("variant", QStringLiteral("segment"));
        const char *position = labels.size() == 1       ? "only"
                               : i == 0                 ? "first"
                               : i == labels.size() - 1 ? "last"
                                                        : "middle";
        button->setProperty("segment", QString::fromLatin1(position));
        m_group.addButton(button, i);
        row->addWidget(button);
    }
    connect(&m_group, &QButtonGroup::idClicked, this, &SegmentedButton::currentChanged);
    connect(this, &QObject::objectNameChanged, this, [this](const QString &name) {
        for (QAbstractButton *button : m_group.buttons())
            button->setObjectName(name + QLatin1Char('-') + QString::number(m_group.id(button)));
    });
}

void SegmentedButton::setCurrent(int index)
{
    const QSignalBlocker blocker(&m_group);
    if (QAbstractButton *button = m_group.button(index))
        button->setChecked(true);
}
