#include "ui/widgets/export_pedal_file.h"

#include "l10n/l10n.h"
#include "services/backup_file.h"
#include "services/errors.h"
#include "ui/theme_text.h"
#include "ui/widgets/dialogs.h"
#include "ui/widgets/message_host.h"
#include "ui/widgets/modal_host.h"

#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QVBoxLayout>
#include <cmath>

namespace {

// The progress bar and the percentage under it; the bar runs without a value until the first
// report.
class ReadProgress : public QWidget
{
public:
    ReadProgress() : m_bar(new QProgressBar), m_percent(new QLabel)
    {
        m_bar->setObjectName(QStringLiteral("export-progress-bar"));
        m_bar->setRange(0, 0);
        m_bar->setTextVisible(false);
        m_percent->setObjectName(QStringLiteral("export-progress-percent"));
        setTextColor(m_percent, TextColor::muted);
        applyTextStyle(m_percent, TextStyles::bodySmall);
        auto *column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(8);
        column->addWidget(m_bar);
        column->addWidget(m_percent);
    }

    void setFraction(double fraction)
    {
        const double share = std::clamp(fraction, 0.0, 1.0);
        m_bar->setRange(0, 1000);
        m_bar->setValue(int(std::lround(share * 1000)));
        m_percent->setText(QStringLiteral("%1 %").arg(std::lround(share * 100)));
    }

private:
    QProgressBar *m_bar;
    QLabel *m_percent;
};

ModalLayer *openProgress(QWidget *context, ReadProgress *progress)
{
    DialogOptions dialog;
    dialog.title = l10n::tr("Reading from the pedal…");
    dialog.body = progress;
    dialog.dismissible = false;
    dialog.width = 320;
    dialog.objectName = QStringLiteral("export-progress");
    return ModalHost::of(context).open(new DialogCard(std::move(dialog)),
                                       {.dismissible = false, .objectName = QStringLiteral("export-progress-layer")});
}

QString failureText(std::exception_ptr error)
{
    return l10n::tr("Export failed: {0}", withoutFirst(errorText(error), QStringLiteral("Bad state: ")));
}

} // namespace

QString exportFileName(const PedalFile &file)
{
    QString name = file.name;
    for (const QChar bad : QStringLiteral("<>:\"/\\|?*"))
        name.replace(bad, QLatin1Char('_'));
    return name.trimmed() + QLatin1Char('.') + file.extension;
}

QCoro::Task<> exportPedalFile(QWidget *context, PedalFileRead read)
{
    const QPointer<QWidget> screen = context;
    auto *progress = new ReadProgress;
    const QPointer<ModalLayer> layer = openProgress(context, progress);
    const QPointer<ReadProgress> shown = progress;
    std::optional<PedalFile> file;
    std::exception_ptr failure;
    const ProgressCallback onProgress = [shown](double fraction) {
        if (shown)
            shown->setFraction(fraction);
    };
    try {
        file = co_await read(onProgress);
    } catch (...) {
        failure = std::current_exception();
    }
    if (layer)
        layer->done(QVariant());
    if (!screen)
        co_return;
    if (!file) {
        showMessage(screen, failureText(failure));
        co_return;
    }
    try {
        const std::optional<QString> saved = co_await saveFileAs(exportFileName(*file), file->bytes, file->extension);
        if (screen)
            showMessage(screen, saved ? l10n::tr("Saved: {0}", *saved) : l10n::tr("Not saved: no file chosen."));
    } catch (...) {
        // Writing the chosen file failed: reported like a failed read.
        if (screen)
            showMessage(screen, failureText(std::current_exception()));
    }
}
