#include "ui/play/block_editor_plan.h"

#include "l10n/l10n.h"
#include "services/quintavellor_usb/quintavellor_service.h"
#include "ui/widgets/param_menu_button.h"

#include <QRegularExpression>
#include <algorithm>
#include <cmath>

namespace block_editor {

namespace {

constexpr int maxReadingLength = 240;
constexpr int wideMenuWidth = 300;
constexpr int bandMenuWidth = 160;
constexpr int knobSize = 72;
constexpr int compactKnobSize = 52;

const QStringList &folderKinds()
{
    static const QStringList kinds{QStringLiteral("vfolder"), QStringLiteral("vfolder_to"),
                                   QStringLiteral("vfolder_tc"), QStringLiteral("vfolder_av"),
                                   QStringLiteral("hfolder")};
    return kinds;
}

QString itemType(const ZarvoNode &node)
{
    return json::stringMember(node.meta(), "item_type").value_or(QString());
}

bool isFolder(const ZarvoNode &node)
{
    return folderKinds().contains(itemType(node)) && json::member(node.meta(), "item_type")->is_string();
}

// A module node whose value names its kind ("eq_nbands", "eq_par", "partempo"…).
std::optional<QString> moduleKind(const ZarvoNode &node)
{
    if (itemType(node) != QLatin1String("module"))
        return std::nullopt;
    const std::optional<Json> value = node.value();
    return value && value->is_string() ? json::toQString(value->get<std::string>()) : QString();
}

QString parentOf(const QString &path)
{
    return path.left(std::max<qsizetype>(path.lastIndexOf(QLatin1Char('\\')), 0));
}

bool hasPrivateSegment(const QString &path)
{
    const QStringList segments = path.split(QLatin1Char('\\'));
    return std::any_of(segments.begin(), segments.end(),
                       [](const QString &segment) { return segment.startsWith(QLatin1Char('_')); });
}

std::optional<QString> nonEmptyText(const ZarvoNode *node)
{
    if (!node)
        return std::nullopt;
    const std::optional<Json> value = node->value();
    if (!value || !value->is_string() || value->get_ref<const std::string &>().empty())
        return std::nullopt;
    return json::toQString(value->get<std::string>());
}

double numberOf(const ZarvoNode &node)
{
    const std::optional<Json> value = node.value();
    return value && value->is_number() ? value->get<double>() : 0;
}

} // namespace

QString key(const QString &path)
{
    return path.mid(path.lastIndexOf(QLatin1Char('\\')) + 1);
}

QString label(const QString &name)
{
    static const QRegularExpression numbered(QStringLiteral(R"(\s*\((\d+)\))"));
    QString text = name;
    return text.replace(numbered, QStringLiteral(" \\1"));
}

std::optional<QRgb> styleColor(const ZarvoNode &node)
{
    static const QRegularExpression colour(QStringLiteral(R"(color:\s*#([0-9a-fA-F]{6}))"));
    const std::optional<QString> style = json::stringMember(node.meta(), "style");
    if (!style)
        return std::nullopt;
    const QRegularExpressionMatch match = colour.match(*style);
    if (!match.hasMatch())
        return std::nullopt;
    return 0xFF000000u | match.captured(1).toUInt(nullptr, 16);
}

QString valueText(const std::optional<Json> &value)
{
    if (!value || value->is_null())
        return {};
    return json::valueText(*value);
}

QString readingText(const ZarvoNode &node)
{
    const std::optional<Json> value = node.value();
    const QString shown =
        value && value->is_number() ? QString::number(value->get<double>(), 'f', node.decimals()) : valueText(value);
    QString text = (shown + QLatin1Char(' ') + node.unit()).trimmed();
    if (text.size() > maxReadingLength)
        text = text.left(maxReadingLength) + QStringLiteral("…");
    return text;
}

double slopeOf(const std::optional<Json> &value)
{
    static const QRegularExpression digits(QStringLiteral(R"(\d+)"));
    const QRegularExpressionMatch match = digits.match(valueText(value));
    return match.hasMatch() ? match.captured().toDouble() : 0;
}

std::optional<double> bandFrequency(const QString &name)
{
    static const QRegularExpression band(QStringLiteral(R"(^\s*([\d.]+)\s*([kK])?)"));
    const QRegularExpressionMatch match = band.match(name);
    if (!match.hasMatch())
        return std::nullopt;
    bool ok = false;
    const double number = match.captured(1).toDouble(&ok);
    if (!ok)
        return std::nullopt;
    return match.captured(2).isEmpty() ? number : number * 1000;
}

QString bandKnobCaption(const QString &name)
{
    static const QRegularExpression q(QStringLiteral(R"(\bQ$)"));
    if (name.contains(QLatin1String("Frequency")))
        return l10n::tr("Freq");
    if (q.match(name).hasMatch())
        return QStringLiteral("Q");
    if (name.startsWith(QLatin1String("Band")))
        return l10n::tr("Gain");
    return name;
}

EditorSource EditorSource::of(const QuintavellorUsbService &service, const QString &path,
                              const std::optional<ZarvoTree> &settings, const QSet<QString> &skip)
{
    EditorSource source;
    source.tree = settings.value_or(service._tree);
    source.serviceTree = service._tree;
    source.path = path;
    source.skip = skip;
    if (settings) {
        const QuintavellorUsbService *rules = &service;
        source.writable = [rules](const ZarvoNode &node) { return rules->canWriteSetting(node); };
    } else {
        source.writable = [](const ZarvoNode &node) { return node.editable(); };
    }
    source.headerChoice = service.headerChoiceOf(path);
    source.lists = service.lists;
    source.applyCount = service.appliedRevision;
    if (!settings)
        source.unconfirmed = service.unconfirmedPaths();
    source.pro = service.isQuintavellorPro();
    source.firmware = service.info().firmware;
    return source;
}

// ---- the node-to-control table ----

namespace {

// The visible nodes one level below each path, in tree order.
class ChildIndex
{
public:
    explicit ChildIndex(const ZarvoTree &tree)
    {
        for (const ZarvoNode &node : tree.nodes()) {
            if (!node.hidden())
                m_children[parentOf(node.path())].append(&node);
        }
    }

    const QList<const ZarvoNode *> &of(const QString &path) const
    {
        static const QList<const ZarvoNode *> none;
        const auto found = m_children.constFind(path);
        return found == m_children.cend() ? none : *found;
    }

private:
    QHash<QString, QList<const ZarvoNode *>> m_children;
};

std::optional<Pair> findPair(const ZarvoTree &tree, const ChildIndex &children, const QString &path)
{
    static const QRegularExpression secondList(QStringLiteral(R"(^(.*?)\s*\(?2\)?$)"));
    static const QRegularExpression secondName(QStringLiteral(R"(^(.*?)\s*2$)"));
    QSet<QString> keys;
    for (const ZarvoNode *child : children.of(path))
        keys.insert(key(child->path()));
    for (const ZarvoNode *folder : children.of(path)) {
        if (!isFolder(*folder) || !tree.node(folder->path() + QStringLiteral("\\on_off")))
            continue;
        const QList<const ZarvoNode *> &inner = children.of(folder->path());
        const auto repeated = std::count_if(inner.begin(), inner.end(), [&](const ZarvoNode *node) {
            return node->isFloat() && keys.contains(key(node->path()));
        });
        if (repeated < 2)
            continue;
        std::optional<QString> base;
        for (const ZarvoNode *node : inner) {
            const QRegularExpressionMatch match = secondList.match(node->name());
            if (node->type() == QLatin1String("plist") && match.hasMatch())
                base = match.captured(1);
        }
        if (!base) {
            const QRegularExpressionMatch match = secondName.match(folder->name());
            if (match.hasMatch())
                base = match.captured(1);
        }
        if (base && !base->isEmpty())
            return Pair{*base + QStringLiteral(" 1"), folder->path(), *base + QStringLiteral(" 2")};
        return Pair{l10n::tr("Main"), folder->path(), label(folder->name())};
    }
    return std::nullopt;
}

} // namespace

std::optional<Pair> pairOf(const ZarvoTree &tree, const QString &path)
{
    return findPair(tree, ChildIndex(tree), path);
}

class Planner
{
public:
    Planner(BlockEditorModel &model, const EditorSource &source)
        : m_model(model),
          m_source(source),
          m_children(source.tree),
          m_pair(findPair(source.tree, m_children, source.path))
    { }

    EditorPlan run()
    {
        QSet<QString> skip = m_source.skip;
        skip.insert(m_source.path + QStringLiteral("\\on_off"));
        if (m_source.headerChoice)
            skip.insert(*m_source.headerChoice);
        const QString below = m_source.path + QLatin1Char('\\');
        const bool anything =
            std::any_of(m_source.tree.nodes().begin(), m_source.tree.nodes().end(), [&](const ZarvoNode &node) {
                return node.path().startsWith(below) && !skip.contains(node.path()) && !node.hidden()
                       && !hasPrivateSegment(node.path());
            });
        if (!anything)
            return EditorPlan{true, nullptr};
        return EditorPlan{false,
                          group(m_source.path, false, m_pair ? std::optional(m_pair->mainLabel) : std::nullopt, skip)};
    }

private:
    const ZarvoNode *node(const QString &path) const { return m_source.tree.node(path); }
    bool writable(const ZarvoNode *node) const { return node && m_source.writable(*node); }
    // A node that is there, not hidden and writable.
    const ZarvoNode *usable(const QString &path) const
    {
        const ZarvoNode *found = node(path);
        return found && !found->hidden() && writable(found) ? found : nullptr;
    }

    GroupPtr group(const QString &path, bool compact, const std::optional<QString> &heading, const QSet<QString> &skip)
    {
        auto made = std::make_shared<Group>();
        made->path = path;
        made->compact = compact;
        const bool root = path == m_source.path;
        const ZarvoNode *pairSwitch = m_pair ? node(m_pair->folderPath + QStringLiteral("\\on_off")) : nullptr;
        const bool pairOn = pairSwitch && valueText(pairSwitch->value()) == QLatin1String("ON");
        QList<Control> profile;
        for (const ZarvoNode *child : m_children.of(path)) {
            if (!skip.contains(child->path()))
                place(*child, compact, *made, profile);
        }
        if (heading && (!root || pairOn))
            made->heading = Heading{*heading, choiceIn(path)};
        const ZarvoNode *model = node(path + QStringLiteral("\\pmodel"));
        const ZarvoNode *type = node(path + QStringLiteral("\\type"));
        const bool parametric = model && !model->hidden() && type && type->value() == Json("Parametric NAM");
        if (!profile.isEmpty() || parametric) {
            Profile shown{nonEmptyText(model), profile, {}};
            if (profile.isEmpty() && !shown.model) {
                shown.notes << l10n::tr("Select a parametric model to see its controls.");
            } else if (profile.isEmpty()) {
                shown.notes << l10n::tr("The pedal reports no editable controls for this profile.");
                if (m_source.pro && m_source.firmware.trimmed() == QLatin1String("2.4.4"))
                    shown.notes << l10n::tr(
                        "For PRO firmware 2.4.4, select a ZedizOrovUro or DuvedA2 version of this profile.");
            }
            made->profile = shown;
        }
        return made;
    }

    // Puts the control of one child into its list of the group.
    void place(const ZarvoNode &child, bool compact, Group &into, QList<Control> &profile)
    {
        const QString type = child.type();
        const bool canWrite = writable(&child);
        const int size = compact ? compactKnobSize : knobSize;
        if (type == QLatin1String("pfloat")) {
            if (canWrite && !child.switchLabels().isEmpty())
                profile.append({1, switchMenu(child)});
            else if (canWrite)
                profile.append({2, knob(child, std::nullopt, size)});
            else
                profile.append({3, reading(child)});
            return;
        }
        if (type == QLatin1String("float")) {
            if (canWrite)
                into.knobs.append({4, knob(child, std::nullopt, size)});
            else
                into.menus.append({5, reading(child)});
            return;
        }
        if (type == QLatin1String("enum") && canWrite) {
            into.menus.append({6, optionMenu(child, label(child.name()))});
            return;
        }
        if (type == QLatin1String("plist")) {
            into.menus.append({7, listMenu(child)});
            return;
        }
        if (const std::optional<QString> module = moduleKind(child)) {
            if (*module == QLatin1String("eq_nbands")) {
                into.cards.append({8, graphicEq(child)});
                QSet<QString> shown;
                for (const ZarvoNode *inner : m_children.of(child.path())) {
                    if (inner->isFloat() && writable(inner))
                        shown.insert(inner->path());
                }
                into.cards.append({8, GroupPlan{group(child.path(), false, std::nullopt, shown)}});
            } else if (*module == QLatin1String("eq_par")) {
                into.cards.append({9, parametricEq(child)});
            } else if (*module == QLatin1String("partempo")) {
                QSet<QString> shown;
                for (const char *part : {"\\rawdata", "\\sbdv", "\\lock"}) {
                    const QString path = child.path() + QLatin1String(part);
                    if (writable(node(path)))
                        shown.insert(path);
                }
                into.cards.append({10, time(child)});
                into.cards.append({10, GroupPlan{group(child.path(), false, std::nullopt, shown)}});
            } else {
                into.cards.append({11, section(child, false, group(child.path(), false, std::nullopt, {}))});
            }
            return;
        }
        if (type == QLatin1String("item") && isFolder(child)) {
            into.cards.append({12, folder(child, compact)});
            return;
        }
        if (!m_children.of(child.path()).isEmpty()) {
            into.cards.append({13, section(child, false, group(child.path(), false, std::nullopt, {}))});
            return;
        }
        if (!hasPrivateSegment(child.path()))
            into.menus.append({14, reading(child)});
    }

    ControlBody folder(const ZarvoNode &node, bool compact)
    {
        const QString switchPath = node.path() + QStringLiteral("\\on_off");
        const ZarvoNode *onOff = this->node(switchPath);
        const bool switchable = writable(onOff);
        const GroupPtr inner = group(node.path(), compact || switchable, std::nullopt, {switchPath});
        if (!switchable)
            return section(node, itemType(node) == QLatin1String("vfolder_tc"), inner);
        SwitchCardPlan card{.path = node.path(), .switchNode = *onOff, .group = inner};
        card.title = label(node.name());
        if (m_pair && m_pair->folderPath == node.path())
            card.title = m_pair->secondLabel + QStringLiteral(" · ") + card.title;
        card.on = valueText(onOff->value()) == QLatin1String("ON");
        card.expanded = card.on && !m_model.m_collapsed.contains(node.path());
        card.accentColor = styleColor(node).value_or(accent);
        return card;
    }

    SectionPlan section(const ZarvoNode &node, bool initiallyClosed, GroupPtr inner) const
    {
        return SectionPlan{node.path(), label(node.name()), m_model.m_sectionOpen.value(node.path(), !initiallyClosed),
                           std::move(inner)};
    }

    KnobPlan knob(const ZarvoNode &node, const std::optional<QString> &name, int size)
    {
        return KnobPlan{node.path(), m_model.param(node, name), size, menuNodeOf(node)};
    }

    static std::optional<ZarvoNode> menuNodeOf(const ZarvoNode &node)
    {
        return hasParamMenu(node) ? std::optional(node) : std::nullopt;
    }

    static ReadingPlan reading(const ZarvoNode &node)
    {
        return ReadingPlan{node.path(), node.name(), readingText(node)};
    }

    static MenuPlan switchMenu(const ZarvoNode &node)
    {
        const QStringList &labels = node.switchLabels();
        const double position = std::clamp(numberOf(node), 0.0, 1.0) * double(labels.size() - 1);
        return MenuPlan{.path = node.path(),
                        .caption = node.name(),
                        .choices = labels,
                        .current = labels.at(qsizetype(std::round(position))),
                        .menuNode = menuNodeOf(node),
                        .writesSwitchValue = true};
    }

    static MenuPlan optionMenu(const ZarvoNode &node, const QString &caption, int width = 190)
    {
        return MenuPlan{.path = node.path(),
                        .caption = caption,
                        .choices = node.options(),
                        .current = valueText(node.value()),
                        .menuNode = menuNodeOf(node),
                        .width = width};
    }

    ControlBody listMenu(const ZarvoNode &node) const
    {
        const std::optional<QStringList> names =
            QuintavellorUsbService::_choicesFor(m_source.serviceTree.node(node.path()), m_source.lists, true);
        if (!names || names->isEmpty())
            return reading(node);
        return MenuPlan{.path = node.path(),
                        .caption = label(node.name()),
                        .choices = QStringList{QString()} + *names,
                        .current = valueText(node.value()),
                        .width = wideMenuWidth};
    }

    TimePlan time(const ZarvoNode &module)
    {
        TimePlan card{module.path(), module.name(), {}, {}, {}};
        if (const ZarvoNode *raw = usable(module.path() + QStringLiteral("\\rawdata")))
            card.time = knob(*raw, std::nullopt, knobSize);
        if (const ZarvoNode *division = usable(module.path() + QStringLiteral("\\sbdv")))
            card.subdivision = optionMenu(*division, division->name());
        if (const ZarvoNode *lock = usable(module.path() + QStringLiteral("\\lock")))
            card.lock = optionMenu(*lock, lock->name());
        return card;
    }

    GraphicEqPlan graphicEq(const ZarvoNode &module)
    {
        GraphicEqPlan card{.path = module.path(), .name = module.name()};
        for (const ZarvoNode *candidate : m_children.of(module.path())) {
            if (!candidate->isFloat() || !writable(candidate))
                continue;
            const std::optional<double> frequency = bandFrequency(candidate->name());
            if (!frequency) {
                card.others.append(knob(*candidate, std::nullopt, knobSize));
                continue;
            }
            const Param param = m_model.param(*candidate);
            card.bands.append(EqBand{candidate->path(), *frequency, param.value, candidate->min().value_or(0),
                                     candidate->max().value_or(0)});
            card.bandNames.append(candidate->name());
            card.bandParams.append(param);
        }
        const QString parent = parentOf(module.path());
        card.lowCut = cut(parent, QStringLiteral("lo"));
        card.highCut = cut(parent, QStringLiteral("hi"));
        return card;
    }

    std::optional<EqCut> cut(const QString &parent, const QString &which)
    {
        const ZarvoNode *found = node(parent + QLatin1Char('\\') + which + QStringLiteral("_cut"));
        if (!found || !writable(found))
            return std::nullopt;
        const ZarvoNode *slope = node(parent + QLatin1Char('\\') + which + QStringLiteral("_slope"));
        return EqCut{found->path(), m_model.param(*found).value, found->min().value_or(0), found->max().value_or(0),
                     slopeOf(slope ? slope->value() : std::nullopt)};
    }

    ParametricEqPlan parametricEq(const ZarvoNode &module)
    {
        static const QRegularExpression bandKey(QStringLiteral(R"(^(band|freq|q)_\d+$)"));
        ParametricEqPlan card{.path = module.path(), .title = label(module.name())};
        QSet<QString> shown;
        const auto part = [&](const char *name, int index) -> const ZarvoNode * {
            const ZarvoNode *found =
                node(module.path() + QLatin1Char('\\') + QLatin1String(name) + QString::number(index));
            if (!found || found->hidden())
                return nullptr;
            if (writable(found))
                shown.insert(found->path());
            return writable(found) ? found : nullptr;
        };
        for (int i = 0; node(module.path() + QStringLiteral("\\band_") + QString::number(i)); ++i) {
            EqBandCardPlan band{.index = i};
            if (const ZarvoNode *type = part("type_", i))
                band.type = optionMenu(*type, l10n::tr("Type"), bandMenuWidth);
            const ZarvoNode *frequency = part("freq_", i);
            if (const ZarvoNode *slope = part("slope_", i))
                band.slope = optionMenu(*slope, l10n::tr("Slope"), bandMenuWidth);
            const ZarvoNode *gain = part("band_", i);
            const ZarvoNode *q = part("q_", i);
            for (const ZarvoNode *shownKnob : {frequency, gain, q}) {
                if (shownKnob)
                    band.knobs.append(knob(*shownKnob, bandKnobCaption(shownKnob->name()), compactKnobSize));
            }
            card.bands.append(band);
        }
        for (const ZarvoNode *child : m_children.of(module.path())) {
            if (child->isFloat() && writable(child) && !bandKey.match(key(child->path())).hasMatch()) {
                card.others.append(knob(*child, std::nullopt, knobSize));
                shown.insert(child->path());
            }
        }
        card.rest = group(module.path(), false, std::nullopt, shown);
        return card;
    }

    // The choice named beside a group's heading.
    std::optional<QString> choiceIn(const QString &path) const
    {
        if (path == m_source.path && m_source.headerChoice)
            return nonEmptyText(node(*m_source.headerChoice));
        for (const ZarvoNode *child : m_children.of(path)) {
            if (child->type() == QLatin1String("plist")) {
                if (std::optional<QString> text = nonEmptyText(child))
                    return text;
            }
        }
        return std::nullopt;
    }

    BlockEditorModel &m_model;
    const EditorSource &m_source;
    ChildIndex m_children;
    std::optional<Pair> m_pair;
};

// ---- the model ----

QString Control::path() const
{
    return std::visit(
        [](const auto &plan) -> QString {
            if constexpr (std::is_same_v<std::decay_t<decltype(plan)>, GroupPlan>)
                return plan.group->path;
            else
                return plan.path;
        },
        body);
}

QString Control::identity() const
{
    return QString::number(body.index()) + QLatin1Char(':') + path();
}

EditorPlan BlockEditorModel::plan(const EditorSource &source)
{
    if (source.applyCount != m_lastApplyCount) {
        m_lastApplyCount = source.applyCount;
        clearStamps();
    }
    m_unconfirmed = source.unconfirmed;
    return Planner(*this, source).run();
}

Param BlockEditorModel::param(const ZarvoNode &node, const std::optional<QString> &name)
{
    const std::optional<Json> value = node.value();
    const double shown = node.toDisplay(value && value->is_number() ? value->get<double>() : 0);
    const QString caption = name.value_or(label(node.name()));
    // The default shown, when the node has a numeric one.
    const std::optional<Json> wireDefault = node.wireDefault();
    const bool hasDefault = wireDefault && wireDefault->is_number();
    const double fallback = hasDefault ? node.toDisplay(wireDefault->get<double>()) : shown;
    const std::optional<Json> shapeValue =
        node.meta().contains("shape") ? std::optional(node.meta()["shape"]) : std::nullopt;
    const double shape = shapeValue && shapeValue->is_number() ? shapeValue->get<double>() : 0.5;
    const double min = node.displayMin().value_or(0);
    const double max = node.displayMax().value_or(1);
    const auto cached = m_params.find(node.path());
    if (cached != m_params.end() && cached->min == min && cached->max == max && cached->name == caption
        && cached->unit == node.unit() && cached->decimals == node.decimals() && cached->shape == shape
        && (!hasDefault || cached->defaultValue == fallback)) {
        if (!recent(node.path()))
            cached->value = shown;
        return *cached;
    }
    const Param made{.shape = shape,
                     .name = caption,
                     .value = shown,
                     .min = min,
                     .max = max,
                     .unit = node.unit(),
                     .decimals = node.decimals(),
                     .isSigned = min < 0,
                     .defaultValue = fallback};
    m_params.insert(node.path(), made);
    return made;
}

bool BlockEditorModel::recent(const QString &path) const
{
    const auto stamp = m_stamps.constFind(path);
    return stamp != m_stamps.cend() && (m_clock->nowMs() - *stamp < holdMs || m_unconfirmed.contains(path));
}

void BlockEditorModel::set(const QString &path, const Json &value)
{
    m_stamps.insert(path, m_clock->nowMs());
    if (writer)
        writer(path, value);
}

void BlockEditorModel::turnKnob(const ZarvoNode &node, const std::optional<QString> &name, double shown)
{
    param(node, name);
    m_params[node.path()].value = shown;
    set(node.path(), node.wireNumber(shown));
}

void BlockEditorModel::setShown(const ZarvoNode &node, double shown)
{
    param(node);
    m_params[node.path()].value = shown;
    set(node.path(), shown);
}

void BlockEditorModel::applyDefault(const ZarvoNode &node, const Json &value)
{
    const auto cached = m_params.find(node.path());
    if (value.is_number() && cached != m_params.end())
        cached->value = node.toDisplay(value.get<double>());
    set(node.path(), value);
}

void BlockEditorModel::toggleCollapsed(const QString &path)
{
    if (!m_collapsed.remove(path))
        m_collapsed.insert(path);
}

} // namespace block_editor
