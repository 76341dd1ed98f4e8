#pragma once

// Whether a page follows a switch of the look: a page opened in one look and switched to the other is
// compared, pixel by pixel, with the same page opened in that other look.

#include <QStringList>

class QWidget;

namespace testing_support {

// The widgets of `switched` that are drawn differently from `fresh` (a page of the same kind, size and
// content): "Class#objectName: N px" for the deepest widget under each differing pixel, the most
// differing first; empty when the two look alike. Moving parts (spinners, pulsing dots) are left out.
QStringList lookDifferences(QWidget *switched, QWidget *fresh);

} // namespace testing_support
