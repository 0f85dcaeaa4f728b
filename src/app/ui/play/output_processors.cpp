#include "ui/play/output_processors.h"

#include "l10n/l10n.h"
#include "services/clock.h"
#include "services/errors.h"
#include "services/quintavellor_usb/quintavellor_service.h"
#include "ui/theme_text.h"
#include "ui/widgets/plain_text.h"

#include <QLabel>
#include <QVBoxLayout>

namespace {

constexpr int folderDepth = 4;

bool directlyBelowOutput(const QString &path)
{
    return path.startsWith(OutputProcessors::outputRoot + u'\\') && path.count(u'\\') + 1 == folderDepth;
}

} // namespace

OutputProcessors::OutputProcessors(QuintavellorUsbService *service, Clock *clock, QWidget *parent)
    : QWidget(parent),
      m_service(service),
      m_writes(std::make_shared<Writes>()),
      m_refresh((clock ? clock : Clock::system())->createTimer(this)),
      m_content(new QWidget),
      m_caption(new QLabel(l10n::tr("Output processing · applies to every preset"))),
      m_errorLabel(plainLabel(QString()))
{
    setObjectName(QStringLiteral("output-processors"));
    applyTextStyle(m_caption, TextStyles::bodySmall);
    m_errorLabel->setWordWrap(true);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(m_content);
    auto *column = new QVBoxLayout(m_content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    column->addWidget(m_caption);
    column->addWidget(m_errorLabel);
    _show();
    connect(m_refresh, &Timer::timeout, this, &OutputProcessors::_tick);
    m_refresh->start(refreshMs);
    _load();
}

OutputProcessors::~OutputProcessors()
{
    m_refresh->stop();
}

QStringList OutputProcessors::processorFolders(const ZarvoTree &tree)
{
    const QStringList paths = tree.nodes().paths();
    QStringList folders;
    for (const ZarvoNode &node : tree.nodes()) {
        const QString &path = node.path();
        if (!directlyBelowOutput(path) || path == outputRoot + QStringLiteral("\\pst") || node.hidden())
            continue;
        const QString below = path + u'\\';
        if (std::any_of(paths.cbegin(), paths.cend(),
                        [&below](const QString &other) { return other.startsWith(below); }))
            folders.append(path);
    }
    return folders;
}

QStringList OutputProcessors::leftOut(const ZarvoTree &tree)
{
    const QStringList folders = processorFolders(tree);
    QStringList paths;
    for (const QString &path : tree.nodes().paths())
        if (directlyBelowOutput(path) && !folders.contains(path))
            paths.append(path);
    return paths;
}

QCoro::Task<> OutputProcessors::_load()
{
    if (m_reading || !m_service)
        co_return;
    QPointer<OutputProcessors> self(this);
    m_reading = true;
    const qint64 changes = m_changes;
    try {
        ZarvoTree tree = co_await m_service->readSettings();
        if (self && m_changes == changes) {
            m_tree = std::move(tree);
            m_error.reset();
        }
    } catch (...) {
        if (self)
            m_error = l10n::tr("Could not read the settings: {0}", ::errorText(std::current_exception()));
    }
    if (!self)
        co_return;
    m_reading = false;
    _show();
}

void OutputProcessors::_set(const QString &path, const Json &value)
{
    ++m_changes;
    auto waiting = std::find_if(m_writes->pending.begin(), m_writes->pending.end(),
                                [&path](const auto &write) { return write.first == path; });
    if (waiting != m_writes->pending.end())
        waiting->second = value;
    else
        m_writes->pending.append({path, value});
    if (!m_writes->draining)
        _drain(QPointer<OutputProcessors>(this), m_service, m_writes);
}

QCoro::Task<> OutputProcessors::_drain(QPointer<OutputProcessors> panel, QPointer<QuintavellorUsbService> service,
                                       std::shared_ptr<Writes> writes)
{
    writes->draining = true;
    while (!writes->pending.isEmpty() && service) {
        const auto [path, value] = writes->pending.takeFirst();
        std::exception_ptr failure;
        try {
            ZarvoTree tree = co_await service->writeSetting(path, value);
            if (panel) {
                panel->m_tree = std::move(tree);
                panel->m_error.reset();
                panel->_show();
            }
        } catch (...) {
            failure = std::current_exception();
        }
        if (!failure)
            continue;
        writes->pending.clear();
        if (panel)
            co_await panel->_load();
        if (panel) {
            panel->m_error = errorTextWithKind(failure);
            panel->_show();
        }
        break;
    }
    writes->draining = false;
}

void OutputProcessors::_tick()
{
    if (!m_reading && !m_writes->draining)
        _load();
}

void OutputProcessors::_show()
{
    const bool folders = m_tree && !processorFolders(*m_tree).isEmpty();
    m_content->setVisible(folders || (!m_tree && m_error));
    m_caption->setVisible(folders);
    m_errorLabel->setVisible(m_error.has_value());
    m_errorLabel->setText(m_error.value_or(QString()));
    setTextColor(m_errorLabel, m_tree ? TextColor::error : TextColor::normal);
}
