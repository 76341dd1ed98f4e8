#pragma once

#include <QWidget>

class ApiClient;
class AppState;

// Every piece of the kit on one page, for the screenshot tests (never opened by the program).
// `pictureUrl` is a picture the client can fetch; `brokenUrl` answers with an error.
class KitGallery : public QWidget
{
    Q_OBJECT

public:
    KitGallery(AppState &state, const QString &pictureUrl, const QString &brokenUrl, QWidget *parent = nullptr);

protected:
    // The page background of the look, also in a screenshot of the gallery alone.
    void paintEvent(QPaintEvent *event) override;
};

// The small parts the pages of several areas are built from (widgets/ux, widgets/parts), on one page for the
// screenshot tests; the kit's rules are checked over it as over the gallery above.
class KitPartsGallery : public QWidget
{
public:
    KitPartsGallery(AppState &state, const QString &pictureUrl, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
};
