#include "ui/widgets/choosers.h"

#include "l10n/l10n.h"
#include "services/app_appearance.h"
#include "ui/theme_text.h"
#include "ui/widgets/switch_button.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace {

// Each language in its own words.
QString nativeName(const QString &code)
{
    if (code == QStringLiteral("it"))
        return QStringLiteral("Italiano");
    if (code == QStringLiteral("fr"))
        return QStringLiteral("Français");
    if (code == QStringLiteral("de"))
        return QStringLiteral("Deutsch");
    return QStringLiteral("English");
}

QString paletteName(const QString &style)
{
    if (style == QStringLiteral("green"))
        return l10n::tr("Forest");
    if (style == QStringLiteral("ivory"))
        return l10n::tr("Ivory");
    return l10n::tr("Graphite");
}

QHBoxLayout *settingRow(QLabel *label, QWidget *control)
{
    auto *row = new QHBoxLayout;
    row->setContentsMargins(16, 4, 16, 4);
    row->setSpacing(16);
    row->addWidget(label, 1);
    row->addWidget(control);
    return row;
}

} // namespace

LanguagePicker::LanguagePicker(QWidget *parent) : QComboBox(parent)
{
    setObjectName(QStringLiteral("language-picker"));
    setProperty("variant", QStringLiteral("plain"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    addItem(QString(), QString());
    for (const QString &code : Language::supported())
        addItem(nativeName(code), code);
    _refresh();
    connect(&Language::choice(), &ObservableBase::changed, this, &LanguagePicker::_refresh);
    connect(this, &QComboBox::activated, this, [this](int index) {
        const QString code = itemData(index).toString();
        Language::set(code.isEmpty() ? std::nullopt : std::optional<QString>(code));
    });
}

void LanguagePicker::_refresh()
{
    const QSignalBlocker blocker(this);
    setItemText(0, l10n::tr("Automatic ({0})", nativeName(Language::system())));
    const std::optional<QString> &choice = Language::choice().value();
    setCurrentIndex(choice ? findData(*choice) : 0);
}

AppearanceOptions::AppearanceOptions(QWidget *parent)
    : QWidget(parent),
      m_paletteLabel(new QLabel),
      m_palette(new QComboBox),
      m_motionLabel(new QLabel),
      m_motion(new SwitchButton)
{
    m_palette->setObjectName(QStringLiteral("appearance-palette"));
    m_motion->setObjectName(QStringLiteral("appearance-reduce-motion"));
    for (QLabel *label : {m_paletteLabel, m_motionLabel})
        applyTextStyle(label, TextStyles::bodyLarge);
    for (const QString &style : AppAppearance::styles())
        m_palette->addItem(QString(), style);
    m_palette->setMinimumWidth(160);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addLayout(settingRow(m_paletteLabel, m_palette));
    column->addLayout(settingRow(m_motionLabel, m_motion));
    _refresh();

    for (ObservableBase *value : std::initializer_list<ObservableBase *>{
             &AppAppearance::style(), &AppAppearance::reducedMotion(), &Language::choice()})
        connect(value, &ObservableBase::changed, this, &AppearanceOptions::_refresh);
    connect(m_palette, &QComboBox::activated, this, [this](int index) {
        const QString style = m_palette->itemData(index).toString();
        if (!style.isEmpty())
            AppAppearance::style().set(style);
    });
    connect(m_motion, &QAbstractButton::toggled, this, [](bool on) { AppAppearance::reducedMotion().set(on); });
}

void AppearanceOptions::_refresh()
{
    m_paletteLabel->setText(l10n::tr("Color palette"));
    m_motionLabel->setText(l10n::tr("Reduce motion"));
    const QSignalBlocker paletteBlocker(m_palette);
    const QSignalBlocker motionBlocker(m_motion);
    for (int i = 0; i < m_palette->count(); ++i)
        m_palette->setItemText(i, paletteName(m_palette->itemData(i).toString()));
    m_palette->setCurrentIndex(m_palette->findData(AppAppearance::style().value()));
    m_motion->setChecked(AppAppearance::reducedMotion().value());
}
