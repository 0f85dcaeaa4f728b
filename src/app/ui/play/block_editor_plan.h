#pragma once

#include "models.h"
#include "services/clock.h"
#include "services/json.h"
#include "services/quintavellor_usb/usb_snapshot.h"
#include "services/zarvo_protocol.h"
#include "ui/widgets/eq_graph.h"

#include <QHash>
#include <QList>
#include <QRgb>
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <variant>

class QuintavellorUsbService;

// What the editor of a real pedal's block shows, worked out from the pedal's parameter tree below
// the block: which control each node becomes, how the controls are grouped, and the values they
// show. The widgets of usb_block_editor.h draw a plan; a new plan is made on every change of the
// app state and the widgets take it over in place.
//
//     BlockEditorModel model(clock);
//     model.writer = [&](const QString &path, const Json &value) { state.setNode(path, value); };
//     const EditorPlan plan = model.plan(EditorSource::of(service, blockPath));
//
// The model keeps what outlives one plan: one Param per node, the time of the user's last edit
// of each node (a value set here is shown for 1.5 s even when the pedal still reports the old
// one), the sections the user opened or closed and the switch cards the user folded.

namespace block_editor {

// The orange of headings, switch cards and highlights.
inline constexpr QRgb accent = 0xFFFF9900;

// The last segment of a tree path.
QString key(const QString &path);
// A node name for the screen: "Gain (2)" becomes "Gain 2".
QString label(const QString &name);
// The colour a node's style names as "color: #rrggbb", at full opacity.
std::optional<QRgb> styleColor(const ZarvoNode &node);
// A value as a menu compares it: text as it is, anything else as JSON; "" for none.
QString valueText(const std::optional<Json> &value);
// The text of a read-only node: its number with the node's decimals, or its text, then the unit;
// at most 240 characters and an ellipsis.
QString readingText(const ZarvoNode &node);
// The slope in dB per octave named by a cut's slope value ("24 dB/oct" gives 24, "Off" 0).
double slopeOf(const std::optional<Json> &value);
// The centre frequency a graphic EQ band's name gives ("1.6 kHz" gives 1600, "63" 63).
std::optional<double> bandFrequency(const QString &name);
// The short caption of a parametric band's knob: "Freq", "Q", "Gain" or the name itself.
QString bandKnobCaption(const QString &name);

// What the editor reads of the pedal, taken from the session's service; tests make one of their own.
struct EditorSource
{
    ZarvoTree tree; // the tree shown
    ZarvoTree serviceTree; // the service's own tree, where list choices are looked up
    QString path; // the editor's root
    QSet<QString> skip; // direct children of the root that are not shown
    // Whether the app may write a node: the settings rule for a given settings tree, else the
    // parameter rule.
    std::function<bool(const ZarvoNode &)> writable;
    std::optional<QString> headerChoice; // the root's model choice, shown by the editor's header
    PedalLists lists;
    qint64 applyCount = 0;
    QSet<QString> unconfirmed; // paths whose value the user set the pedal has not confirmed yet
    bool pro = false;
    QString firmware;

    // The service's tree, or `settings` with the settings rule when given.
    static EditorSource of(const QuintavellorUsbService &service, const QString &path,
                           const std::optional<ZarvoTree> &settings = std::nullopt, const QSet<QString> &skip = {});
};

// A block with a second set of its own controls in a folder that is switched on and off.
struct Pair
{
    QString mainLabel;
    QString folderPath;
    QString secondLabel;
    bool operator==(const Pair &) const = default;
};
std::optional<Pair> pairOf(const ZarvoTree &tree, const QString &path);

struct Group;
using GroupPtr = std::shared_ptr<const Group>;

struct KnobPlan
{
    QString path;
    Param param;
    int size = 72;
    std::optional<ZarvoNode> menuNode; // the node, when it has a parameter menu
};

struct MenuPlan
{
    QString path;
    QString caption;
    QStringList choices; // "" is shown as "—" and cannot be chosen
    QString current;
    std::optional<ZarvoNode> menuNode; // the node, when its caption carries a parameter-menu button
    int width = 190;
    // The chosen label's switch value is written instead of the label.
    bool writesSwitchValue = false;
};

struct ReadingPlan
{
    QString path;
    QString title;
    QString text;
};

// A collapsible card titled with the node's label.
struct SectionPlan
{
    QString path;
    QString title;
    bool open = true;
    GroupPtr group;
};

// A folder with its own on/off switch.
struct SwitchCardPlan
{
    QString path;
    QString title;
    bool on = false;
    bool expanded = false;
    QRgb accentColor = accent;
    ZarvoNode switchNode;
    GroupPtr group;
};

// A tempo module: its time knob and its subdivision and lock menus.
struct TimePlan
{
    QString path;
    QString name;
    std::optional<KnobPlan> time;
    std::optional<MenuPlan> subdivision;
    std::optional<MenuPlan> lock;
};

struct GraphicEqPlan
{
    QString path;
    QString name;
    QList<EqBand> bands;
    QStringList bandNames;
    QList<Param> bandParams;
    std::optional<EqCut> lowCut;
    std::optional<EqCut> highCut;
    QList<KnobPlan> others;
};

struct EqBandCardPlan
{
    int index = 0;
    std::optional<MenuPlan> type;
    std::optional<MenuPlan> slope;
    QList<KnobPlan> knobs; // frequency, gain and Q
};

struct ParametricEqPlan
{
    QString path;
    QString title;
    QList<EqBandCardPlan> bands;
    QList<KnobPlan> others;
    GroupPtr rest; // the module's remaining nodes
};

// A nested group shown without a card (after an EQ card or a time card).
struct GroupPlan
{
    GroupPtr group;
};

using ControlBody = std::variant<KnobPlan, MenuPlan, ReadingPlan, SectionPlan, SwitchCardPlan, TimePlan, GraphicEqPlan,
                                 ParametricEqPlan, GroupPlan>;

struct Control
{
    int row = 0; // the rule of the node-to-control table that placed it
    ControlBody body;

    // The node's path.
    QString path() const;
    // Stays the same while the same node is shown by the same kind of control.
    QString identity() const;
};

struct Heading
{
    QString text;
    std::optional<QString> detail;
};

// The controls of a parametric model: its heading's detail is the model's name.
struct Profile
{
    std::optional<QString> model;
    QList<Control> controls;
    QStringList notes; // shown when there are no controls
};

struct Group
{
    QString path;
    bool compact = false;
    std::optional<Heading> heading;
    QList<Control> menus;
    std::optional<Profile> profile;
    QList<Control> knobs;
    QList<Control> cards;
};

struct EditorPlan
{
    bool noSettings = false; // nothing to show: "This block has no settings on the pedal."
    GroupPtr root;
};

class BlockEditorModel
{
public:
    // A local edit is shown over the pedal's values for this long.
    static constexpr qint64 holdMs = 1500;

    explicit BlockEditorModel(Clock *clock = Clock::system()) : m_clock(clock) { }

    // The clock of the edit times (the app state's).
    void setClock(Clock *clock) { m_clock = clock; }
    Clock *clock() const { return m_clock; }

    // Sends one value to the pedal (the app state's node write, or the host's).
    std::function<void(const QString &path, const Json &value)> writer;

    EditorPlan plan(const EditorSource &source);

    // The node's Param, kept across plans: its value follows the tree unless the user set it
    // within the hold.
    Param param(const ZarvoNode &node, const std::optional<QString> &name = std::nullopt);
    // Whether the user set the path less than 1.5 s ago, or set it and the pedal has not yet
    // confirmed the value (a slow link).
    bool recent(const QString &path) const;
    // Notes the user's edit of `path` and writes `value` there.
    void set(const QString &path, const Json &value);
    // A knob turned to `shown`: kept as the node's value and written as the pedal takes it.
    void turnKnob(const ZarvoNode &node, const std::optional<QString> &name, double shown);
    // A shown value written as it is (EQ bands, cuts and number fields).
    void setShown(const ZarvoNode &node, double shown);
    // A value chosen in the parameter menu, written unchanged.
    void applyDefault(const ZarvoNode &node, const Json &value);
    // Forgets the edit times, so that the pedal's values show at once.
    void clearStamps() { m_stamps.clear(); }

    void setSectionOpen(const QString &path, bool open) { m_sectionOpen.insert(path, open); }
    // Folds or unfolds a switch card.
    void toggleCollapsed(const QString &path);

private:
    Clock *m_clock;
    QHash<QString, Param> m_params;
    QHash<QString, qint64> m_stamps;
    QSet<QString> m_unconfirmed;
    QSet<QString> m_collapsed;
    QHash<QString, bool> m_sectionOpen;
    qint64 m_lastApplyCount = -1;

    friend class Planner;
};

} // namespace block_editor
