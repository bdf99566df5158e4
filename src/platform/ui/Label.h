// Label: a text of one font and colour in one or more lines, optionally shrunk
// to fit its width.
#pragma once

#include <string>

#include "platform/ui/AttributedString.h"
#include "platform/ui/Font.h"
#include "platform/ui/View.h"

namespace platform::ui {

// The style applies to the whole text: there are no runs, so an attributed string is flattened
// into the same fields the plain setters write.
class Label : public View {
  public:
    explicit Label(Rect frame = {});
    const std::string& text() const { return text_; }
    void setText(std::string t);
    const Font& font() const { return font_; }
    void setFont(Font f);
    Color textColor() const { return textColor_; }
    void setTextColor(const Color& c);
    TextAlignment textAlignment() const { return align_; }
    void setTextAlignment(TextAlignment a);
    int numberOfLines() const { return lines_; }  // 0 = any number
    void setNumberOfLines(int n);
    void setAttributedText(const AttributedString& s);
    bool adjustsFontSizeToFitWidth() const { return adjustsFont_; }
    void setAdjustsFontSizeToFitWidth(bool a);
    double minimumScaleFactor() const { return minScale_; }
    void setMinimumScaleFactor(double s) { minScale_ = s; }
    Size sizeThatFits(Size s) const override;
    void draw(Canvas& c, const Rect& r) override;
    // The accessibility identifier when one is set, else the text.
    std::string accessibilityText() const override;

  private:
    std::string text_;
    Font font_ = Font::systemFont(17);
    Color textColor_ = Color::black();
    TextAlignment align_ = TextAlignment::Left;
    // One line unless changed; this also decides whether sizeThatFits() takes the offered width
    // into account.
    int lines_ = 1;
    // Used with minScale_ when drawing only. sizeThatFits() measures with font_ as set, so its
    // result does not allow for shrinking.
    bool adjustsFont_ = false;
    double minScale_ = 0;
};

}  // namespace platform::ui
