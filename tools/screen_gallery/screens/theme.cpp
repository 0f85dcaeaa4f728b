// The theme: every colour role, the type scale, the stock components in their states and a row
// of icons.

#include "gallery.h"
#include "ui/app_frame.h"
#include "ui/theme_icons.h"
#include "ui/theme_text.h"
#include "ui/widgets/flow_layout.h"
#include "ui/widgets/segmented_button.h"
#include "ui/widgets/switch_button.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QSlider>

namespace {

// A role's colour with its name, painted from the current theme.
class RoleSwatch : public QWidget
{
public:
    RoleSwatch(QString name, QRgb ColorScheme::*role) : m_name(std::move(name)), m_role(role) { setFixedSize(150, 34); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const ColorScheme &c = themeOf(this).colors;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(argb(c.outlineVariant), 1));
        painter.setBrush(argb(c.*m_role));
        painter.drawRoundedRect(QRectF(0.5, 0.5, 30, 30), 5, 5);
        painter.setPen(argb(c.onSurface));
        painter.setFont(fontFor(this, TextStyles::labelSmall));
        painter.drawText(QRectF(36, 0, 114, 16), Qt::AlignLeft | Qt::AlignVCenter, m_name);
        painter.setPen(argb(c.onSurfaceVariant));
        painter.setFont(fontFor(this, TextStyles::monoValue.withSize(10)));
        painter.drawText(QRectF(36, 15, 114, 16), Qt::AlignLeft | Qt::AlignVCenter,
                         QStringLiteral("%1").arg(c.*m_role, 8, 16, QLatin1Char('0')).toUpper());
    }

private:
    QString m_name;
    QRgb ColorScheme::*m_role;
};

// The six surface roles of one palette style, in the frame's brightness.
class TintRow : public QWidget
{
public:
    explicit TintRow(QString style) : m_style(std::move(style)) { setFixedSize(6 * 36 + 80, 32); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const Theme &frame = themeOf(this);
        const ColorScheme tinted = buildTheme(frame.brightness, m_style).colors;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(argb(frame.colors.onSurface));
        painter.setFont(fontFor(this, TextStyles::labelSmall));
        painter.drawText(QRectF(0, 0, 76, 30), Qt::AlignLeft | Qt::AlignVCenter, m_style);
        const QRgb roles[] = {tinted.surface,          tinted.surfaceContainerLowest, tinted.surfaceContainerLow,
                              tinted.surfaceContainer, tinted.surfaceContainerHigh,   tinted.surfaceContainerHighest};
        for (int i = 0; i < 6; ++i) {
            painter.setPen(QPen(argb(frame.colors.outlineVariant), 1));
            painter.setBrush(argb(roles[i]));
            painter.drawRoundedRect(QRectF(80.5 + i * 36, 0.5, 30, 30), 5, 5);
        }
    }

private:
    QString m_style;
};

// A row of icons, filled then outlined.
class IconRow : public QWidget
{
public:
    IconRow() { setFixedSize(14 * 32, 64); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        static const QStringList names{
            QStringLiteral("search"),        QStringLiteral("usb"),         QStringLiteral("bluetooth"),
            QStringLiteral("wifi"),          QStringLiteral("settings"),    QStringLiteral("tune"),
            QStringLiteral("save"),          QStringLiteral("undo"),        QStringLiteral("redo"),
            QStringLiteral("delete"),        QStringLiteral("folder_open"), QStringLiteral("play_arrow"),
            QStringLiteral("library_music"), QStringLiteral("close")};
        QPainter painter(this);
        const QColor colour = argb(themeOf(this).colors.onSurface);
        for (int i = 0; i < names.size(); ++i) {
            paintIcon(painter, QRectF(i * 32 + 4, 4, 24, 24), names.at(i), colour);
            paintIcon(painter, QRectF(i * 32 + 4, 36, 24, 24), names.at(i), colour, icons::IconStyle::outlined);
        }
    }
};

QLabel *caption(const QString &text)
{
    auto *label = new QLabel(text);
    applyTextStyle(label, TextStyles::titleSmall);
    return label;
}

QWidget *roles()
{
    struct Role
    {
        const char *name;
        QRgb ColorScheme::*role;
    };
    static const Role all[] = {
        {"primary", &ColorScheme::primary},
        {"onPrimary", &ColorScheme::onPrimary},
        {"primaryContainer", &ColorScheme::primaryContainer},
        {"onPrimaryContainer", &ColorScheme::onPrimaryContainer},
        {"secondary", &ColorScheme::secondary},
        {"onSecondary", &ColorScheme::onSecondary},
        {"secondaryContainer", &ColorScheme::secondaryContainer},
        {"onSecondaryContainer", &ColorScheme::onSecondaryContainer},
        {"tertiary", &ColorScheme::tertiary},
        {"tertiaryContainer", &ColorScheme::tertiaryContainer},
        {"onTertiaryContainer", &ColorScheme::onTertiaryContainer},
        {"error", &ColorScheme::error},
        {"surface", &ColorScheme::surface},
        {"onSurface", &ColorScheme::onSurface},
        {"onSurfaceVariant", &ColorScheme::onSurfaceVariant},
        {"surfaceContainerLowest", &ColorScheme::surfaceContainerLowest},
        {"surfaceContainerLow", &ColorScheme::surfaceContainerLow},
        {"surfaceContainer", &ColorScheme::surfaceContainer},
        {"surfaceContainerHigh", &ColorScheme::surfaceContainerHigh},
        {"surfaceContainerHighest", &ColorScheme::surfaceContainerHighest},
        {"outline", &ColorScheme::outline},
        {"outlineVariant", &ColorScheme::outlineVariant},
        {"inverseSurface", &ColorScheme::inverseSurface},
        {"onInverseSurface", &ColorScheme::onInverseSurface},
        {"inversePrimary", &ColorScheme::inversePrimary},
    };
    auto *box = new QWidget;
    auto *grid = new QGridLayout(box);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(6);
    int i = 0;
    for (const Role &role : all) {
        grid->addWidget(new RoleSwatch(QString::fromLatin1(role.name), role.role), i / 3, i % 3);
        ++i;
    }
    return box;
}

QWidget *typeScale()
{
    struct Style
    {
        const char *name;
        TextStyle style;
    };
    static const Style all[] = {
        {"titleLarge", TextStyles::titleLarge},
        {"titleMedium", TextStyles::titleMedium},
        {"titleSmall", TextStyles::titleSmall},
        {"bodyLarge", TextStyles::bodyLarge},
        {"bodyMedium", TextStyles::bodyMedium},
        {"bodySmall", TextStyles::bodySmall},
        {"labelLarge", TextStyles::labelLarge},
        {"labelSmall", TextStyles::labelSmall},
        {"monoValue 01A -12.5 dB", TextStyles::monoValue},
    };
    auto *box = new QWidget;
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    for (const Style &style : all) {
        auto *label = new QLabel(QString::fromLatin1(style.name));
        applyTextStyle(label, style.style);
        column->addWidget(label);
    }
    return box;
}

QPushButton *button(const QString &text, const char *variant, bool enabled = true)
{
    auto *b = new QPushButton(text);
    if (variant)
        b->setProperty("variant", QString::fromLatin1(variant));
    b->setEnabled(enabled);
    return b;
}

QWidget *components()
{
    auto *box = new QWidget;
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);

    auto *buttons = new FlowLayout(nullptr, 8);
    buttons->addWidget(button(QStringLiteral("Filled"), nullptr));
    buttons->addWidget(button(QStringLiteral("Disabled"), nullptr, false));
    buttons->addWidget(button(QStringLiteral("Outlined"), "outlined"));
    buttons->addWidget(button(QStringLiteral("Disabled"), "outlined", false));
    buttons->addWidget(button(QStringLiteral("Text"), "text"));
    buttons->addWidget(button(QStringLiteral("Disabled"), "text", false));
    auto *icon = button(QString(), "icon");
    icon->setIcon(materialIcon(QStringLiteral("settings"), argb(AppFrame::fallbackTheme().colors.onSurfaceVariant)));
    buttons->addWidget(icon);
    auto *fab = button(QString(), "fab");
    fab->setIcon(materialIcon(QStringLiteral("add"), argb(Theme::onFixedAccent)));
    buttons->addWidget(fab);
    auto *chip = button(QStringLiteral("Chip"), "chip");
    buttons->addWidget(chip);
    auto *chosen = button(QStringLiteral("Chosen chip"), "chip");
    chosen->setCheckable(true);
    chosen->setChecked(true);
    buttons->addWidget(chosen);
    auto *buttonBox = new QWidget;
    buttonBox->setLayout(buttons);
    column->addWidget(buttonBox);

    auto *segmented = new SegmentedButton({QStringLiteral("System"), QStringLiteral("Light"), QStringLiteral("Dark")});
    segmented->setCurrent(2);
    auto *on = new SwitchButton;
    on->setChecked(true);
    auto *off = new SwitchButton;
    auto *disabled = new SwitchButton;
    disabled->setEnabled(false);
    auto *check = new QCheckBox(QStringLiteral("Check box"));
    check->setChecked(true);
    auto *row = new QHBoxLayout;
    row->setSpacing(12);
    for (QWidget *w : std::initializer_list<QWidget *>{segmented, on, off, disabled, check})
        row->addWidget(w);
    row->addStretch();
    column->addLayout(row);

    auto *fields = new QHBoxLayout;
    auto *empty = new QLineEdit;
    empty->setPlaceholderText(QStringLiteral("Placeholder"));
    auto *filled = new QLineEdit(QStringLiteral("Text field"));
    auto *off2 = new QLineEdit(QStringLiteral("Disabled"));
    off2->setEnabled(false);
    auto *combo = new QComboBox;
    combo->addItems({QStringLiteral("Drop-down"), QStringLiteral("Other")});
    auto *plain = new QComboBox;
    plain->setProperty("variant", QStringLiteral("plain"));
    plain->addItems({QStringLiteral("Plain drop-down")});
    for (QWidget *w : std::initializer_list<QWidget *>{empty, filled, off2, combo, plain})
        fields->addWidget(w);
    column->addLayout(fields);

    auto *slider = new QSlider(Qt::Horizontal);
    slider->setRange(0, 100);
    slider->setValue(62);
    column->addWidget(slider);
    auto *progress = new QProgressBar;
    progress->setRange(0, 100);
    progress->setValue(42);
    progress->setTextVisible(false);
    column->addWidget(progress);
    auto *line = new QFrame;
    line->setFrameShape(QFrame::HLine);
    column->addWidget(line);
    return box;
}

QWidget *page()
{
    auto *root = new QWidget;
    auto *columns = new QHBoxLayout(root);
    columns->setContentsMargins(24, 24, 24, 24);
    columns->setSpacing(32);

    auto *left = new QVBoxLayout;
    left->addWidget(caption(QStringLiteral("Colour roles")));
    left->addWidget(roles());
    left->addSpacing(12);
    left->addWidget(caption(QStringLiteral("Palette tints: surface, lowest … highest")));
    for (const char *style : {"graphite", "ivory", "green"})
        left->addWidget(new TintRow(QString::fromLatin1(style)));
    left->addSpacing(12);
    left->addWidget(caption(QStringLiteral("Icons, filled and outlined")));
    left->addWidget(new IconRow);
    left->addStretch();
    columns->addLayout(left);

    auto *right = new QVBoxLayout;
    right->addWidget(caption(QStringLiteral("Type scale")));
    right->addWidget(typeScale());
    right->addSpacing(12);
    right->addWidget(caption(QStringLiteral("Components")));
    right->addWidget(components());
    right->addStretch();
    columns->addLayout(right, 1);
    return root;
}

const GalleryEntry theme{{
    .name = QStringLiteral("theme"),
    .build = [](GalleryScene &scene) { scene.show(page()); },
}};

} // namespace
