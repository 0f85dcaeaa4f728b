#pragma once

// Numbers as people write them. A value computed in binary (8.1 + 0.05, 8.15 / 10) carries a
// tail such as 0.8150000000000001; rounded here in decimal it becomes the number nearest to
// 0.815, which JSON and the screens write as 0.815.

// `value` rounded half away from zero to `decimals` digits after the point (0 to 15). Values
// too large to carry that many digits, and values that are not finite, come back unchanged.
double roundDecimal(double value, int decimals);

// The fewest digits after the point whose last digit is no coarser than `step` (a positive
// size): 0 from 1 up, 1 from 0.1 up, 2 from 0.01 up ... at most 15.
int decimalsFor(double step);
