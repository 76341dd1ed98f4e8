#pragma once

#include "widgets/app_sections.h"
#include "widgets/parts/routes.h"

class AppState;
class QWidget;

// Builds the screen of a section (a section without its own screen opens the outbox screen). The
// window hands it to its navigator, which section changes go through.
QWidget *createSectionScreen(AppSection section, AppState &state);

// The page of a route one area opens in another, built from the program's screens.
QWidget *createRoutePage(const PageRoute &route, AppState &state);

// The program's table of routes between areas, for setRouteTable at start-up.
RouteTable programRoutes();
