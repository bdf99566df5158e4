// Button: a control with a title and an image per state, laid out side by side,
// and a background image.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>

#include "platform/ui/AttributedString.h"
#include "platform/ui/Control.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"

namespace platform::ui {

// Button.cpp tells only Custom and System apart; the other types get the white fallback title
// colour and no highlight effect of their own.
enum class ButtonType { Custom, System, DetailDisclosure, InfoLight, InfoDark, ContactAdd, Close };

class Button : public Control {
  public:
    explicit Button(Rect frame = {}, ButtonType type = ButtonType::Custom);
    // The frame starts empty, so the caller or a layout has to give the button its size.
    static std::shared_ptr<Button> buttonWithType(ButtonType type) {
        return std::make_shared<Button>(Rect{}, type);
    }
    ButtonType buttonType() const { return type_; }

    void setTitle(const std::string& t, unsigned state = StateNormal);
    std::string titleForState(unsigned state) const;
    std::string currentTitle() const { return titleForState(this->state()); }
    void setTitleColor(const Color& c, unsigned state = StateNormal);
    Color titleColorForState(unsigned state) const;
    void setImage(Image img, unsigned state = StateNormal);
    Image imageForState(unsigned state) const;
    void setBackgroundImage(Image img, unsigned state = StateNormal);
    void setAttributedTitle(const AttributedString& s, unsigned state = StateNormal);
    // The title's label (font, alignment, lines) and the image's view.
    const std::shared_ptr<Label>& titleLabel() const { return titleLabel_; }
    // refreshContent() overwrites the label's text and colour and this view's image and alpha, so
    // change those through the button's setters.
    const std::shared_ptr<ImageView>& imageView() const { return imageView_; }
    // A plain field: assigning it triggers nothing, so request a new layout after changing it on a
    // visible button.
    EdgeInsets contentEdgeInsets;

    void layoutSubviews() override;
    void draw(Canvas& c, const Rect& r) override;
    Size sizeThatFits(Size s) const override;
    std::string accessibilityText() const override;
    void setHighlighted(bool h) override;
    void setEnabled(bool e) override;
    void setSelected(bool s) override;
    // Titles without a stored colour take the tint on a System button, so the label has to be
    // updated.
    void tintColorDidChange() override { refreshContent(); }

  private:
    void refreshContent();
    ButtonType type_;
    // Keys are exact combinations of state flags. A missing key means that the lookup falls back
    // to a simpler state.
    std::map<unsigned, std::string> titles_;
    std::map<unsigned, Color> titleColors_;
    std::map<unsigned, Image> images_, backgrounds_;
    std::shared_ptr<Label> titleLabel_;
    std::shared_ptr<ImageView> imageView_;
    std::optional<Font> attributedFont_;
};

}  // namespace platform::ui
