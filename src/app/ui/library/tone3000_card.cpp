#include "ui/library/tone3000_card.h"

#include "app_state.h"
#include "l10n/l10n.h"
#include "services/errors.h"
#include "services/tone3000/t3k_platform_io.h"
#include "ui/app_scope.h"
#include "ui/library/upload_library_file.h"
#include "ui/responsive.h"
#include "ui/settings/settings_cards.h"
#include "ui/theme_text.h"
#include "ui/widgets/buttons.h"
#include "ui/widgets/fit_label.h"
#include "ui/widgets/flow_layout.h"
#include "ui/widgets/pane.h"
#include "ui/widgets/themed_icon.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

QString modelKey(qint64 id, const QString &part = {})
{
    return QStringLiteral("tone3000-model-") + QString::number(id) + part;
}

// One line of outside text cut with an ellipsis.
FitLabel *elided(const QString &text, const TextStyle &style, int lines = 1)
{
    auto *label = new FitLabel(text, style, lines);
    label->setFitting(false);
    return label;
}

QString modelDetail(const T3kModel &model)
{
    const std::optional<QString> version = model.architectureVersion();
    QString detail = version ? QStringLiteral("NAM A") + *version : QStringLiteral("IR");
    if (const QString size = model.size(); !size.isEmpty())
        detail += QStringLiteral(" · ") + size;
    return detail;
}

QString toneMeta(const T3kTone &tone)
{
    QStringList parts;
    if (!tone.author().isEmpty())
        parts.append(l10n::tr("by {0}", tone.author()));
    for (const QString &part : {tone.gear(), tone.format().toUpper(), tone.license()})
        if (!part.isEmpty())
            parts.append(part);
    return parts.join(QStringLiteral(" · "));
}

QLabel *smallText(const QString &text, TextColor colour = TextColor::muted)
{
    QLabel *label = wrappedLabel(text, TextStyles::bodySmall, colour);
    label->setTextFormat(Qt::PlainText);
    return label;
}

} // namespace

Tone3000Card::Tone3000Card(LibraryKind preferred, std::function<void(LibraryKind)> select, QWidget *parent)
    : QWidget(parent), m_preferred(preferred), m_select(std::move(select))
{
    setObjectName(QStringLiteral("tone3000-card"));
    auto *card = new FilledCard;
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(card);
    QVBoxLayout *column = card->column();
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(12);

    auto *header = new QHBoxLayout;
    header->setSpacing(8);
    m_logo = new QLabel;
    m_logo->setObjectName(QStringLiteral("tone3000-logo"));
    m_logo->setAccessibleName(QStringLiteral("TONE3000"));
    header->addWidget(m_logo, 0, Qt::AlignLeft | Qt::AlignVCenter);
    header->addStretch(1);
    m_signedIn = new Tag(l10n::tr("Signed in"));
    m_signedIn->setObjectName(QStringLiteral("tone3000-signed-in"));
    m_signedIn->setHighlighted(true);
    header->addWidget(m_signedIn, 0, Qt::AlignVCenter);
    column->addLayout(header);

    auto *buttons = new QWidget;
    auto *flow = new FlowLayout(buttons, 8);
    flow->setContentsMargins(0, 0, 0, 0);
    m_browseNam = variantButton(QStringLiteral("tone3000-browse-nam"), l10n::tr("Browse NAM captures"), {},
                                QStringLiteral("explore"));
    m_browseIr = variantButton(QStringLiteral("tone3000-browse-ir"), l10n::tr("Browse IRs"), QStringLiteral("outlined"),
                               QStringLiteral("speaker_group"));
    flow->addWidget(m_browseNam);
    flow->addWidget(m_browseIr);
    column->addWidget(buttons);
    connect(m_browseNam, &QPushButton::clicked, this, [this] { _browse(QStringLiteral("nam")); });
    connect(m_browseIr, &QPushButton::clicked, this, [this] { _browse(QStringLiteral("ir")); });

    m_browsingHint = smallText(l10n::tr("Pick a tone in the TONE3000 window…"));
    m_browsingHint->setObjectName(QStringLiteral("tone3000-browsing"));
    column->addWidget(m_browsingHint);
    m_errorText = wrappedLabel(QString(), TextStyles::bodyMedium.withSize(13), TextColor::error);
    m_errorText->setObjectName(QStringLiteral("tone3000-error"));
    m_errorText->setTextFormat(Qt::PlainText);
    m_errorText->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(m_errorText);

    m_toneBlock = new QWidget;
    auto *tone = new QVBoxLayout(m_toneBlock);
    tone->setContentsMargins(0, 0, 0, 0);
    tone->setSpacing(4);
    m_toneTitle = new QLabel;
    m_toneTitle->setObjectName(QStringLiteral("tone3000-tone-title"));
    m_toneTitle->setTextFormat(Qt::PlainText);
    applyTextStyle(m_toneTitle, TextStyles::titleSmall.withWeight(600));
    m_toneMeta = smallText(QString());
    m_toneMeta->setObjectName(QStringLiteral("tone3000-tone-meta"));
    tone->addWidget(m_toneTitle);
    tone->addWidget(m_toneMeta);
    auto *rows = new QWidget;
    m_rows = new QVBoxLayout(rows);
    m_rows->setContentsMargins(0, 4, 0, 0);
    m_rows->setSpacing(4);
    tone->addWidget(rows);
    m_noModels = smallText(l10n::tr("This tone has no downloadable models."), TextColor::normal);
    m_noModels->setObjectName(QStringLiteral("tone3000-no-models"));
    tone->addWidget(m_noModels);
    column->addWidget(m_toneBlock);

    m_closingHint =
        smallText(l10n::tr("Download saves a local copy. Put on pedal sends the file to the selected library."));
    m_closingHint->setObjectName(QStringLiteral("tone3000-hint"));
    column->addWidget(m_closingHint);
    refresh();
}

void Tone3000Card::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (m_watching)
        return;
    m_watching = true;
    AppScope::of(this, [this] { refresh(); });
    connect(&tone3000(), &Tone3000::signedInChanged, this, &Tone3000Card::refresh);
    refresh();
}

void Tone3000Card::refresh()
{
    const int logoHeight = qRound(Screen::size(this, 20));
    if (m_logo->pixmap().height() != logoHeight * devicePixelRatioF()) {
        QPixmap logo(QStringLiteral(":/assets/brand/tone3000_logo.png"));
        logo = logo.scaledToHeight(qRound(logoHeight * devicePixelRatioF()), Qt::SmoothTransformation);
        logo.setDevicePixelRatio(devicePixelRatioF());
        m_logo->setPixmap(logo);
    }
    m_signedIn->setVisible(tone3000().signedIn());
    m_browseNam->setEnabled(!m_browsing);
    m_browseIr->setEnabled(!m_browsing);
    m_browsingHint->setVisible(m_browsing);
    m_errorText->setVisible(m_error.has_value());
    m_errorText->setText(m_error.value_or(QString()));
    m_toneBlock->setVisible(m_tone.has_value());
    m_noModels->setVisible(m_models.isEmpty());

    const AppState *state = m_watching ? &AppScope::read(this) : nullptr;
    const bool canEdit = state && state->canEdit();
    for (const T3kModel &model : m_models) {
        const qint64 id = model.id();
        const bool busy = m_busy.contains(id);
        const bool saved = m_saved.contains(id);
        if (auto *put = findChild<QPushButton *>(modelKey(id, QStringLiteral("-put")))) {
            put->setVisible(canEdit);
            put->setEnabled(!busy);
        }
        if (auto *download = findChild<QPushButton *>(modelKey(id, QStringLiteral("-download")))) {
            download->setVisible(!saved);
            download->setEnabled(!busy);
            download->setText(busy ? l10n::tr("Downloading") : l10n::tr("Download"));
        }
        if (auto *check = findChild<QWidget *>(modelKey(id, QStringLiteral("-saved"))))
            check->setVisible(saved);
        if (auto *detail = findChild<FitLabel *>(modelKey(id, QStringLiteral("-detail"))))
            detail->setText(saved ? m_saved.value(id) : modelDetail(model));
    }
}

void Tone3000Card::renderModels()
{
    while (QLayoutItem *item = m_rows->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    if (m_tone) {
        m_toneTitle->setText(m_tone->title());
        const QString meta = toneMeta(*m_tone);
        m_toneMeta->setText(meta);
        m_toneMeta->setVisible(!meta.isEmpty());
    }
    for (const T3kModel &model : m_models)
        m_rows->addWidget(modelRow(model));
    refresh();
}

QWidget *Tone3000Card::modelRow(const T3kModel &model)
{
    const qint64 id = model.id();
    auto *row = new QWidget;
    row->setObjectName(modelKey(id));
    auto *line = new QHBoxLayout(row);
    line->setContentsMargins(0, 4, 0, 4);
    line->setSpacing(8);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(elided(model.name(), TextStyles::bodyMedium));
    FitLabel *detail = elided(modelDetail(model), TextStyles::bodySmall, 2);
    detail->setObjectName(modelKey(id, QStringLiteral("-detail")));
    detail->setTextColor(TextColor::muted);
    texts->addWidget(detail);
    line->addLayout(texts, 1);

    QPushButton *put =
        iconButton(modelKey(id, QStringLiteral("-put")), QStringLiteral("upload"), l10n::tr("Put on pedal"));
    connect(put, &QPushButton::clicked, this, [this, model] { _putOnPedal(model); });
    line->addWidget(put);
    QPushButton *download =
        variantButton(modelKey(id, QStringLiteral("-download")), l10n::tr("Download"), QStringLiteral("tonal"));
    connect(download, &QPushButton::clicked, this, [this, model] { _download(model); });
    line->addWidget(download);
    auto *check = new IconGlyph(QStringLiteral("check_circle"), roleColor(&ColorScheme::primary), 24);
    check->setObjectName(modelKey(id, QStringLiteral("-saved")));
    line->addWidget(check);
    return row;
}

QCoro::Task<> Tone3000Card::_browse(QString format)
{
    QPointer<Tone3000Card> self(this);
    m_browsing = true;
    m_error.reset();
    refresh();
    try {
        QCoro::Task<std::optional<T3kTone>> choosing = tone3000().selectTone(format);
        const std::optional<T3kTone> tone = co_await std::move(choosing);
        if (tone) {
            QCoro::Task<QList<T3kModel>> listing = tone3000().models(tone->id());
            QList<T3kModel> models = co_await std::move(listing);
            if (!self)
                co_return;
            m_tone = tone;
            m_models = std::move(models);
            m_saved.clear();
            renderModels();
        }
    } catch (...) {
        if (self)
            m_error = errorText(std::current_exception());
    }
    if (!self)
        co_return;
    m_browsing = false;
    refresh();
}

QCoro::Task<> Tone3000Card::_download(T3kModel model)
{
    QPointer<Tone3000Card> self(this);
    const T3kTone tone = *m_tone;
    const qint64 id = model.id();
    m_busy.insert(id);
    m_error.reset();
    refresh();
    try {
        QCoro::Task<QByteArray> downloading = tone3000().download(model);
        QByteArray bytes = co_await std::move(downloading);
        QCoro::Task<QString> saving = t3kSaveFile(model.fileName(tone), std::move(bytes));
        const QString path = co_await std::move(saving);
        if (self)
            m_saved.insert(id, path);
    } catch (...) {
        if (self)
            m_error = errorText(std::current_exception());
    }
    if (!self)
        co_return;
    m_busy.remove(id);
    refresh();
}

namespace {

QCoro::Task<QByteArray> downloadModel(T3kModel model)
{
    co_return co_await tone3000().download(std::move(model));
}

} // namespace

QCoro::Task<> Tone3000Card::_putOnPedal(T3kModel model)
{
    const DeviceSessionPtr session = AppScope::read(this).session;
    if (!session)
        co_return;
    QPointer<Tone3000Card> self(this);
    const T3kTone tone = *m_tone;
    const qint64 id = model.id();
    m_busy.insert(id);
    m_error.reset();
    refresh();
    try {
        const FileBytesRead read = [model] { return downloadModel(model); };
        QCoro::Task<std::optional<LibraryKind>> uploading =
            uploadLibraryFile(this, session, model.fileName(tone), Source::tone3000, read, m_preferred);
        const std::optional<LibraryKind> kind = co_await std::move(uploading);
        if (self && kind)
            m_select(*kind);
    } catch (...) {
        if (self)
            m_error = errorText(std::current_exception());
    }
    if (!self)
        co_return;
    m_busy.remove(id);
    refresh();
}
