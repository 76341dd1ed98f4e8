#pragma once

#include "widgets/page_task.h"

#include <QImage>
#include <QWidget>

#include <optional>

class ApiClient;
class MediaLoader;

// How a picture fills its box: cover fills it and crops the overflow; contain shows it whole.
enum class ImageFit { cover, contain };

// A product picture from a network address that the caller has already resolved (see
// AppConfig::resolveMediaUrl), fetched through the client (see MediaLoader). The drawn placeholder shows
// without an address, while loading and when loading fails.
class ProductImage : public QWidget
{
    Q_OBJECT

public:
    enum class State { placeholder, loading, loaded, failed };

    ProductImage(ApiClient &api, std::optional<QString> url, ImageFit fit = ImageFit::cover, QWidget *parent = nullptr);

    std::optional<QString> url() const { return m_url; }
    void setUrl(std::optional<QString> url);
    ImageFit fit() const { return m_fit; }
    void setCornerRadius(qreal radius);
    State state() const { return m_state; }

    // The placeholder drawing, also used by other widgets that show a product without a picture.
    static void paintPlaceholder(QPainter &painter, const QRectF &box, ImageFit fit);

    QSize sizeHint() const override { return { 96, 96 }; }

signals:
    void stateChanged(ProductImage::State state);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void start();
    PageTask<> load(MediaLoader *loader, QString url, quint64 generation);
    void setState(State state);

    ApiClient &m_api;
    std::optional<QString> m_url;
    ImageFit m_fit;
    qreal m_radius = 0;
    State m_state = State::placeholder;
    QImage m_image;
    quint64 m_generation = 0;
};
