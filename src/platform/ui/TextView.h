// TextView: a scrolling text of any number of lines.
#pragma once

#include <string>

#include "platform/ui/Font.h"
#include "platform/ui/ScrollView.h"

namespace platform::ui {

// Holds the text and its style, and leaves scrolling to ScrollView. The setters for text, font,
// colour and alignment schedule the update they need, and layoutSubviews() then sizes the content
// that draw() fills.
class TextView : public ScrollView {
  public:
    explicit TextView(Rect frame = {});
    const std::string& text() const { return text_; }
    void setText(std::string t);
    const Font& font() const { return font_; }
    void setFont(Font f);
    Color textColor() const { return textColor_; }
    void setTextColor(const Color& c);
    TextAlignment textAlignment() const { return align_; }
    void setTextAlignment(TextAlignment a);
    bool isEditable() const { return editable_; }
    void setEditable(bool e) { editable_ = e; }
    bool isSelectable() const { return selectable_; }
    void setSelectable(bool s) { selectable_ = s; }
    // Both layout and drawing subtract these insets. Assigning them schedules nothing, so call
    // setNeedsLayout() afterwards to have the content size follow.
    EdgeInsets textContainerInset{8, 4, 8, 4};
    void draw(Canvas& c, const Rect& r) override;
    void layoutSubviews() override;
    std::string accessibilityText() const override { return text_; }

  private:
    std::string text_;
    Font font_ = Font::systemFont(12);
    Color textColor_ = Color::black();
    TextAlignment align_ = TextAlignment::Left;
    bool editable_ = true, selectable_ = true;
};

}  // namespace platform::ui
