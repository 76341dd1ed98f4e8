#pragma once

#include <QColor>
#include <QWidget>

#include <optional>

enum class BrandLogoVariant { mark, lockup };

// The product logo: the drawn mark alone, or the mark with the word VELMAR and the tagline.
class BrandLogo : public QWidget
{
    Q_OBJECT

public:
    explicit BrandLogo(BrandLogoVariant variant, int height, std::optional<QColor> wordColour = std::nullopt,
        std::optional<QColor> taglineColour = std::nullopt, QWidget *parent = nullptr);

    static constexpr const char *kTagline = "STORE MANAGEMENT";

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QFont wordFont() const;
    QFont taglineFont() const;
    QSizeF markSize() const;

    BrandLogoVariant m_variant;
    int m_height;
    QColor m_wordColour;
    QColor m_taglineColour;
};
