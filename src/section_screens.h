#pragma once

#include "widgets/app_sections.h"

class AppState;
class QWidget;

// Builds the screen of a section (a section without its own screen opens the outbox screen). The
// window hands it to its navigator, which section changes go through.
QWidget *createSectionScreen(AppSection section, AppState &state);
