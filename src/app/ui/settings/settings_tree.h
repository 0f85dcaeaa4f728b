#pragma once

#include "services/zarvo_protocol.h"

#include <QList>
#include <QString>
#include <QStringList>

// Which nodes of the pedal's settings tree the settings page shows, and where: the folders that
// become sections, the nodes shown as settings and the groups of the fixed cards.

namespace settings_tree {

inline const QString kSettingsRoot = QStringLiteral("root\\settings");
inline const QString kUsbRoot = QStringLiteral("root\\usb");
inline const QString kInputRoot = QStringLiteral("root\\settings\\input");
inline const QString kMiscRoot = QStringLiteral("root\\settings\\misc");
inline const QString kTunerRoot = QStringLiteral("root\\settings\\tuner");
inline const QString kControlsRoot = QStringLiteral("root\\settings\\ctrl");
inline const QString kAliasPath = QStringLiteral("root\\sys\\alias");
inline const QString kDeviceIdPath = QStringLiteral("root\\sys\\_id");

// The folders that always have a place of their own, in the order they are looked for.
QStringList fixedRoots();

// Some path of the tree lies below `path`.
bool isFolder(const ZarvoTree &tree, const QString &path);

// The node is shown as a setting: not hidden, no action, no internal, controller or link
// segment; values, choices, texts and colours always, other nodes unless they are folders or
// hold the empty text.
bool visibleLeaf(const ZarvoTree &tree, const ZarvoNode &node);

// The shown settings below `folder` at any depth, in tree order.
QList<ZarvoNode> leaves(const ZarvoTree &tree, const QString &folder);

// The folders that become sections: the fixed roots, the folders right below the settings root,
// then `additionalRoots` the tree holds; none hidden, none twice.
QStringList sectionsOf(const ZarvoTree &tree, const QStringList &additionalRoots);

// The preset output's own values ("root\app\output\<name>"), shown as the master section.
QList<ZarvoNode> masterNodes(const ZarvoTree &tree);
// Of the miscellaneous settings: the ground lift and headphones (true) or all the others.
QList<ZarvoNode> miscNodes(const ZarvoTree &tree, bool output);
// The shown settings right below the settings root.
QList<ZarvoNode> settingsRootLeaves(const ZarvoTree &tree);

} // namespace settings_tree
