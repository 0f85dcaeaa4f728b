// Every effect symbol: at 96 px on its tile, and at 32 px on its tile, on the tile of a block that
// is off, and bare.

#include "gallery.h"
#include "ui/theme_text.h"
#include "ui/widgets/effect_symbol.h"

#include <QGridLayout>
#include <QLabel>

namespace {

const char *const symbolNames[] = {
    "gate",          "polyPitch",    "classicPitch", "expression", "volume",  "compressor",
    "dynamicComp",   "modulation",   "drive",        "amp",        "zramp",   "ir",
    "graphicEq",     "parametricEq", "crossover",    "delay",      "reverb",  "vintageFlanger",
    "vintageChorus", "detuneChorus", "rotary",       "pickup",     "unknown",
};

QWidget *symbolCell(EffectSymbol symbol, const char *name)
{
    auto *cell = new QWidget;
    auto *column = new QVBoxLayout(cell);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    column->addWidget(new EffectIcon(symbol, 96, true, true), 0, Qt::AlignHCenter);
    auto *small = new QHBoxLayout;
    small->setSpacing(6);
    small->addWidget(new EffectIcon(symbol, 32, true, true));
    small->addWidget(new EffectIcon(symbol, 32, false, true));
    small->addWidget(new EffectIcon(symbol, 32, true, false));
    column->addLayout(small);
    auto *label = new QLabel(QString::fromLatin1(name));
    applyTextStyle(label, TextStyles::labelSmall);
    column->addWidget(label, 0, Qt::AlignHCenter);
    return cell;
}

QWidget *page()
{
    auto *root = new QWidget;
    auto *grid = new QGridLayout(root);
    grid->setContentsMargins(24, 20, 24, 20);
    grid->setHorizontalSpacing(22);
    grid->setVerticalSpacing(14);
    for (int i = 0; i <= int(EffectSymbol::unknown); ++i)
        grid->addWidget(symbolCell(EffectSymbol(i), symbolNames[i]), i / 9, i % 9, Qt::AlignTop);
    grid->setRowStretch(3, 1);
    grid->setColumnStretch(9, 1);
    return root;
}

const GalleryEntry effectSymbols{{
    .name = QStringLiteral("effect-symbols"),
    .build = [](GalleryScene &scene) { scene.show(page()); },
}};

} // namespace
