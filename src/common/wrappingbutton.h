#pragma once

#include <QPushButton>

// A push button whose caption wraps onto further lines where the button is narrow for it, the
// mnemonic underlined as on any button. A strip at its right edge may be kept free of the
// caption (for a key shown there).
class WrappingButton : public QPushButton
{
    Q_OBJECT
public:
    explicit WrappingButton(const QString& text, QWidget* parent = nullptr);

    void setCaptionRightInset(int pixels);
    // Where the caption is drawn.
    QRect captionRect() const;

protected:
    void paintEvent(QPaintEvent* event) override;
};
