#pragma once

class QWidget;

namespace testing_support {

// The control, which has the keyboard focus, looks different without it (its focus can be seen);
// it has the focus again afterwards.
bool drawsItsFocus(QWidget *control);

} // namespace testing_support
