#pragma once

class QWidget;

// The wheel over a page scrolls the page. Drop-downs, sliders and spin boxes that pass under the
// pointer take it only while they hold the keyboard focus (and a turn of the wheel does not give
// it to them); otherwise it goes on to the scrolling area around them. Controls that take the
// wheel whenever the pointer is over them (the top bar's volume) say so with keepWheel.
namespace wheel_guard {

// Guards every control of the application from now on; later calls do nothing.
void install();
// `control` takes the wheel without the focus.
void keepWheel(QWidget *control);

} // namespace wheel_guard
