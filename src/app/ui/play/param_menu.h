#pragma once

#include "services/zarvo_protocol.h"

#include <QString>

// The parameter menu of a real pedal's parameter, opened by showParamMenu (ui/widgets/param_menu_button.h).
// It offers the parameter's default value; the controller links are offered in the MIDI panel.

// The default value as the menu shows it: the switch label of a switch, the displayed number with
// the node's decimals and unit, or the text of any other value. Empty without a default.
QString defaultValueText(const ZarvoNode &node);
