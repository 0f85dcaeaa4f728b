#pragma once

class QWidget;

// Every animation of the screens takes its duration from here, so that reduced motion (the app's
// switch or the platform's setting) turns them all off.
//     animation->setDuration(motion::duration(this, motion::shortMs));
namespace motion {

inline constexpr int shortMs = 150;
inline constexpr int mediumMs = 250;
inline constexpr int longMs = 400;

// `ms`, or 0 while the frame above `context` runs without animations.
int duration(const QWidget *context, int ms);

} // namespace motion
