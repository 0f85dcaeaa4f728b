#include "ui/play/stage_page.h"

#include "app_state.h"
#include "l10n/l10n.h"
#include "ui/app_frame.h"
#include "ui/app_scope.h"
#include "ui/play/history_buttons.h"
#include "ui/play/tuner_view.h"
#include "ui/responsive.h"
#include "ui/screen_tasks.h"
#include "ui/theme.h"
#include "ui/theme_icons.h"
#include "ui/theme_text.h"
#include "ui/widgets/buttons.h"
#include "ui/widgets/fit_label.h"
#include "ui/widgets/flow_layout.h"
#include "ui/widgets/themed_icon.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QSlider>
#include <QStyleOptionButton>
#include <cmath>

namespace stage {

QList<qint64> slotsShown(qint64 current, qint64 count, bool standard)
{
    QList<qint64> shown;
    if (current < 0 || current >= count)
        return shown;
    if (standard)
        return {current};
    for (qint64 slot = current / 3 * 3; slot < current / 3 * 3 + 3 && slot < count; ++slot)
        shown.append(slot);
    return shown;
}

double slotTileWidth(double width, bool standard)
{
    return !standard && width >= 600 ? (width - 24) / 3 : width;
}

double blockTileWidth(double width)
{
    return width < 380 ? width : 180;
}

} // namespace stage

namespace {

// A large tile with up to three lines of text, painted in the theme: a preset slot (tonal, the
// current one framed in orange) or a block switch (outlined, tinted while the block is on).
class StageTile : public QAbstractButton
{
public:
    enum class Kind { slot, block };

    explicit StageTile(Kind kind) : m_kind(kind)
    {
        setCursor(Qt::PointingHandCursor);
        setCheckable(kind == Kind::block);
    }

    void show(const QString &text, const QString &icon, bool marked)
    {
        m_text = text;
        m_icon = icon;
        m_marked = marked;
        setAccessibleName(text);
        if (m_kind == Kind::block) {
            const QSignalBlocker quiet(this);
            setChecked(marked);
        }
        update();
    }
    bool marked() const { return m_marked; }

protected:
    void nextCheckState() override { }

    void paintEvent(QPaintEvent *) override
    {
        const ColorScheme &c = themeOf(this).colors;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        if (!isEnabled())
            painter.setOpacity(0.45);
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        QPainterPath shape;
        shape.addRoundedRect(box, 12, 12);
        QColor ink = argb(c.onSurface);
        if (m_kind == Kind::slot) {
            painter.fillPath(shape, argb(c.secondaryContainer));
            ink = argb(c.onSecondaryContainer);
            if (m_marked) {
                QPainterPath inner;
                inner.addRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 11, 11);
                painter.strokePath(inner, QPen(argb(Theme::fixedAccent), 2));
            }
        } else {
            if (m_marked)
                painter.fillPath(shape, argb(c.primaryContainer));
            painter.strokePath(shape, QPen(argb(c.outline), 1));
            if (m_marked)
                ink = argb(c.onPrimaryContainer);
        }
        if (underMouse() && isEnabled())
            painter.fillPath(shape, op(ink, 0.08));
        QRectF text = box.adjusted(12, 8, -12, -8);
        if (!m_icon.isEmpty()) {
            paintIcon(painter, QRectF(text.center().x() - 12, text.top() + 4, 24, 24), m_icon, ink,
                      m_marked ? icons::IconStyle::filled : icons::IconStyle::outlined);
            text.setTop(text.top() + 32);
        }
        const TextStyle style = m_kind == Kind::slot ? TextStyle{20, 500} : TextStyles::titleSmall;
        const QFont font = fontFor(this, style);
        // At most three lines in all, each given line wrapped on its own.
        QStringList lines;
        for (const QString &part : m_text.split(QLatin1Char('\n'))) {
            const int room = 3 - int(lines.size());
            if (room <= 0)
                break;
            lines += layOutLines(part, font, text.width(), room).lines;
        }
        const QFontMetricsF metrics(font);
        double y = text.center().y() - metrics.height() * double(lines.size()) / 2;
        painter.setFont(font);
        painter.setPen(ink);
        for (const QString &line : std::as_const(lines)) {
            painter.drawText(QRectF(text.left(), y, text.width(), metrics.height()), Qt::AlignCenter, line);
            y += metrics.height();
        }
    }

private:
    Kind m_kind;
    QString m_text;
    QString m_icon;
    bool m_marked = false;
};

QWidget *flowBox(const QString &key, FlowLayout **flow, Qt::Alignment alignment = {})
{
    auto *box = new QWidget;
    box->setObjectName(key);
    *flow = new FlowLayout(box, 12);
    (*flow)->setRowAlignment(alignment);
    return box;
}

void clearFlow(QWidget *box)
{
    while (QLayoutItem *item = box->layout()->takeAt(0)) {
        delete item->widget();
        delete item;
    }
}

} // namespace

StagePage::StagePage(std::function<void()> onEditor, std::function<void()> onCommands, QWidget *parent)
    : QWidget(parent),
      m_onEditor(std::move(onEditor)),
      m_onCommands(std::move(onCommands)),
      m_volumeRow(new QWidget),
      m_volume(new QSlider(Qt::Horizontal)),
      m_volumeText(new QLabel),
      m_scroll(new QScrollArea),
      m_tunerBox(new QWidget),
      m_performance(new QWidget),
      m_name(new QLabel)
{
    setObjectName(QStringLiteral("stage-page"));
    auto *page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(8);

    auto *volume = new QHBoxLayout(m_volumeRow);
    volume->setContentsMargins(0, 0, 0, 0);
    volume->setSpacing(12);
    m_volumeRow->setObjectName(QStringLiteral("stage-volume-row"));
    m_volumeRow->setAccessibleName(l10n::tr("Master volume"));
    volume->addWidget(new IconGlyph(QStringLiteral("volume_up"), roleColor(&ColorScheme::onSurfaceVariant), 22));
    m_volume->setObjectName(QStringLiteral("stage-master-volume"));
    m_volume->setRange(0, 100);
    m_volume->setAccessibleName(l10n::tr("Master volume"));
    volume->addWidget(m_volume, 1);
    applyTextStyle(m_volumeText, TextStyles::monoValue);
    m_volumeText->setMinimumWidth(48);
    m_volumeText->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    volume->addWidget(m_volumeText);
    connect(m_volume, &QSlider::valueChanged, this, [this](int value) {
        m_volumeText->setText(QString::number(value) + QLatin1Char('%'));
        m_volume->setAccessibleDescription(QString::number(value) + QLatin1Char('%'));
        if (m_state)
            m_state->setMasterVolume(value);
    });
    page->addWidget(m_volumeRow);

    auto *list = new QWidget;
    list->setObjectName(QStringLiteral("stage-list"));
    auto *column = new QVBoxLayout(list);
    column->setContentsMargins(0, 0, 0, 16);
    column->setSpacing(0);
    FlowLayout *commands = nullptr;
    QWidget *commandBox = flowBox(QStringLiteral("stage-commands"), &commands);
    QPushButton *editor = variantButton(QStringLiteral("stage-editor"), l10n::tr("Editor"), QStringLiteral("outlined"),
                                        QStringLiteral("tune"));
    connect(editor, &QPushButton::clicked, this, [this] {
        if (m_onEditor)
            m_onEditor();
    });
    commands->addWidget(editor);
    commands->addWidget(new HistoryButtons);
    QPushButton *palette = variantButton(QStringLiteral("stage-commands-button"), l10n::tr("Commands"),
                                         QStringLiteral("outlined"), QStringLiteral("search"));
    connect(palette, &QPushButton::clicked, this, [this] {
        if (m_onCommands)
            m_onCommands();
    });
    commands->addWidget(palette);
    m_tuner = variantButton(QStringLiteral("stage-tuner"), l10n::tr("Tuner"), QString(), QStringLiteral("music_note"));
    connect(m_tuner, &QPushButton::clicked, this, [this] {
        if (m_state)
            m_state->toggleTuner();
    });
    commands->addWidget(m_tuner);
    m_tap =
        variantButton(QStringLiteral("stage-tap"), QString(), QStringLiteral("outlined"), QStringLiteral("touch_app"));
    connect(m_tap, &QPushButton::clicked, this, [this] {
        if (m_state)
            m_state->tap();
    });
    commands->addWidget(m_tap);
    column->addWidget(commandBox);

    auto *tuner = new QVBoxLayout(m_tunerBox);
    tuner->setContentsMargins(0, 12, 0, 0);
    tuner->addWidget(new TunerView);
    m_tunerBox->setFixedHeight(350 + 12);
    column->addWidget(m_tunerBox);

    auto *performance = new QVBoxLayout(m_performance);
    performance->setContentsMargins(0, 0, 0, 0);
    performance->setSpacing(0);
    m_name->setObjectName(QStringLiteral("stage-preset-name"));
    m_name->setTextFormat(Qt::PlainText);
    m_name->setAlignment(Qt::AlignCenter);
    m_name->setWordWrap(true);
    m_name->setContentsMargins(0, 24, 0, 24);
    applyTextStyle(m_name, TextStyles::headlineSmall.withSize(32));
    performance->addWidget(m_name);
    FlowLayout *steps = nullptr;
    m_stepRow = flowBox(QStringLiteral("stage-steps"), &steps, Qt::AlignHCenter);
    m_previous = variantButton(QStringLiteral("standard-previous-preset"), l10n::tr("Previous preset"),
                               QStringLiteral("outlined"), QStringLiteral("chevron_left"));
    m_next = variantButton(QStringLiteral("standard-next-preset"), l10n::tr("Next preset"), QStringLiteral("outlined"),
                           QStringLiteral("chevron_right"));
    connect(m_previous, &QPushButton::clicked, this, [this] { m_state->step(-1); });
    connect(m_next, &QPushButton::clicked, this, [this] { m_state->step(1); });
    steps->addWidget(m_previous);
    steps->addWidget(m_next);
    performance->addWidget(m_stepRow);
    performance->addSpacing(12);
    FlowLayout *slotFlow = nullptr;
    m_slotBox = flowBox(QStringLiteral("stage-slots"), &slotFlow, Qt::AlignHCenter);
    performance->addWidget(m_slotBox);
    performance->addSpacing(24);
    FlowLayout *blockFlow = nullptr;
    m_blockBox = flowBox(QStringLiteral("stage-blocks"), &blockFlow);
    performance->addWidget(m_blockBox);
    column->addWidget(m_performance);
    column->addStretch();

    m_scroll->setObjectName(QStringLiteral("stage-scroll"));
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->viewport()->setAutoFillBackground(false);
    list->setAutoFillBackground(false);
    m_scroll->setWidget(list);
    page->addWidget(m_scroll, 1);
    // The tiles follow the list's width, which the vertical scroll bar takes from.
    m_scroll->viewport()->installEventFilter(this);
}

bool StagePage::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_scroll->viewport() && event->type() == QEvent::Resize && m_state)
        refresh();
    return QWidget::eventFilter(watched, event);
}

void StagePage::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (m_state)
        return;
    m_state = &AppScope::of(this, [this] { refresh(); });
    refresh();
}

void StagePage::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (m_state)
        refresh();
}

void StagePage::refresh()
{
    if (!m_state->session)
        return;
    const DeviceSession &session = *m_state->session;
    const bool canEdit = m_state->canEdit();

    m_volumeRow->setVisible(Screen::width(this) < stage::volumeRowBelow);
    if (!m_volume->isSliderDown()) {
        const QSignalBlocker quiet(m_volume);
        const int volume = int(std::clamp<qint64>(session.settings.masterVolume, 0, 100));
        m_volume->setValue(volume);
        m_volumeText->setText(QString::number(volume) + QLatin1Char('%'));
        m_volume->setAccessibleDescription(m_volumeText->text());
    }
    m_volume->setEnabled(canEdit);

    m_tuner->setEnabled(canEdit);
    const qint64 tempo = session.pedal() ? session.settings.tempo : m_state->bpm();
    m_tap->setText(l10n::tr("Tap tempo") + QStringLiteral(" · ") + QString::number(tempo) + QStringLiteral(" BPM"));
    m_tap->setEnabled(canEdit);

    m_tunerBox->setVisible(m_state->tunerOn);
    m_performance->setVisible(!m_state->tunerOn);
    if (m_state->tunerOn)
        return;
    const Preset *preset = m_state->preset();
    m_name->setText(preset && !session.presets.isEmpty() ? preset->name : QString());
    const bool standard = isStandardQuintavellorModel(m_state->device().info().model);
    m_stepRow->setVisible(standard);
    m_previous->setEnabled(canEdit);
    m_next->setEnabled(canEdit);
    showSlots(canEdit);
    showBlocks(canEdit);
}

void StagePage::showSlots(bool canEdit)
{
    const DeviceSession &session = *m_state->session;
    const DeviceInfo info = m_state->device().info();
    const bool standard = isStandardQuintavellorModel(info.model);
    const QList<qint64> shown = stage::slotsShown(session.current, session.presets.size(), standard);
    if (shown != m_slotsShown || m_slotTiles.size() != shown.size()) {
        clearFlow(m_slotBox);
        m_slotTiles.clear();
        m_slotsShown = shown;
        for (qint64 slot : shown) {
            auto *tile = new StageTile(StageTile::Kind::slot);
            tile->setObjectName(QStringLiteral("stage-slot-%1").arg(slot));
            connect(tile, &QAbstractButton::clicked, this, [this, slot] {
                if (m_state)
                    runShowingFailure(this, m_state->loadPreset(slot));
            });
            m_slotBox->layout()->addWidget(tile);
            m_slotTiles.append(tile);
        }
    }
    const int width = qFloor(stage::slotTileWidth(m_scroll->viewport()->width(), standard));
    for (qsizetype i = 0; i < shown.size(); ++i) {
        auto *tile = static_cast<StageTile *>(m_slotTiles.at(i));
        const QString name = session.presets.at(shown.at(i)).name;
        tile->show(info.presetSlotLabel(shown.at(i)) + QLatin1Char('\n') + name, {}, shown.at(i) == session.current);
        tile->setFixedSize(std::max(width, 1), 120);
        tile->setEnabled(canEdit && !name.isEmpty());
    }
}

void StagePage::showBlocks(bool canEdit)
{
    const QList<Block> &blocks = m_state->session->blocks;
    if (m_blockTiles.size() != blocks.size()) {
        clearFlow(m_blockBox);
        m_blockTiles.clear();
        for (qint64 i = 0; i < blocks.size(); ++i) {
            auto *tile = new StageTile(StageTile::Kind::block);
            tile->setObjectName(QStringLiteral("stage-block-%1").arg(i));
            connect(tile, &QAbstractButton::clicked, this, [this, i] {
                if (m_state)
                    m_state->toggleBlock(i);
            });
            m_blockBox->layout()->addWidget(tile);
            m_blockTiles.append(tile);
        }
    }
    const int width = qFloor(stage::blockTileWidth(m_scroll->viewport()->width()));
    for (qsizetype i = 0; i < blocks.size(); ++i) {
        auto *tile = static_cast<StageTile *>(m_blockTiles.at(i));
        const Block &block = blocks.at(i);
        tile->show(block.name, block.on ? QStringLiteral("power_settings_new") : QStringLiteral("power_off"), block.on);
        tile->setFixedSize(std::max(width, 1), 100);
        tile->setEnabled(canEdit);
    }
}
