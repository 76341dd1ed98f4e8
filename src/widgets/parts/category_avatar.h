#pragma once

#include <QColor>
#include <QWidget>

#include <optional>

class ApiClient;
class ProductImage;

// A square category picture of `size` pixels: the category's picture (its server path resolved against
// the API's address) through ProductImage, or, for the "all categories" tile, the colour at 14 % with a
// grid icon of half the size.
class CategoryAvatar : public QWidget
{
    Q_OBJECT

public:
    CategoryAvatar(
        ApiClient &api, std::optional<QString> imageUrl, bool isAll, QColor color, int size, QWidget *parent = nullptr);

    ProductImage *image() const { return m_image; }
    bool isAll() const { return m_isAll; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    bool m_isAll;
    QColor m_color;
    int m_size;
    ProductImage *m_image = nullptr;
};
