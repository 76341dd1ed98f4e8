#pragma once

class QWidget;

// The body of a section page whose content is not built yet: an empty state that says so.
QWidget *sectionNotReadyBody();
